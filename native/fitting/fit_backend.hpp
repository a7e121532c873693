// A whole fit, run to its end: a FitJob over chains 0 .. num_chains - 1 with one
// thread per chain and offset seeding (chain j's engines seeded with
// (seed + j) mod 2^32), shown by an optional progress thread on standard error.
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
