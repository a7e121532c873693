// A single-node move scored on the full description length H_A_b, for the
// merge-split method and the minimiser, which, unlike the default sampler,
// weigh the partition's own cost H_b.
#pragma once

#include "sampler/mcmc.hpp"

namespace velt::sampler {

// The change of H_b when one node leaves a group of n_r nodes for one of n_t
// (n_t = 0: a new group; n_r = 1: the source closes), read before the move; the
// scored single-node move adds exactly this.
double partition_change(const MCMC& m, int n_r, int n_t);

struct FullMove {
  TermChanges changes;  // of H_k, H_M, H_A_G_k_M_b and H_W
  double H_b = 0.0;
  double H_A_b() const { return (H_b + changes.H_A_G_b()) + changes.H_W; }
};

// The changes that moving `node` to `target` (num_groups opens a group) would
// make, read from the counts: valid only while quick_single_node_moves() holds.
// apply_scored_single_node_move(node, target, move.changes) makes the move.
FullMove score_full_move(MCMC& m, int node, int target);

}  // namespace velt::sampler
