// The fit's training graph: the caller's edge list turned into the symmetric
// weighted adjacency every chain starts from, and its weighted degrees.
#pragma once

#include <tuple>
#include <vector>

#include "graph/edge_list.hpp"
#include "sampler/mcmc.hpp"

namespace velt::fitting {

using Edge = std::tuple<int, int, double>;

// The checks of a training edge list (node range, then weight sign, each edge
// in list order; a non-finite weight counts as 1.0), with their messages.
graph::EdgeRules training_edge_rules();

// Checks every edge by training_edge_rules and accumulates it in both
// directions; a self-loop (u, u, w) adds 2 * round(w) once under u. Throws
// std::invalid_argument.
sampler::Adjacency build_adjacency(int num_nodes, const graph::EdgeList& edges);

// Sum of the stored weights of every node, self-loops included.
std::vector<double> weighted_degrees(const sampler::Adjacency& neighbors);

}  // namespace velt::fitting
