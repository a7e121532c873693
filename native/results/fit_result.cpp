#include "results/fit_result.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "results/consensus.hpp"

namespace velt::results {
namespace {

// A negative count never comes from a fit; treating it as 0 keeps the
// matrix queries from sizing a container from a wrapped-around value.
std::size_t node_count(int num_nodes) {
  return num_nodes > 0 ? static_cast<std::size_t>(num_nodes) : 0;
}

}  // namespace

FitResult::FitResult(int num_nodes, std::vector<SampleState> samples)
    : num_nodes(num_nodes), samples(std::move(samples)) {}

void FitResult::set_training_degrees(const std::vector<double>& degrees) {
  training_degrees = degrees;
}

std::size_t FitResult::best_index() const {
  std::size_t best = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    // Strictly smaller only, so the earliest of equal minima wins.
    if (samples[i].description_length < samples[best].description_length) best = i;
  }
  return best;
}

const SampleState* FitResult::mdl_state() const {
  const SampleState* best = samples.empty() ? nullptr : &samples[best_index()];
  // A candidate wins only when strictly better, so without candidates (or with
  // worse ones) the answer is the best sample.
  for (const SampleState& candidate : mdl_candidates) {
    if (best == nullptr || candidate.description_length < best->description_length) {
      best = &candidate;
    }
  }
  return best;
}

double FitResult::mdl_value() const {
  const SampleState* best = mdl_state();
  if (best == nullptr) return std::numeric_limits<double>::quiet_NaN();
  return best->description_length;
}

std::vector<int> FitResult::mdl_partition() const {
  const SampleState* best = mdl_state();
  if (best == nullptr) return {};
  return best->partition;
}

std::vector<int> FitResult::consensus_partition() const {
  if (samples.empty()) return {};
  return samples[consensus_index(samples, node_count(num_nodes))].partition;
}

std::vector<double> FitResult::coincidence_submatrix(const std::vector<int>& nodes) const {
  const std::size_t k = nodes.size();
  for (int node : nodes) {
    if (node < 0 || node >= num_nodes) {
      throw std::invalid_argument("coincidence_submatrix: node index out of range");
    }
  }
  if (k != 0 && k > std::vector<double>().max_size() / k) {
    throw std::length_error("coincidence_submatrix: too many nodes");
  }
  std::vector<double> m(k * k, 0.0);
  if (samples.empty()) return m;
  // w is added per sample, in sample order, as in coincidence_matrix, so each
  // entry equals the full matrix's entry for the same pair.
  const double w = 1.0 / static_cast<double>(samples.size());
  std::vector<int> labels(k);
  for (const SampleState& sample : samples) {
    for (std::size_t a = 0; a < k; ++a) labels[a] = sample.partition[nodes[a]];
    for (std::size_t a = 0; a < k; ++a) {
      for (std::size_t b = a; b < k; ++b) {
        if (labels[a] != labels[b]) continue;
        m[a * k + b] += w;
        if (a != b) m[b * k + a] += w;
      }
    }
  }
  return m;
}

std::vector<double> FitResult::coincidence_matrix() const {
  const std::size_t n = node_count(num_nodes);
  std::vector<double> m(n * n, 0.0);
  if (n == 0 || samples.empty()) return m;
  const double w = 1.0 / static_cast<double>(samples.size());
  for (const SampleState& sample : samples) {
    const std::vector<int>& z = sample.partition;
    m[0] += w;
    for (std::size_t i = 1; i < n; ++i) {
      for (std::size_t j = i; j < n; ++j) {
        if (z[j] == z[i - 1]) {
          m[(i - 1) * n + j] += w;
          m[j * n + (i - 1)] += w;
        }
      }
      m[i * n + i] += w;
    }
  }
  return m;
}

}  // namespace velt::results
