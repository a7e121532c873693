// Defines the members of MCMC declared in sampler/mcmc.hpp that keep the weight
// term H_W: the pair statistics a node move or a merge changes, and the change
// of H_W, read from those pairs alone.
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "sampler/mcmc.hpp"

namespace velt::sampler {

namespace {

// Stands for the id of a group a move would open: no group holds it.
constexpr int kOpeningId = INT_MAX;

using numerics::PairWeight;

PairWeight plus(const PairWeight& a, const PairWeight& b) {
  return {a.m + b.m, a.X + b.X, a.Q + b.Q};
}

}  // namespace

void MCMC::use_weight_model(std::shared_ptr<const WeightModel> model) {
  weight_model = std::move(model);
  pair_weights.clear();
  ++pair_weights_version_;
  H_W = 0.0;
  check_state_bookkeeping(false);
}

void MCMC::gather_weight_changes(int node, int from, int to) const {
  weight_changes_.clear();
  WeightGather& g = weight_gather_;
  const std::vector<double>& values = weight_model->entry_values;
  const std::size_t ids = edge_counts.size();
  if (g.stamp.size() < ids) {
    g.stamp.resize(ids, 0);
    g.to_group.resize(ids);
  }
  ++g.call;
  g.touched.clear();
  PairWeight loops;
  // Summed by neighbouring group first: a pair's change is then listed once,
  // however many of the node's edges it holds.
  for (std::size_t e = adjacency.begin(node); e < adjacency.end(node); ++e) {
    const int j = adjacency.targets[e];
    const double y = values[e];
    PairWeight* sum = &loops;
    if (j != node) {
      const int s = edge_counts.id_of(partition[j]);
      const auto slot = static_cast<std::size_t>(s);
      if (g.stamp[slot] != g.call) {
        g.stamp[slot] = g.call;
        g.to_group[slot] = PairWeight{};
        g.touched.push_back(s);
      }
      sum = &g.to_group[slot];
    }
    sum->m += 1;
    sum->X += y;
    sum->Q += y * y;
  }
  const auto list = [&](std::uint64_t key, const PairWeight& change) {
    weight_changes_.push_back({key, change, {}, 0.0, 0.0});
  };
  for (const int s : g.touched) {
    const PairWeight& sum = g.to_group[static_cast<std::size_t>(s)];
    list(PairWeights::key(from, s), {-sum.m, -sum.X, -sum.Q});
    list(PairWeights::key(to, s), sum);
  }
  if (loops.m > 0) {
    list(PairWeights::key(from, from), {-loops.m, -loops.X, -loops.Q});
    list(PairWeights::key(to, to), loops);
  }
  // One change per pair, in key order: the pairs of `from` and `to` with each
  // other and themselves can be listed twice.
  std::sort(weight_changes_.begin(), weight_changes_.end(),
            [](const WeightChange& a, const WeightChange& b) { return a.key < b.key; });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < weight_changes_.size(); ++k) {
    if (kept > 0 && weight_changes_[kept - 1].key == weight_changes_[k].key) {
      weight_changes_[kept - 1].change = plus(weight_changes_[kept - 1].change,
                                              weight_changes_[k].change);
    } else {
      weight_changes_[kept++] = weight_changes_[k];
    }
  }
  weight_changes_.resize(kept);
}

double MCMC::weight_move_change(int node, int target) {
  if (!weight_model) return 0.0;
  const int source = partition[node];
  int t = target;
  if (node_counts[source] == 1 && t == source) t = num_groups - 1;  // as flip_nodes reads it
  if (t == source) return 0.0;
  const int from = edge_counts.id_of(source);
  const int to = t == num_groups ? kOpeningId : edge_counts.id_of(t);
  gather_weight_changes(node, from, to);
  scored_weight_move_ = {node, from, to, pair_weights_version_};
  return score_weight_changes(false);
}

