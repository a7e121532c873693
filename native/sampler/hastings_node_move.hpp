// The proposal of the merge-split method's node move, shared with its tests.
#pragma once

#include <random>

#include "sampler/mcmc.hpp"

namespace velt::sampler {

// Node i's weight to the other nodes (its self-loop left out).
double weight_to_others(const MCMC& m, int i);
// Node i's neighbour other than i drawn by edge weight, `total` being
// weight_to_others(m, i) (> 0); the node moves and the pairs of the merge-split
// method draw their neighbours through it.
int neighbour_by_weight(const MCMC& m, int i, double total, std::mt19937& engine);

// Chance that the node move asks for a new group of its own.
constexpr double kNewGroupProbability = 0.05;

// Share of target draws made uniformly over the groups; the rest follow a random
// neighbour, which keeps moves near where the node's edges go while every group
// stays reachable.
constexpr double kRandomGroupShare = 0.1;

// Probability that the node move, not asking for a new group, draws a target
// group holding `weight_to_target` of the node's `weight_total` (self-loop left
// out) among `num_groups` groups.
double node_target_probability(double weight_to_target, double weight_total, int num_groups);

// Proposals of the two-hop node move per sweep, as a share of the N proposals.
constexpr double kTwoHopMoveShare = 0.05;

// The chances that the two-hop node move draws group t for node i (forward)
// and, once i has moved there, its own group back (reverse), given the node:
// sum over i's neighbours j, by weight, of e_{s_j t} / e_{s_j} before and the
// same of r after. i must have a neighbour other than itself.
struct TwoHopChances {
  double forward = 0.0;
  double reverse = 0.0;
};
TwoHopChances two_hop_chances(const MCMC& m, int i, int t);

// One two-hop node move (two_hop_node_move.cpp): a random node not alone in its
// group, a neighbour u drawn by weight, and the group at the far end of a
// random edge end of u's group, accepted with its Hastings ratio.
void propose_two_hop_node_move(MCMC& m);

}  // namespace velt::sampler
