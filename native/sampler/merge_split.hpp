// Settings of the merge-split method's moves, shared with its tests.
#pragma once

#include "sampler/mcmc.hpp"

namespace velt::sampler {

// Restricted sweeps refining a random split; only the last one is scored.
constexpr int kRestrictedSweeps = 3;

// Parameter proposals per free parameter in a sweep of the merge-split method.
constexpr double kParameterProposals = 5.0;

// Weight of merge-split proposals in a sweep, relative to N for node moves.
double merge_split_weight(int num_nodes);

// Node moves a merge-split proposal costs, per node of the groups it touches:
// a split makes kRestrictedSweeps restricted steps per node, a merge scores and
// undoes the move of a whole group.
constexpr double kProposalWorkPerNode = 6.0;
// Merge-split proposals per sweep for a chain starting from m's state: about N
// node moves of work (as much as the sweep's node moves) over the expected work
// of one proposal, which grows with the size-biased mean group size
// sum(n_r^2) / N; at least 1, at most merge_split_weight(N).
double merge_split_budget(const MCMC& m);

}  // namespace velt::sampler
