// A whole fit: validation, the symmetric adjacency, one thread per chain, an
// optional progress thread, and the collected samples as a fit result.
#pragma once

#include <string>
#include <vector>

#include "fitting/training_graph.hpp"
#include "results/fit_result.hpp"

namespace velt::fitting {

results::FitResultNative fit_backend(int num_nodes, const graph::EdgeList& edges,
                                     const std::string& model, bool degree_correction,
                                     int sweeps, int burn_sweeps, int num_chains,
                                     int samples_per_chain, int thinning, int seed,
                                     bool show_progress, const std::vector<int>& initial_partition,
                                     bool num_groups_fixed, bool store_posterior_predictive_data,
                                     const std::string& method = "single-node");

}  // namespace velt::fitting
