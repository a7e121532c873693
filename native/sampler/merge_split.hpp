// Settings of the merge-split method's moves, shared with its tests.
#pragma once

namespace velt::sampler {

// Restricted sweeps refining a random split; only the last one is scored.
constexpr int kRestrictedSweeps = 3;

// Weight of merge-split proposals in a sweep, relative to N for node moves and
// sqrt(N) per free parameter for parameter moves.
double merge_split_weight(int num_nodes);

}  // namespace velt::sampler
