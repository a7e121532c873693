// The kinds of proposal a sweep of the merge-split method draws from. Each kind
// is one SweepMove, defined in its own file beside its proposal and listed in
// the sweep's table (merge_split_sweep.cpp), whose order fixes the draw.
#pragma once

#include "sampler/mcmc.hpp"

namespace velt::sampler {

// The timer of MCMC that a proposal's seconds are added to.
using ProposalTimer = double MCMC::*;

struct SweepMove {
  // Its key in MCMC::move_weights.
  const char* key;
  // Its weight in a sweep: each proposal is of this kind with probability
  // weight / total of the weights. Read once per sweep.
  double (*weight)(const MCMC& m);
  // Makes one proposal: draws it, decides by the rule of acceptance.hpp and
  // keeps or undoes it. Returns the timer its time is added to.
  ProposalTimer (*propose)(MCMC& m);
};

// A node moved to another group, its proposal ratio corrected (hastings_node_move.cpp).
extern const SweepMove kHastingsNodeMove;
// One free parameter moved, as in the default method (parameter_moves.cpp).
extern const SweepMove kParameterMove;
// Two groups merged or one split in two (merge_split.cpp).
extern const SweepMove kMergeSplitMove;
// A node moved to a group two hops away (two_hop_node_move.cpp).
extern const SweepMove kTwoHopNodeMove;
// Merges and splits of the groups of a node and one of its neighbours, or of a
// node two hops away (merge_split.cpp).
extern const SweepMove kNeighbourMergeSplitMove;
extern const SweepMove kTwoHopMergeSplitMove;

}  // namespace velt::sampler
