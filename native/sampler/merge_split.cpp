// Defines a member of MCMC declared in sampler/mcmc.hpp: the merge-split move,
// and its entries in the merge-split method's sweep.
//
// Two distinct nodes a and b are drawn: uniformly, or b through the graph from
// a (a neighbour, or a neighbour's neighbour), a chance that depends on the
// graph alone and so is the same for a move and its reverse. In different
// groups they ask for a merge of their groups; in one group, for a split of it
// into a's side and b's side. A split starts from a launch that reads neither
// the current partition nor the sides it will be scored on (a random side per
// node, or the parity of its distance from a), refined by restricted sweeps that
// move each node between the two sides only; the last sweep's choices are
// scored, which gives the probability of proposing the split. A merge is scored
// by replaying the same procedure and forcing its last sweep onto the current
// two groups (only when the merge could be accepted at all). For each pair of
// nodes the merge and the split are each other's reverse, so the ratio of target
// probabilities and that split probability make the Hastings ratio.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <utility>
#include <vector>

#include "numerics/random_sources.hpp"
#include "sampler/acceptance.hpp"
#include "sampler/full_move.hpp"
#include "sampler/hastings_node_move.hpp"
#include "sampler/merge_split.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/sweep_move.hpp"

namespace velt::sampler {

namespace {

// ln(1 + e^z) without overflow.
double softplus(double z) { return z > 0.0 ? z + std::log1p(std::exp(-z)) : std::log1p(std::exp(z)); }

// One restricted step for node v between the groups of a and b: v goes to a
// side with probability proportional to exp(-beta' * H_A_b) of the result (the
// group count does not change, so the labellings factor cancels), where beta' is
// the sweep's beta capped at 1. Capped, a cold chain still proposes plausible
// splits and can still undo a poor one: the probability of replaying a poor
// split would otherwise vanish like exp(-beta) and freeze it. With
// `forced_side` >= 0 (0: a's side, 1: b's side) the side is not drawn but
// imposed. Returns ln of the probability of the side taken.
double restricted_step(MCMC& m, int v, int a, int b, int forced_side, std::mt19937& engine) {
  const int here = m.partition[v] == m.partition[a] ? 0 : 1;
  const int there_label = here == 0 ? m.partition[b] : m.partition[a];
  const int here_label = m.partition[v];
  const auto side_taken = [&](double change) {
    const double z = std::min(m.beta, 1.0) * change;
    const double log_there = -softplus(z);
    const double log_here = -softplus(-z);
    int side = forced_side;
    if (side < 0) side = numerics::uniform_random(engine) < std::exp(log_there) ? 1 - here : here;
    return std::make_pair(side != here, side == here ? log_here : log_there);
  };
  // v is neither anchor, so neither side empties and no label changes.
  if (m.quick_single_node_moves()) {
    const FullMove move = score_full_move(m, v, there_label);
    const auto [moves, log_probability] = side_taken(move.H_A_b());
    if (moves) m.apply_scored_single_node_move(v, there_label, move.changes);
    return log_probability;
  }
  const double H_here = m.H_A_b;
  m.flip_nodes({v}, there_label);
  const auto [moves, log_probability] = side_taken(m.H_A_b - H_here);
  if (!moves) m.flip_nodes({v}, here_label);
  return log_probability;
}

// The launch by sides: each free node's side is the parity of its distance from
// a through the edges among a, b and the free nodes (1: b's side), -1 where
// those edges do not reach. It reads only the graph and that set of nodes, which
// a split and the merge it reverses share, so both replay the same launch.
std::vector<signed char> sides_from(const MCMC& m, int a, int b,
                                    const std::vector<int>& free_nodes) {
  std::vector<signed char> side(free_nodes.size(), -1);
  const auto index_of = [&](int v) -> std::ptrdiff_t {
    const auto found = std::lower_bound(free_nodes.begin(), free_nodes.end(), v);
    return found != free_nodes.end() && *found == v ? found - free_nodes.begin() : -1;
  };
  // Nodes are entered with their parity; a and b carry theirs outside `side`.
  std::vector<std::pair<int, int>> frontier{{a, 0}};
  bool b_reached = false;
  for (std::size_t next = 0; next < frontier.size(); ++next) {
    const auto [v, parity] = frontier[next];
    for (std::size_t e = m.adjacency.begin(v); e < m.adjacency.end(v); ++e) {
      const int u = m.adjacency.targets[e];
      if (u == b) {
        if (!b_reached) frontier.emplace_back(b, 1 - parity);
        b_reached = true;
        continue;
      }
      const std::ptrdiff_t k = index_of(u);
      if (k < 0 || side[static_cast<std::size_t>(k)] >= 0) continue;
      side[static_cast<std::size_t>(k)] = static_cast<signed char>(1 - parity);
      frontier.emplace_back(u, 1 - parity);
    }
  }
  return side;
}

// Runs the split procedure on the nodes `free_nodes` of the groups of a and b
// (which differ): a launch (random, or by sides with a draw for the nodes the
// sides do not reach), kRestrictedSweeps - 1 unscored sweeps, then a scored
// last sweep, free when `target_sides` is null and forced onto it otherwise.
// Returns ln of the probability of the last sweep's outcome.
double split_procedure(MCMC& m, int a, int b, const std::vector<int>& free_nodes,
                       const std::vector<char>* target_sides, SplitLaunch launch,
                       std::mt19937& engine) {
  std::vector<signed char> launched;
  if (launch == SplitLaunch::sides) launched = sides_from(m, a, b, free_nodes);
  std::vector<int> to_b;
  std::vector<int> to_a;
  for (std::size_t k = 0; k < free_nodes.size(); ++k) {
    const int v = free_nodes[k];
    const bool b_side = launched.empty() || launched[k] < 0
                            ? numerics::uniform_random(engine) < 0.5
                            : launched[k] == 1;
    const bool on_b = m.partition[v] == m.partition[b];
    if (b_side && !on_b) to_b.push_back(v);
    if (!b_side && on_b) to_a.push_back(v);
  }
  // Each list comes from one group and neither group empties: the anchors stay.
  if (!to_b.empty()) m.flip_nodes(to_b, m.partition[b]);
  if (!to_a.empty()) m.flip_nodes(to_a, m.partition[a]);

  for (int sweep = 1; sweep < kRestrictedSweeps; ++sweep) {
    for (int v : free_nodes) restricted_step(m, v, a, b, -1, engine);
  }
  double log_probability = 0.0;
  for (std::size_t k = 0; k < free_nodes.size(); ++k) {
    const int forced = target_sides == nullptr ? -1 : (*target_sides)[k];
    log_probability += restricted_step(m, free_nodes[k], a, b, forced, engine);
  }
  return log_probability;
}

// Members of the given groups other than a and b, in ascending order: a fixed
// order, so that a split and the reverse of the merge replay the same sequence.
std::vector<int> free_members(const MCMC& m, int group1, int group2, int a, int b) {
  std::vector<int> nodes;
  for (int g : {group1, group2}) {
    if (g < 0) continue;
    for (int v : m.group_members[g]) {
      if (v != a && v != b) nodes.push_back(v);
    }
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

void propose_split(MCMC& m, int a, int b, SplitLaunch launch, std::mt19937& engine) {
  const int group = m.partition[a];
  const std::vector<int> free_nodes = free_members(m, group, -1, a, b);
  const int B = m.num_groups;
  const double H_before = m.H_A_b;

  m.flip_nodes({b}, m.num_groups);
  const double log_proposal = split_procedure(m, a, b, free_nodes, nullptr, launch, engine);
  const double log_ratio = -m.beta * (m.H_A_b - H_before) + std::log(B + 1.0) - log_proposal;
  if (accept_log_ratio(log_ratio, engine)) return;

  // b's side holds the newest label, so merging it back relabels nothing.
  const std::vector<int> b_side = m.group_members[m.partition[b]];
  m.flip_nodes(b_side, m.partition[a]);
}

void propose_merge(MCMC& m, int a, int b, SplitLaunch launch, std::mt19937& engine) {
  const int B = m.num_groups;

  // The split probability is at most 1, so the target ratio alone bounds the
  // acceptance: most merges are refused before the costly replay, on a change
  // read from the counts.
  const double log_bound = -m.beta * m.merge_change(m.partition[a], m.partition[b]) -
                           std::log(static_cast<double>(B));
  // One uniform serves the bound and the final test, so the bound only saves work.
  const double u = numerics::uniform_random(engine);
  if (!accepts(u, log_bound)) return;
  const std::vector<int> b_side = m.group_members[m.partition[b]];

  const std::vector<int> free_nodes = free_members(m, m.partition[a], m.partition[b], a, b);
  std::vector<char> sides(free_nodes.size());
  for (std::size_t k = 0; k < free_nodes.size(); ++k) {
    sides[k] = m.partition[free_nodes[k]] == m.partition[b] ? 1 : 0;
  }
  // The replay ends on the current two groups; only its probability is kept.
  const double log_split = split_procedure(m, a, b, free_nodes, &sides, launch, engine);
  if (accepts(u, log_bound + log_split)) m.flip_nodes(b_side, m.partition[a]);
}

// Proposals per sweep: none with the group count fixed, else the chain's
// budget, shared among the ways of drawing the pair.
double merge_split_budget_of(const MCMC& m) {
  if (m.num_groups_fixed) return 0.0;
  return m.merge_split_proposals >= 0.0 ? m.merge_split_proposals
                                        : merge_split_weight(m.num_nodes);
}

double merge_split_move_weight(const MCMC& m) {
  return (1.0 - 2.0 * kGraphPairShare) * merge_split_budget_of(m);
}

double graph_pair_move_weight(const MCMC& m) {
  return kGraphPairShare * merge_split_budget_of(m);
}

ProposalTimer timer_of(bool merge) {
  return merge ? &MCMC::time_merge_proposals : &MCMC::time_split_proposals;
}

ProposalTimer propose_merge_or_split(MCMC& m) { return timer_of(m.propose_merge_split_move()); }

ProposalTimer propose_neighbour_pair(MCMC& m) {
  return timer_of(propose_graph_pair_merge_split(m, PairDraw::neighbour));
}

ProposalTimer propose_two_hop_pair(MCMC& m) {
  return timer_of(propose_graph_pair_merge_split(m, PairDraw::two_hop));
}

// j's neighbour other than j drawn by edge weight, -1 when it has none.
int neighbour_of(const MCMC& m, int j, std::mt19937& engine) {
  const double total = weight_to_others(m, j);
  return total > 0.0 ? neighbour_by_weight(m, j, total, engine) : -1;
}

}  // namespace

bool MCMC::propose_merge_split_move() {
  if (num_nodes < 2 || num_groups_fixed) return false;
  const int a = numerics::uniform_int_draw(engine, 0, num_nodes - 1);
  int b = numerics::uniform_int_draw(engine, 0, num_nodes - 2);
  if (b >= a) b += 1;
  if (partition[a] == partition[b]) {
    propose_split(*this, a, b, SplitLaunch::random, engine);
    return false;
  }
  propose_merge(*this, a, b, SplitLaunch::random, engine);
  return true;
}

bool propose_graph_pair_merge_split(MCMC& m, PairDraw draw) {
  if (m.num_nodes < 2 || m.num_groups_fixed) return false;
  // The pair's chance depends on the graph alone, the same before and after
  // the move, so it cancels from the Hastings ratio as the uniform pair's does.
  const int a = numerics::uniform_int_draw(m.engine, 0, m.num_nodes - 1);
  int b = neighbour_of(m, a, m.engine);
  if (b >= 0 && draw == PairDraw::two_hop) b = neighbour_of(m, b, m.engine);
  if (b < 0 || b == a) return false;
  // A neighbour pair's split starts from the sides (a bipartite pair merged
  // into one group); a two-hop pair's nodes share a side, so it starts at random.
  const SplitLaunch launch = draw == PairDraw::neighbour ? SplitLaunch::sides : SplitLaunch::random;
  if (m.partition[a] == m.partition[b]) {
    propose_split(m, a, b, launch, m.engine);
    return false;
  }
  propose_merge(m, a, b, launch, m.engine);
  return true;
}

const SweepMove kMergeSplitMove = {"merge_split_move", merge_split_move_weight,
                                   propose_merge_or_split};
const SweepMove kNeighbourMergeSplitMove = {"neighbour_merge_split_move", graph_pair_move_weight,
                                            propose_neighbour_pair};
const SweepMove kTwoHopMergeSplitMove = {"two_hop_merge_split_move", graph_pair_move_weight,
                                         propose_two_hop_pair};

}  // namespace velt::sampler
