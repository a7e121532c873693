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

// Share of the merge-split budget given to each of the two kinds whose pair of
// nodes is drawn through the graph (PairDraw); the rest draw it uniformly.
constexpr double kGraphPairShare = 0.05;

// How the second node of a merge-split pair is drawn from the first, a, drawn
// uniformly: a neighbour of a by edge weight, or a neighbour of that neighbour.
enum class PairDraw { neighbour, two_hop };

// How a split deals the nodes before its restricted sweeps: each to a side at
// random, or by the parity of its distance from a (the sides of a bipartite
// group; nodes not reached at random).
enum class SplitLaunch { random, sides };

// One merge-split proposal whose pair is drawn by `draw` (a split launched by
// sides for a neighbour pair, at random for a two-hop pair), accepted with its
// Hastings ratio. Returns true when the pair asked for a merge.
bool propose_graph_pair_merge_split(MCMC& m, PairDraw draw);

}  // namespace velt::sampler
