// The samples of a finished fit and the queries over them. Never changed after
// the training degrees are set.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "graph/edge_list.hpp"
#include "results/sample_state.hpp"

namespace velt::results {

using fitting::SampleState;
using TestEdge = std::tuple<int, int, double>;
// (what, description) pairs naming the graph and settings of the fit that made a
// result (fitting/fit_origin.hpp); empty when unknown (a hand-made result, or
// one pickled before results recorded it).
using FitOrigin = std::vector<std::pair<std::string, std::string>>;

class FitResult {
 public:
  FitResult(int num_nodes, std::vector<SampleState> samples);

  void set_training_degrees(const std::vector<double>& degrees);

  // Index of the sample with the lowest description length.
  std::size_t best_index() const;
  // The lowest description length among the samples and the candidates.
  double mdl_value() const;
  std::vector<int> mdl_partition() const;
  // The stored partition of least Binder cost against all samples (the first of
  // equal costs; results/consensus.hpp says how). No num_nodes^2 matrix is held:
  // time and memory grow with samples x num_nodes, or with the samples' numbers
  // of same-group pairs when that is cheaper. Throws std::invalid_argument when
  // a partition does not have num_nodes entries.
  std::vector<int> consensus_partition() const;
  // Throws std::length_error when num_nodes^2 doubles cannot be held.
  std::vector<double> coincidence_matrix() const;  // num_nodes^2, row by row
  // The rows and columns of coincidence_matrix for `nodes` only (k^2 values, row
  // by row, in the order given; entries equal the full matrix's), in time
  // samples x k^2. Throws std::invalid_argument for a node out of range.
  std::vector<double> coincidence_submatrix(const std::vector<int>& nodes) const;

  // Log posterior predictive probability of held-out (u, v, w) edges, averaged
  // over the samples that carry block counts: 0 for no samples or no edges,
  // NaN when no sample carries them, -inf when every sample rules the edges
  // out. Each held-out weight is rounded to the nearest integer before use.
  // Without f, the scale is the test weight over the first sample's training
  // weight. Throws std::runtime_error, before any arithmetic, for an
  // out-of-range node, a negative or non-finite weight or rounded weights whose
  // total (both ends) reaches INT_MAX, and for a default scale that cannot be formed.
  double log_posterior_predictive(const std::vector<TestEdge>& test_edges,
                                  std::optional<double> f) const;
  // The same for a fit whose weights were covariates under `kernel`: each
  // held-out edge counts once in the topology, and each sample's probability
  // gains the held-out weights' log-probability (or log-density) under the
  // kernel of their pairs given `training_edges`' weights (the fitted graph's
  // edges with their weights). A held-out weight of NaN stands for none: that
  // edge's existence alone is scored. Throws std::runtime_error for a held-out weight
  // outside the kernel's support, std::invalid_argument for an unknown kernel.
  double log_posterior_predictive_weighted(const std::vector<TestEdge>& test_edges,
                                           std::optional<double> f,
                                           const graph::EdgeList& training_edges,
                                           const std::string& kernel) const;
  // log_posterior_predictive with `extra(sample)` added to each sample's
  // log-probability (none when empty).
  double log_posterior_predictive_with(const std::vector<TestEdge>& test_edges,
                                       std::optional<double> f,
                                       const std::function<double(const SampleState&)>& extra) const;

  int num_nodes;
  std::vector<SampleState> samples;
  std::vector<double> training_degrees;
  // States offered for the minimum description length only (the end of an
  // annealing phase): no sample of the posterior, so no other query reads them.
  std::vector<SampleState> mdl_candidates;
  FitOrigin origin;

 private:
  const SampleState* mdl_state() const;
};

// What Python sees as FitResult.
class FitResultNative : public FitResult {
 public:
  using FitResult::FitResult;
};

}  // namespace velt::results
