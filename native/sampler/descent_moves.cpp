#include "sampler/descent_moves.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <numeric>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "numerics/random_sources.hpp"
#include "sampler/full_move.hpp"

namespace velt::sampler {

namespace {

// Moves v to group t when that lowers H_A_b; true when it moved. v must not be
// alone in its group, so no label changes and a move is undone by moving back.
bool descend_within(MCMC& m, int v, int t) {
  if (m.quick_single_node_moves()) {
    const FullMove move = score_full_move(m, v, t);
    if (!(move.H_A_b() < -kDescentMinGain)) return false;
    m.apply_scored_single_node_move(v, t, move.changes);
    return true;
  }
  const int r = m.partition[v];
  const double before = m.H_A_b;
  m.flip_nodes({v}, t);
  if (m.H_A_b < before - kDescentMinGain) return true;
  m.flip_nodes({v}, r);
  return false;
}

// A random neighbour of i (self-loops included), or -1 when i has none.
int random_neighbour(MCMC& m, int i) {
  const std::size_t first = m.adjacency.begin(i);
  const std::size_t count = m.adjacency.end(i) - first;
  if (count == 0) return -1;
  const int k = numerics::uniform_int_draw(m.engine, 0, static_cast<int>(count) - 1);
  return m.adjacency.targets[first + static_cast<std::size_t>(k)];
}

struct MergeCandidate {
  double change;
  int first;  // indices of the round's snapshot of groups
  int second;
};

}  // namespace

void reset_partition(MCMC& m, std::vector<int> partition) {
  m.partition = std::move(partition);
  m.node_counts.clear();
  m.group_members.clear();
  m.edge_counts_sum.clear();
  m.edge_counts = BlockCounts{};
  m.num_groups = 0;
  m.check_state_bookkeeping(false);
}

int two_hop_group(MCMC& m, int v) {
  const int u = random_neighbour(m, v);
  if (u < 0) return -1;
  const std::vector<int>& members = m.group_members[m.partition[u]];
  const int size = static_cast<int>(members.size());
  const int k = numerics::uniform_int_draw(m.engine, 0, size - 1);
  const int w = members[static_cast<std::size_t>(k)];
  const int z = random_neighbour(m, w);
  return z < 0 ? -1 : m.partition[z];
}

namespace {

// Per group of the round: the summed weight and the number of edges to each
// other group that x's members reach.
struct GroupLinks {
  std::vector<double> sum;
  std::vector<int> count;
  std::vector<int> touched;
};

// Up to kGuidedCandidates groups that x links to with the largest (or smallest)
// mean weight, the means shrunk towards the graph's mean by one edge so that a
// single extreme edge does not outweigh many. Writes them to `out`, returns how
// many.
int extreme_link_groups(const MCMC& m, const std::vector<int>& members, int x,
                        const std::vector<int>& owner, bool heaviest, double mean,
                        GroupLinks& links, int* out) {
  const std::vector<double>& values = m.weight_model->entry_values;
  for (int v : members) {
    for (std::size_t e = m.adjacency.begin(v); e < m.adjacency.end(v); ++e) {
      const auto y = static_cast<std::size_t>(owner[static_cast<std::size_t>(m.adjacency.targets[e])]);
      if (static_cast<int>(y) == x) continue;
      if (links.count[y] == 0) links.touched.push_back(static_cast<int>(y));
      links.sum[y] += values[e];
      ++links.count[y];
    }
  }
  std::pair<double, int> best[kGuidedCandidates];
  int found = 0;
  for (int y : links.touched) {
    const auto k = static_cast<std::size_t>(y);
    const double shrunk = (links.sum[k] + mean) / (links.count[k] + 1);
    const double key = heaviest ? -shrunk : shrunk;  // smaller key first
    // Insertion into the short sorted list of the best.
    int at = found;
    while (at > 0 && key < best[at - 1].first) --at;
    if (at < kGuidedCandidates) {
      for (int i = std::min(found, kGuidedCandidates - 1); i > at; --i) best[i] = best[i - 1];
      best[at] = {key, y};
      found = std::min(found + 1, kGuidedCandidates);
    }
    links.sum[k] = 0.0;
    links.count[k] = 0;
  }
  links.touched.clear();
  for (int i = 0; i < found; ++i) out[i] = best[i].second;
  return found;
}

}  // namespace

int merge_round(MCMC& m, int target_groups, MergeGuide guide) {
  if (m.num_groups <= std::max(target_groups, 1)) return 0;
  // Groups are followed by their members: a trial merge exchanges labels but
  // never changes which nodes are together.
  const std::vector<std::vector<int>> groups = m.group_members;
  const int count = static_cast<int>(groups.size());
  std::vector<int> owner(static_cast<std::size_t>(m.num_nodes));
  for (int g = 0; g < count; ++g) {
    for (int v : groups[static_cast<std::size_t>(g)]) owner[static_cast<std::size_t>(v)] = g;
  }
  const auto label = [&](int g) { return m.partition[groups[static_cast<std::size_t>(g)].front()]; };

  const bool guided = guide != MergeGuide::neighbours && m.weight_model != nullptr;
  GroupLinks links;
  double mean_weight = 0.0;
  if (guided) {
    links.sum.assign(static_cast<std::size_t>(count), 0.0);
    links.count.assign(static_cast<std::size_t>(count), 0);
    const std::vector<double>& values = m.weight_model->entry_values;
    for (double value : values) mean_weight += value;
    if (!values.empty()) mean_weight /= static_cast<double>(values.size());
  }
  std::vector<MergeCandidate> best;
  best.reserve(static_cast<std::size_t>(count));
  int tried[std::max(kMergeCandidates, kGuidedCandidates)];
  for (int x = 0; x < count; ++x) {
    const std::vector<int>& members = groups[static_cast<std::size_t>(x)];
    int num_tried = 0;
    MergeCandidate chosen{0.0, x, -1};
    int linked[kGuidedCandidates] = {};
    const int num_linked =
        guided ? extreme_link_groups(m, members, x, owner, guide == MergeGuide::heaviest,
                                     mean_weight, links, linked)
               : 0;
    const int candidates = guided ? num_linked : kMergeCandidates;
    for (int c = 0; c < candidates; ++c) {
      int y = -1;
      if (guided) {
        y = linked[c];
      } else if (c < kNeighbourCandidates + kTwoHopCandidates) {
        const int size = static_cast<int>(members.size());
        const int v = members[static_cast<std::size_t>(numerics::uniform_int_draw(m.engine, 0, size - 1))];
        // No merge has been made yet, so labels are still the snapshot's indices.
        if (c < kNeighbourCandidates) {
          const int u = random_neighbour(m, v);
          if (u < 0) continue;
          y = owner[static_cast<std::size_t>(u)];
        } else {
          y = two_hop_group(m, v);
          if (y < 0) continue;
        }
      } else {
        y = numerics::uniform_int_draw(m.engine, 0, count - 1);
      }
      if (y == x || std::find(tried, tried + num_tried, y) != tried + num_tried) continue;
      tried[num_tried++] = y;
      const double change = m.merge_change(label(x), label(y));
      if (chosen.second < 0 || change < chosen.change) chosen = {change, x, y};
    }
    if (chosen.second >= 0) best.push_back(chosen);
  }
  std::stable_sort(best.begin(), best.end(), [](const MergeCandidate& a, const MergeCandidate& b) {
    return a.change < b.change;
  });

  int merges = 0;
  std::vector<char> joined(static_cast<std::size_t>(count), 0);
  for (const MergeCandidate& c : best) {
    if (m.num_groups <= target_groups) break;
    const int a = label(c.first);
    const int b = label(c.second);
    if (a == b) continue;  // already joined through other merges
    if (joined[c.first] || joined[c.second]) continue;
    joined[c.first] = joined[c.second] = 1;
    const bool a_smaller = m.node_counts[a] <= m.node_counts[b];
    const std::vector<int> moved = m.group_members[a_smaller ? a : b];
    m.flip_nodes(moved, a_smaller ? b : a);
    ++merges;
  }
  return merges;
}

int merges_of_equals(MCMC& m) {
  int merges = 0;
  while (m.num_groups > 1 && m.num_groups <= kEveryPairGroups) {
    // Groups are followed by their members: a merge exchanges labels.
    const std::vector<std::vector<int>> groups = m.group_members;
    const int count = static_cast<int>(groups.size());
    std::vector<MergeCandidate> improving;
    for (int x = 0; x < count; ++x) {
      for (int y = x + 1; y < count; ++y) {
        const double change = m.merge_change(x, y);
        if (change < -kDescentMinGain) improving.push_back({change, x, y});
      }
    }
    if (improving.empty()) break;
    std::stable_sort(improving.begin(), improving.end(),
                     [](const MergeCandidate& a, const MergeCandidate& b) {
                       return a.change < b.change;
                     });
    std::vector<char> joined(static_cast<std::size_t>(count), 0);
    int made = 0;
    for (const MergeCandidate& c : improving) {
      if (joined[c.first] || joined[c.second]) continue;
      joined[c.first] = joined[c.second] = 1;
      const int a = m.partition[groups[static_cast<std::size_t>(c.first)].front()];
      const int b = m.partition[groups[static_cast<std::size_t>(c.second)].front()];
      // Earlier merges of this pass changed the counts: score it again.
      if (!(m.merge_change(a, b) < -kDescentMinGain)) continue;
      const bool a_smaller = m.node_counts[a] <= m.node_counts[b];
      const std::vector<int> moved = m.group_members[a_smaller ? a : b];
      m.flip_nodes(moved, a_smaller ? b : a);
      ++made;
    }
    merges += made;
    if (made == 0) break;
  }
  return merges;
}

namespace {

// The share of a group's own edge weight that runs between its two sides, the
// sides given for every member (0 or 1) by `side`.
double sides_share(const MCMC& m, const std::unordered_map<int, int>& side) {
  double across = 0.0;
  double total = 0.0;
  for (const auto& [v, s] : side) {
    for (std::size_t e = m.adjacency.begin(v); e < m.adjacency.end(v); ++e) {
      const auto found = side.find(m.adjacency.targets[e]);
      if (found == side.end() || found->first == v) continue;
      total += m.adjacency.weights[e];
      if (found->second != s) across += m.adjacency.weights[e];
    }
  }
  return total > 0.0 ? across / total : 0.0;
}

// One trial split of the group holding `members` (all of it), its nodes dealt
// by `seed`; true when kept.
bool try_split(MCMC& m, const std::vector<int>& members, SplitSeed seed,
               const std::function<void(MCMC&)>& refit) {
  const int size = static_cast<int>(members.size());
  const int first = numerics::uniform_int_draw(m.engine, 0, size - 1);
  const int a = members[static_cast<std::size_t>(first)];
  std::unordered_map<int, int> side;  // node -> 0 (a's side) or 1 (b's side)
  side.reserve(members.size());
  for (int v : members) side.emplace(v, -1);

  int b = -1;
  if (seed == SplitSeed::sides) {
    // b: a random neighbour of a in the group, when a has one.
    int in_group = 0;
    for (std::size_t e = m.adjacency.begin(a); e < m.adjacency.end(a); ++e) {
      const int u = m.adjacency.targets[e];
      if (u != a && side.count(u) > 0) ++in_group;
    }
    if (in_group > 0) {
      int k = numerics::uniform_int_draw(m.engine, 0, in_group - 1);
      for (std::size_t e = m.adjacency.begin(a); e < m.adjacency.end(a) && b < 0; ++e) {
        const int u = m.adjacency.targets[e];
        if (u != a && side.count(u) > 0 && k-- == 0) b = u;
      }
    }
  }
  if (seed == SplitSeed::degree) {
    // Nodes whose weight inside the group lies above the group's mean start on
    // b's side, anchored by the heaviest; a, drawn above, anchors the others.
    std::unordered_map<int, double> inside;
    inside.reserve(members.size());
    double total = 0.0;
    for (int v : members) {
      double w = 0.0;
      for (std::size_t e = m.adjacency.begin(v); e < m.adjacency.end(v); ++e) {
        if (side.count(m.adjacency.targets[e]) > 0) w += m.adjacency.weights[e];
      }
      inside[v] = w;
      total += w;
    }
    const double mean = total / size;
    int heaviest = -1;
    double above = 0.0;
    int above_count = 0;
    for (int v : members) {
      if (heaviest < 0 || inside[v] > inside[heaviest]) heaviest = v;
      if (inside[v] > mean) {
        above += inside[v];
        ++above_count;
      }
    }
    // Only a group whose heavy nodes hold far more than its light ones (a core
    // and its periphery, hubs) is worth the sweeps: in a community the two
    // sides would differ by chance alone.
    const double below = (total - above) / std::max(1, size - above_count);
    if (above_count == 0 || !(above / above_count > kDegreeSplitContrast * below) ||
        !(inside[a] <= mean)) {
      return false;
    }
    b = heaviest;
    for (int v : members) side[v] = inside[v] > mean ? 1 : 0;
  }
  const bool by_parity = seed == SplitSeed::sides && b >= 0;
  if (b < 0) {
    int second = numerics::uniform_int_draw(m.engine, 0, size - 2);
    if (second >= first) second += 1;
    b = members[static_cast<std::size_t>(second)];
  }
  const double before = m.H_A_b;

  // Breadth first through the group's own edges: by nearness the sides grow
  // from both anchors at once, so each node starts on the side of the anchor it
  // is nearer; by parity they alternate with the distance from a, which splits
  // a bipartite group into its sides (b, a's neighbour, lies at distance 1).
  // Nodes those edges do not reach are dealt at random.
  std::deque<int> frontier;
  if (seed != SplitSeed::degree) {
    side[a] = 0;
    frontier.push_back(a);
  }
  if (seed != SplitSeed::degree && !by_parity) {
    side[b] = 1;
    frontier.push_back(b);
  }
  while (!frontier.empty()) {
    const int v = frontier.front();
    frontier.pop_front();
    const int next = by_parity ? 1 - side[v] : side[v];
    for (std::size_t e = m.adjacency.begin(v); e < m.adjacency.end(v); ++e) {
      const auto found = side.find(m.adjacency.targets[e]);
      if (found == side.end() || found->second >= 0) continue;
      found->second = next;
      frontier.push_back(found->first);
    }
  }
  std::vector<int> dealt;
  for (int v : members) {
    if (v == a || v == b) continue;
    int& s = side[v];
    if (s < 0) s = numerics::uniform_random(m.engine) < 0.5 ? 1 : 0;
    if (s == 1) dealt.push_back(v);
  }
  // Dealt by parity, a community keeps about half of its own edges inside a
  // side, a merged pair few: its sweeps would only be undone. Leaving here,
  // after the draws, keeps the random sequence of a rejected trial. A small
  // group's sweeps cost little and may still find two merged communities.
  if (by_parity && size >= kSidesTrialSize && !(sides_share(m, side) >= kSidesTrialShare)) {
    return false;
  }
  m.flip_nodes({b}, m.num_groups);
  if (!dealt.empty()) m.flip_nodes(dealt, m.partition[b]);
  const double kept[5] = {m.variation_in, m.variation_out, m.degree_correction, m.density_in,
                          m.density_out};
  // Sweeps at the parameters of the whole group would undo a split those
  // parameters do not describe (a dense core under the periphery's density).
  if (refit) refit(m);
  for (int sweep = 0; sweep < kSplitSweeps; ++sweep) {
    int moves = 0;
    for (int v : members) {
      if (v == a || v == b) continue;
      const int other = m.partition[v] == m.partition[a] ? m.partition[b] : m.partition[a];
      if (descend_within(m, v, other)) ++moves;
    }
    if (moves == 0) break;
  }
  if (refit) {
    refit(m);
    if (m.H_A_b < before - kDescentMinGain) return true;
    m.variation_in = kept[0];
    m.variation_out = kept[1];
    m.degree_correction = kept[2];
    m.density_in = kept[3];
    m.density_out = kept[4];
  } else if (m.H_A_b < before - kDescentMinGain) {
    return true;
  }
  // b's side holds the newest label, so joining it back relabels nothing else.
  const std::vector<int> b_side = m.group_members[m.partition[b]];
  m.flip_nodes(b_side, m.partition[a]);
  if (refit) m.check_state_bookkeeping(false);
  return false;
}

}  // namespace

int split_all_by_sides(MCMC& m) {
  // Sides first, for every group at once, from the partition as it stands.
  std::vector<signed char> side(static_cast<std::size_t>(m.num_nodes), -1);
  std::deque<int> frontier;
  const std::vector<std::vector<int>> groups = m.group_members;
  for (const std::vector<int>& members : groups) {
    if (members.size() < 4) continue;
    // No draw from the engine: a state this leaves as it found continues the
    // minimiser's random sequence unchanged.
    const int a = members.front();
    side[static_cast<std::size_t>(a)] = 0;
    frontier.push_back(a);
    while (!frontier.empty()) {
      const int v = frontier.front();
      frontier.pop_front();
      const signed char next = static_cast<signed char>(1 - side[static_cast<std::size_t>(v)]);
      for (std::size_t e = m.adjacency.begin(v); e < m.adjacency.end(v); ++e) {
        const int u = m.adjacency.targets[e];
        if (m.partition[u] != m.partition[v] || side[static_cast<std::size_t>(u)] >= 0) continue;
        side[static_cast<std::size_t>(u)] = next;
        frontier.push_back(u);
      }
    }
  }
  // A few edges inside one side send a whole branch of the search to the wrong
  // side; passes that put each node opposite most of its group neighbours mend it.
  for (int pass = 0; pass < kSidePasses; ++pass) {
    for (const std::vector<int>& members : groups) {
      if (members.size() < 4) continue;
      for (int v : members) {
        int votes[2] = {0, 0};
        for (std::size_t e = m.adjacency.begin(v); e < m.adjacency.end(v); ++e) {
          const int u = m.adjacency.targets[e];
          const signed char s = side[static_cast<std::size_t>(u)];
          if (u != v && s >= 0 && m.partition[u] == m.partition[v]) ++votes[s];
        }
        if (votes[0] != votes[1]) {
          side[static_cast<std::size_t>(v)] = static_cast<signed char>(votes[0] > votes[1] ? 1 : 0);
        }
      }
    }
  }
  int splits = 0;
  for (const std::vector<int>& members : groups) {
    if (members.size() < 4) continue;
    std::vector<int> second;
    // Only a group whose own edges nearly all join its two sides is a merged
    // pair: in a community about half of them would.
    double across = 0.0;
    double within = 0.0;
    for (int v : members) {
      signed char& s = side[static_cast<std::size_t>(v)];
      if (s < 0) s = static_cast<signed char>(v & 1);
      if (s == 1) second.push_back(v);
      for (std::size_t e = m.adjacency.begin(v); e < m.adjacency.end(v); ++e) {
        const int u = m.adjacency.targets[e];
        if (m.partition[u] != m.partition[v]) continue;
        const signed char t = side[static_cast<std::size_t>(u)];
        if (t >= 0 && t != s) {
          across += m.adjacency.weights[e];
        } else if (t == s) {
          within += m.adjacency.weights[e];
        }
      }
    }
    if (!(across >= kSidesShare * (across + within))) continue;
    if (second.empty() || second.size() == members.size()) continue;
    m.flip_nodes(second, m.num_groups);
    ++splits;
  }
  return splits;
}

int split_round(MCMC& m, const std::function<void(MCMC&)>& refit) {
  // Groups are followed by their members: splits and undone splits change labels.
  std::vector<std::vector<int>> groups = m.group_members;
  std::shuffle(groups.begin(), groups.end(), m.engine);
  int kept = 0;
  for (const std::vector<int>& members : groups) {
    if (members.size() < 4) continue;
    for (int attempt = 0; attempt < kSplitAttempts; ++attempt) {
      const SplitSeed seed = static_cast<SplitSeed>(attempt % 3);
      if (try_split(m, members, seed, refit)) {
        ++kept;
        break;
      }
    }
  }
  return kept;
}

namespace {

// Moves v to the group that lowers H_A_b most, when one lowers it by more than
// kDescentMinGain; true when it moved. Needs the quick scoring path.
bool descend_to_best(MCMC& m, int v) {
  const int r = m.partition[v];
  int best = -1;
  FullMove best_move;
  for (int t = 0; t < m.num_groups; ++t) {
    if (t == r) continue;
    FullMove move = score_full_move(m, v, t);
    if (move.H_A_b() < -kDescentMinGain && (best < 0 || move.H_A_b() < best_move.H_A_b())) {
      best = t;
      best_move = std::move(move);
    }
  }
  if (best < 0) return false;
  m.apply_scored_single_node_move(v, best, best_move.changes);
  return true;
}

}  // namespace

DescentSweep best_group_sweep(MCMC& m) {
  DescentSweep sweep;
  if (m.num_groups < 2 || m.num_groups > kEveryPairGroups || !m.quick_single_node_moves()) {
    return sweep;
  }
  // In the order of the nodes, drawing nothing: a sweep that moves no node
  // leaves the minimiser's random sequence as it found it.
  for (int i = 0; i < m.num_nodes; ++i) {
    if (m.node_counts[m.partition[i]] == 1) continue;
    const double before = m.H_A_b;
    if (descend_to_best(m, i)) {
      sweep.moves += 1;
      sweep.gain += before - m.H_A_b;
    }
  }
  return sweep;
}

DescentSweep descent_sweep(MCMC& m) {
  DescentSweep sweep;
  std::vector<int> order(static_cast<std::size_t>(m.num_nodes));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), m.engine);
  // Groups carried by the weights show in a node's move only once the groups
  // around it are nearly pure, so with few groups every node tries them all.
  const bool every_group = m.weight_model != nullptr && m.num_groups <= kDescentEveryGroup &&
                           m.quick_single_node_moves();
  for (int i : order) {
    if (m.num_groups < 2) break;
    if (every_group) {
      if (m.node_counts[m.partition[i]] == 1) continue;
      const double before = m.H_A_b;
      if (descend_to_best(m, i)) {
        sweep.moves += 1;
        sweep.gain += before - m.H_A_b;
      }
      continue;
    }
    const double draw = numerics::uniform_random(m.engine);
    int t = -1;
    if (draw >= kDescentRandomShare) {
      if (draw < kDescentRandomShare + kDescentTwoHopShare) {
        t = two_hop_group(m, i);
      } else {
        const int u = random_neighbour(m, i);
        if (u >= 0) t = m.partition[u];
      }
    }
    if (t < 0) t = numerics::uniform_int_draw(m.engine, 0, m.num_groups - 1);
    // A level's group count is set by its merges: a node alone in its group stays.
    if (t == m.partition[i] || m.node_counts[m.partition[i]] == 1) continue;
    const double before = m.H_A_b;
    if (descend_within(m, i, t)) {
      sweep.moves += 1;
      sweep.gain += before - m.H_A_b;
    }
  }
  return sweep;
}

}  // namespace velt::sampler
