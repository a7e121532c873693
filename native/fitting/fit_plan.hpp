// The checked, prepared inputs of a fit, shared by fit_backend and FitJob so
// that both refuse the same calls with the same messages before any thread starts.
#pragma once

#include <string>
#include <vector>

#include "fitting/model_config.hpp"
#include "fitting/training_graph.hpp"
#include "sampler/mcmc.hpp"

namespace velt::fitting {

struct FitPlan {
  ModelConfig config;
  sampler::Adjacency neighbors;
  std::vector<double> training_degrees;
};

// Checks, in this order, the node count, the schedule, the model name, every
// edge, the length of a given initial partition and what the sampler would
// refuse of the adjacency; throws std::invalid_argument with the first failure.
FitPlan plan_fit(int num_nodes, const std::vector<Edge>& edges, const std::string& model,
                 bool degree_correction, int sweeps, int burn_sweeps, int num_chains,
                 int samples_per_chain, int thinning, const std::vector<int>& initial_partition);

}  // namespace velt::fitting
