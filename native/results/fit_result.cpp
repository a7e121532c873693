#include "results/fit_result.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace velt::results {
namespace {

// A negative count never comes from a fit; treating it as 0 keeps the
// matrix queries from sizing a container from a wrapped-around value.
std::size_t node_count(int num_nodes) {
  return num_nodes > 0 ? static_cast<std::size_t>(num_nodes) : 0;
}

// One sample's groups as runs of ascending node indices: the nodes after i in
// i's group are members[later[i]] .. members[end[i] - 1], a contiguous slice.
struct GroupRuns {
  std::vector<int> members;
  std::vector<int> later;
  std::vector<int> end;
};

GroupRuns group_runs(const std::vector<int>& partition, std::size_t n) {
  // Compact group ids by first appearance, then a counting sort keeps each
  // group's nodes in ascending order.
  std::unordered_map<int, int> ids;
  std::vector<int> group(n);
  for (std::size_t i = 0; i < n; ++i) {
    group[i] = ids.try_emplace(partition[i], static_cast<int>(ids.size())).first->second;
  }
  std::vector<int> start(ids.size() + 1, 0);
  for (int g : group) ++start[static_cast<std::size_t>(g) + 1];
  for (std::size_t g = 1; g < start.size(); ++g) start[g] += start[g - 1];
  GroupRuns runs{std::vector<int>(n), std::vector<int>(n), std::vector<int>(n)};
  std::vector<int> fill(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const int slot = fill[static_cast<std::size_t>(group[i])]++;
    runs.members[static_cast<std::size_t>(slot)] = static_cast<int>(i);
    runs.later[i] = slot + 1;
    runs.end[i] = start[static_cast<std::size_t>(group[i]) + 1];
  }
  return runs;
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
  const std::size_t n = node_count(num_nodes);
  // A node count whose pair matrix could not even be indexed fails before any work.
  if (n != 0 && n > std::vector<double>().max_size() / n) {
    throw std::length_error("consensus_partition: too many nodes");
  }
  const std::size_t count = samples.size();

  // P[i][j] is w added once per sample sharing the pair, in sample order, so it
  // depends only on how many samples share the pair: term[c] is the cost term
  // 1 - 2 P[i][j] of a pair that c samples share, as the dense matrix gave it.
  const double w = 1.0 / static_cast<double>(count);
  std::vector<double> term(count + 1);
  double share = 0.0;
  for (std::size_t c = 0; c <= count; ++c) {
    term[c] = 1.0 - 2.0 * share;
    share += w;
  }

  // Row i of P is counted from each sample's later members of i's group, so
  // memory stays linear in the samples' size; every cost still adds its
  // terms in the order (i ascending, then j ascending) of the dense pass.
  // Memory: three ints per node per sample.
  std::vector<GroupRuns> runs;
  runs.reserve(count);
  for (const SampleState& sample : samples) runs.push_back(group_runs(sample.partition, n));
  std::vector<int> shared_by(n, 0);
  std::vector<int> touched;
  std::vector<double> cost(count, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (const GroupRuns& run : runs) {
      for (int k = run.later[i]; k < run.end[i]; ++k) {
        if (shared_by[run.members[k]]++ == 0) touched.push_back(run.members[k]);
      }
    }
    for (std::size_t t = 0; t < count; ++t) {
      const GroupRuns& run = runs[t];
      double sum = cost[t];
      for (int k = run.later[i]; k < run.end[i]; ++k) sum += term[shared_by[run.members[k]]];
      cost[t] = sum;
    }
    for (int j : touched) shared_by[j] = 0;
    touched.clear();
  }

  std::size_t chosen = 0;
  double best_cost = std::numeric_limits<double>::infinity();
  for (std::size_t t = 0; t < count; ++t) {
    if (cost[t] < best_cost) {
      best_cost = cost[t];
      chosen = t;
    }
  }
  return samples[chosen].partition;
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