double MCMC::move_node_weights(int node, int from, int to) {
  if (!weight_model || from == to) return 0.0;
  const ScoredWeightMove& scored = scored_weight_move_;
  if (scored.node == node && scored.from == from && scored.to == to &&
      scored.version == pair_weights_version_) {
    // The move just scored, on the same table: write what scoring found, and
    // return the same sum, in the same order.
    double change = 0.0;
    for (const WeightChange& c : weight_changes_) {
      change += c.term_after - c.term_before;
      pair_weights.set(c.key, c.after, c.term_after);
    }
    ++pair_weights_version_;
    return change;
  }
  gather_weight_changes(node, from, to);
  return score_weight_changes(true);
}

double MCMC::score_weight_changes(bool apply) {
  const numerics::KernelPrior& prior = weight_model->prior;
  double change = 0.0;
  for (WeightChange& c : weight_changes_) {
    // The pair of `from` and `to` may lose one edge and gain another (m
    // unchanged, X changed): it is scored like any other.
    const PairWeightEntry* entry = pair_weights.find(c.key);
    const PairWeight before = entry == nullptr ? PairWeight{} : entry->stats;
    c.term_before = entry == nullptr ? 0.0 : entry->term;
    c.after = plus(before, c.change);
    c.term_after = numerics::pair_weight_term(prior, c.after);
    change += c.term_after - c.term_before;
    if (apply) pair_weights.set(c.key, c.after, c.term_after);
  }
  if (apply) ++pair_weights_version_;
  return change;
}

double MCMC::weight_merge_change(int a, int b) const {
  if (!weight_model) return 0.0;
  const numerics::KernelPrior& prior = weight_model->prior;
  const auto term = [&](const PairWeight& pair) { return numerics::pair_weight_term(prior, pair); };
  const auto read = [&](int x, int y) {
    const PairWeightEntry* entry = pair_weights.find(PairWeights::key(x, y));
    return entry == nullptr ? PairWeightEntry{} : *entry;
  };
  const int id_a = edge_counts.id_of(a);
  const int id_b = edge_counts.id_of(b);
  const PairWeightEntry aa = read(id_a, id_a);
  const PairWeightEntry bb = read(id_b, id_b);
  const PairWeightEntry ab = read(id_a, id_b);
  double change = term(plus(plus(aa.stats, bb.stats), ab.stats)) - aa.term - bb.term - ab.term;
  // Pairs with a third group change only when both a and b have one: the
  // non-empty pairs of a are the non-zero block counts of its row.
  for (const BlockEntry& e : edge_counts.rows[static_cast<std::size_t>(a)]) {
    if (e.group == id_a || e.group == id_b) continue;
    const PairWeightEntry theirs = read(id_b, e.group);
    if (theirs.stats.m == 0) continue;
    const PairWeightEntry mine = read(id_a, e.group);
    change += term(plus(mine.stats, theirs.stats)) - mine.term - theirs.term;
  }
  return change;
}

double MCMC::recount_weight_term(PairWeights& fresh, double& magnitude) const {
  fresh.clear();
  const std::vector<double>& values = weight_model->entry_values;
  for (int i = 0; i < num_nodes; ++i) {
    const int r = edge_counts.id_of(partition[i]);
    for (std::size_t e = adjacency.begin(i); e < adjacency.end(i); ++e) {
      const int j = adjacency.targets[e];
      if (j < i) continue;  // each edge once, from its lower end
      const double y = values[e];
      fresh.add(PairWeights::key(r, edge_counts.id_of(partition[j])), {1, y, y * y});
    }
  }
  const numerics::KernelPrior& prior = weight_model->prior;
  fresh.set_terms([&](const PairWeight& pair) { return numerics::pair_weight_term(prior, pair); });
  double total = 0.0;
  magnitude = weight_model->edge_part_magnitude;
  fresh.for_each([&](const PairWeightEntry& entry) {
    total += entry.term;
    magnitude += std::abs(entry.term);
  });
  return total + weight_model->edge_part;
}

}  // namespace velt::sampler
