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

// Undoes a rejected single-node move of `node` out of `source` and checks it. A
// merged group cannot be split back under its old label, so after a merge the
// node goes alone to a new last group, which leaves two labels exchanged when
// `source` was not the last one.
void undo_single_node_move(MCMC& sampler, int node, int source, bool was_merge);

}  // namespace velt::sampler
