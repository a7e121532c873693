// Held-out edges of a fit whose weights were covariates: the topology's
// predictive probability (each edge once) times that of the held-out weights
// under the kernels of their pairs, given the training weights of each sample's pairs.
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "counts/pair_weights.hpp"
#include "numerics/weight_kernels.hpp"
#include "results/fit_result.hpp"
#include "sampler/weight_model.hpp"

namespace velt::results {

double FitResult::log_posterior_predictive_weighted(const std::vector<TestEdge>& test_edges,
                                                    std::optional<double> f,
                                                    const graph::EdgeList& training_edges,
                                                    const std::string& kernel_name) const {
  using numerics::PairWeight;
  using sampler::PairWeights;
  const numerics::WeightKernel kernel = numerics::weight_kernel_named(kernel_name);
  const sampler::WeightedEdges training =
      sampler::split_weighted_edges(training_edges, num_nodes, kernel, 0);
  const numerics::KernelPrior prior = numerics::kernel_prior(kernel, training.weights);

  std::vector<TestEdge> topology;
  topology.reserve(test_edges.size());
  double edge_part = 0.0;
  for (const auto& [u, v, w] : test_edges) {
    topology.emplace_back(u, v, 1.0);
    if (std::isnan(w)) continue;  // no weight given: only that the edge exists
    const std::string need = numerics::weight_support_error(kernel, w, prior.trials);
    if (!need.empty()) {
      throw std::runtime_error("test edge weight " + std::to_string(w) + " is outside the " +
                               kernel_name + " weight model, which needs " + need);
    }
    edge_part += numerics::edge_weight_term(prior, w);
  }

  // Per sample: the held-out weights of each pair, then the training weights of
  // those pairs alone, and the change of the pairs' terms when they join.
  const auto weight_log_probability = [&](const SampleState& s) {
    std::unordered_map<std::uint64_t, PairWeight> held_out;
    for (const auto& [u, v, w] : test_edges) {
      if (std::isnan(w)) continue;
      const double y = numerics::kernel_value(kernel, w);
      PairWeight& pair = held_out[PairWeights::key(s.partition[u], s.partition[v])];
      pair.m += 1;
      pair.X += y;
      pair.Q += y * y;
    }
    std::unordered_map<std::uint64_t, PairWeight> trained;
    for (std::size_t e = 0; e < training.weights.size(); ++e) {
      const auto key = PairWeights::key(s.partition[training.topology.source(e)],
                                        s.partition[training.topology.target(e)]);
      if (held_out.find(key) == held_out.end()) continue;
      const double y = numerics::kernel_value(kernel, training.weights[e]);
      PairWeight& pair = trained[key];
      pair.m += 1;
      pair.X += y;
      pair.Q += y * y;
    }
    double change = edge_part;
    for (const auto& [key, added] : held_out) {
      const PairWeight before = trained[key];
      const PairWeight after{before.m + added.m, before.X + added.X, before.Q + added.Q};
      change += numerics::pair_weight_term(prior, after) - numerics::pair_weight_term(prior, before);
    }
    return -change;
  };
  return log_posterior_predictive_with(topology, f, weight_log_probability);
}

}  // namespace velt::results
