// Predictive score of held-out edges at one fixed partition and parameter point.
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
