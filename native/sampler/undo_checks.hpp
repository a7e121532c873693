// The two checks that follow the undo of a rejected single-node move. A failure
// means flip_nodes left the bookkeeping in a state it cannot recover from, so
// each prints its message to standard output and ends the process (status 1).
#pragma once

#include "sampler/mcmc.hpp"

namespace velt::sampler {

// After undoing a merge, `node` must sit alone in the last group.
void require_undone_merge(const MCMC& sampler, int node);

// After undoing any other move, `node` must carry its original label again.
void require_undone_move(const MCMC& sampler, int node, int original_group);

}  // namespace velt::sampler
