// Edge weights read as covariates: the topology a sampler sees has each present
// edge once (weight 1), and the weights enter through a kernel per pair of
// groups (numerics/weight_kernels.hpp). Built once per fit and shared,
// read-only, by every chain.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graph/edge_list.hpp"
#include "numerics/weight_kernels.hpp"
#include "sampler/flat_adjacency.hpp"

namespace velt::sampler {

struct WeightModel {
  numerics::KernelPrior prior;
  // The kernel value of each adjacency entry's weight, entry by entry as the
  // adjacency lists them (both directions of an edge, a self-loop once).
  std::vector<double> entry_values;
  // The per-edge part of the weight term, which no partition changes.
  double edge_part = 0.0;
  double edge_part_magnitude = 0.0;
};

// An edge list with each node pair once: the topology (weight 1 per pair, in
// order of first appearance, each pair as (low, high)) and the weights of
// repeated pairs added.
struct WeightedEdges {
  graph::EdgeList topology;
  std::vector<double> weights;  // one per topology edge
};

// Checks every node index against `num_nodes` ("edge contains out-of-range node
// index") and every weight against the kernel's support, naming the edge and
// the kernel; then merges repeated pairs. Throws std::invalid_argument.
WeightedEdges split_weighted_edges(const graph::EdgeList& edges, int num_nodes,
                                   numerics::WeightKernel kernel, int trials);

// The model of `edges`' weights over `adjacency`, which must have been built
// from edges.topology.
std::shared_ptr<const WeightModel> build_weight_model(const FlatAdjacency& adjacency,
                                                      const WeightedEdges& edges,
                                                      numerics::WeightKernel kernel, int trials);

// True for "counts" (weights are edge multiplicities, no weight model), false
// for a kernel's name; throws std::invalid_argument for any other name.
bool weights_are_counts(const std::string& weight_model);

}  // namespace velt::sampler
