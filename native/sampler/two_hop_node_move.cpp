// The merge-split method's two-hop node move and its entry in that method's
// sweep. A node i draws a neighbour u (by edge weight), then the group at the
// far end of a random edge end of u's group s: group t with probability
// e_st / e_s. In a bipartite pair or a core with its periphery that is the
// node's own side, which the neighbour move never offers. The chance of the
// reverse is read from the block counts as the move would leave them, so no
// move is applied before it is accepted.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "numerics/random_sources.hpp"
#include "sampler/acceptance.hpp"
#include "sampler/full_move.hpp"
#include "sampler/hastings_node_move.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/sweep_move.hpp"
#include "sampler/undo_checks.hpp"

namespace velt::sampler {

namespace {

// The group at the far end of a random edge end of group s: t with probability
// e_st / e_s (the diagonal counts each inner edge from both ends).
int far_end_group(const MCMC& m, int s, std::mt19937& engine) {
  const BlockRow& row = m.edge_counts.rows[static_cast<std::size_t>(s)];
  std::int64_t remaining =
      static_cast<std::int64_t>(numerics::uniform_random(engine) * m.edge_counts_sum[s]);
  for (const BlockEntry& entry : row) {
    remaining -= entry.count;
    if (remaining < 0) return m.edge_counts.label_of(entry.group);
  }
  return m.edge_counts.label_of(row.back().group);
}

// Share of node-move proposals that go two hops, out of N per sweep.
double two_hop_move_weight(const MCMC& m) {
  return kTwoHopMoveShare * static_cast<double>(m.num_nodes);
}

ProposalTimer propose_two_hop(MCMC& m) {
  propose_two_hop_node_move(m);
  return &MCMC::time_single_site_proposals;
}

}  // namespace

const SweepMove kTwoHopNodeMove = {"two_hop_node_move", two_hop_move_weight, propose_two_hop};

TwoHopChances two_hop_chances(const MCMC& m, int i, int t) {
  const int r = m.partition[i];
  // i's weight to each group it has neighbours in, in a scratch table per
  // thread indexed by label (chains run one per thread), so that a proposal
  // allocates nothing and reads each group's counts once.
  thread_local std::vector<double> weight_of;
  thread_local std::vector<int> touched;
  if (weight_of.size() < static_cast<std::size_t>(m.num_groups)) {
    weight_of.resize(static_cast<std::size_t>(m.num_groups), 0.0);
  }
  double total = 0.0;
  double self_loop = 0.0;
  for (std::size_t e = m.adjacency.begin(i); e < m.adjacency.end(i); ++e) {
    const int j = m.adjacency.targets[e];
    const double w = m.adjacency.weights[e];
    if (j == i) {
      self_loop += w;
    } else if (w > 0.0) {
      const int s = m.partition[j];
      if (weight_of[static_cast<std::size_t>(s)] == 0.0) touched.push_back(s);
      weight_of[static_cast<std::size_t>(s)] += w;
      total += w;
    }
  }
  TwoHopChances chances;
  const double degree = total + self_loop;
  const double to_r = weight_of[static_cast<std::size_t>(r)];
  const double to_t = weight_of[static_cast<std::size_t>(t)];
  for (int s : touched) {
    const double to_s = weight_of[static_cast<std::size_t>(s)];
    const double e_s = m.edge_counts_sum[s];
    chances.forward += to_s / total * m.edge_counts.get(s, t) / e_s;
    // The counts once i has moved from r to t.
    double after_sr = m.edge_counts.get(s, r);
    double after_s = e_s;
    if (s == r) {
      after_sr -= 2.0 * to_r + self_loop;
      after_s -= degree;
    } else if (s == t) {
      after_sr += to_r - to_t;
      after_s += degree;
    } else {
      after_sr -= to_s;
    }
    chances.reverse += to_s / total * after_sr / after_s;
  }
  for (int s : touched) weight_of[static_cast<std::size_t>(s)] = 0.0;
  touched.clear();
  return chances;
}

void propose_two_hop_node_move(MCMC& m) {
  if (m.num_nodes == 0) return;
  const int i = numerics::uniform_int_draw(m.engine, 0, m.num_nodes - 1);
  const int r = m.partition[i];
  // A node alone in its group would close it, and this move never opens one.
  if (m.node_counts[r] == 1) return;
  const double total = weight_to_others(m, i);
  if (!(total > 0.0)) return;
  const int u = neighbour_by_weight(m, i, total, m.engine);
  const int t = far_end_group(m, m.partition[u], m.engine);
  if (t == r) return;

  const TwoHopChances chances = two_hop_chances(m, i, t);
  const double log_ratio = std::log(chances.reverse) - std::log(chances.forward);
  if (m.quick_single_node_moves()) {
    const FullMove move = score_full_move(m, i, t);
    if (accept_log_ratio(-m.beta * move.H_A_b() + log_ratio, m.engine)) {
      m.apply_scored_single_node_move(i, t, move.changes);
    }
    return;
  }
  const double H_before = m.H_A_b;
  m.flip_nodes({i}, t);
  if (accept_log_ratio(-m.beta * (m.H_A_b - H_before) + log_ratio, m.engine)) return;
  undo_single_node_move(m, i, r, false);
}

}  // namespace velt::sampler
