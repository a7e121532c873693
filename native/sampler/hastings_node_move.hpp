// The proposal of the merge-split method's node move, shared with its tests.
#pragma once

namespace velt::sampler {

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

}  // namespace velt::sampler
