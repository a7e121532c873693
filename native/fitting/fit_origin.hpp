// What a fit ran on and how, recorded in its result so that results of one fit
// (its chains run apart) can be told from results that do not belong together.
#pragma once

#include <string>
#include <vector>

#include "fitting/inference_method.hpp"
#include "fitting/model_config.hpp"
#include "results/fit_result.hpp"
#include "sampler/flat_adjacency.hpp"

namespace velt::fitting {

struct OriginSettings {
  const ModelConfig& config;
  InferenceMethod method;
  int sweeps;
  int burn_sweeps;
  int samples_per_chain;
  int thinning;
  const std::vector<int>& initial_partition;
  bool num_groups_fixed;
  bool store_posterior_predictive_data;
};

// The "graph" entry: node count, total weight and a 64-bit hash of the
// adjacency (weights as summed, before rounding), independent of edge order
// and of the order of each row.
std::string describe_graph(int num_nodes, const sampler::FlatAdjacency& rows);

// Entries, in this order: "graph" (describe_graph's text), "model", "method",
// "schedule", "start" and "predictive". The seed is left out: chains of
// different seeds are independent and combine like chains of one fit.
results::FitOrigin fit_origin(const std::string& graph_entry, const OriginSettings& settings);

}  // namespace velt::fitting
