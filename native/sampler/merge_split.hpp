// Settings of the merge-split method's moves, shared with its tests.
#pragma once

namespace velt::sampler {

// Restricted sweeps refining a random split; only the last one is scored.
constexpr int kRestrictedSweeps = 3;

// Parameter proposals per free parameter in a sweep of the merge-split method.
constexpr double kParameterProposals = 5.0;

// Weight of merge-split proposals in a sweep, relative to N for node moves.
double merge_split_weight(int num_nodes);

}  // namespace velt::sampler
