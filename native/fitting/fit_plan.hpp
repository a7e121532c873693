// The checked, prepared inputs of a fit, shared by fit_backend and FitJob so
// that both refuse the same calls with the same messages before any thread starts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fitting/model_config.hpp"
#include "fitting/training_graph.hpp"
#include "graph/edge_list.hpp"
#include "sampler/flat_adjacency.hpp"
#include "sampler/weight_model.hpp"

namespace velt::fitting {

struct FitPlan {
  ModelConfig config;
  // The training graph with rounded weights, built once and shared by every chain.
  sampler::FlatAdjacency adjacency;
  std::vector<double> training_degrees;
  // The "graph" entry of the fit's origin (fit_origin.hpp).
  std::string graph_entry;
  // The weights as covariates (null: as counts); the adjacency is then the
  // topology, each present edge once.
  std::shared_ptr<const sampler::WeightModel> weights;
};

// How the training graph's rows are ordered. The single-node method's chains
// depend on the order of a map per node (built as the training graph was
// always built); the other methods take rows sorted by neighbour, built
// straight from the edge columns at a fraction of the time and memory.
enum class RowOrder { maps, sorted };

// Sorted rows for "merge-split", a map's order for any other name (an unknown
// name is refused afterwards, by resolve_method, so the order of checks stays).
RowOrder row_order(const std::string& method);

// Checks, in this order, the node count, the schedule, the model name, every
// edge, the length of a given initial partition and the total edge weight;
// throws std::invalid_argument with the first failure. A `weight_model` other
// than "counts" (a kernel of weight_kernels.hpp) first checks every weight
// against the kernel and plans the fit of the topology with that weight model.
FitPlan plan_fit(int num_nodes, const graph::EdgeList& edges, const std::string& model,
                 bool degree_correction, int sweeps, int burn_sweeps, int num_chains,
                 int samples_per_chain, int thinning, const std::vector<int>& initial_partition,
                 RowOrder order = RowOrder::maps, const std::string& weight_model = "counts");

}  // namespace velt::fitting
