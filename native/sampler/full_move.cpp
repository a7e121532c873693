/*
 * Prices a single-node move from current counts, adding the partition's own cost to the likelihood
 * and weight terms.
 */
#include "sampler/full_move.hpp"

#include "numerics/log_combinatorics.hpp"

namespace velt::sampler {

double partition_change(const MCMC& m, int n_r, int n_t) {
  using numerics::log_binom;
  using numerics::log_factorial;
  const int B = m.num_groups;
  const int new_B = B + (n_t == 0 ? 1 : 0) - (n_r == 1 ? 1 : 0);
  // Sizes 3 and 1 with B unchanged give ln 3 - ln 2.
  return (log_binom(m.num_nodes - 1, new_B - 1) - log_binom(m.num_nodes - 1, B - 1)) +
         (log_factorial(n_r) - log_factorial(n_r - 1)) +
         (log_factorial(n_t) - log_factorial(n_t + 1));
}

FullMove score_full_move(MCMC& m, int node, int target) {
  const int source = m.partition[node];
  FullMove move;
  move.changes = m.single_node_move_delta(node, source, target);
  move.changes.H_W = m.weight_move_change(node, target);
  // A new group has no entry in node_counts yet, so its size is given as 0.
  const int n_t = target == m.num_groups ? 0 : m.node_counts[target];
  move.H_b = partition_change(m, m.node_counts[source], n_t);
  return move;
}

}  // namespace velt::sampler
