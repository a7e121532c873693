// Predictive score of held-out edges at one fixed partition and parameter point:
// the score of a one-sample fit result built from the training edges.
// Throws std::invalid_argument for a negative node count, an empty or short
// partition, a negative label, a training edge outside [0, num_nodes) or with
// a negative or non-finite weight or rounded weights whose total (both ends)
// reaches INT_MAX, and a negative or NaN density or
// concentration; test edges fail as in FitResult::log_posterior_predictive.
#pragma once

#include <vector>

#include "results/fit_result.hpp"

namespace velt::results {

double log_posterior_predictive_at_point(int num_nodes, const std::vector<TestEdge>& train_edges,
                                         const std::vector<TestEdge>& test_edges,
                                         const std::vector<int>& partition, double density_in,
                                         double density_out, double concentration_in,
                                         double concentration_out,
                                         double degree_correction_concentration, double f);

}  // namespace velt::results
