// The samples of a finished fit and the queries over them. Never changed after
// the training degrees are set.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fitting/sample_state.hpp"

namespace velt::results {

using fitting::SampleState;
using TestEdge = std::tuple<int, int, double>;

class FitResult {
 public:
  FitResult(int num_nodes, std::vector<SampleState> samples);

  void set_training_degrees(const std::vector<double>& degrees);

  std::size_t best_index() const;
  double mdl_value() const;
  std::vector<int> mdl_partition() const;
  std::vector<int> consensus_partition() const;
  std::vector<double> coincidence_matrix() const;  // num_nodes^2, row by row

  // Log posterior predictive probability of held-out edges, averaged over the
  // samples that carry block counts. Throws std::runtime_error on bad input.
  double log_posterior_predictive(const std::vector<TestEdge>& test_edges,
                                  std::optional<double> f) const;

  int num_nodes;
  std::vector<SampleState> samples;
  std::vector<double> training_degrees;
};

// What Python sees as FitResult.
class FitResultNative : public FitResult {
 public:
  using FitResult::FitResult;
};

}  // namespace velt::results
