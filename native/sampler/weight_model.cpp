/*
 * Turns a weighted edge list into the numbers a kernel weight term needs. Edges are first checked
 * and folded into one summed weight per node pair; the folded weights then give the prior, a
 * kernel value per adjacency entry and the per-edge part. Both steps identify a pair by
 * PairWeights::key.
 */
#include "sampler/weight_model.hpp"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "counts/pair_weights.hpp"

namespace velt::sampler {

namespace {

// Seventeen significant digits tell any two doubles apart, so 0.1 prints as 0.10000000000000001.
std::string format_weight(double weight) {
  std::ostringstream text;
  text.precision(17);
  text << weight;
  return text.str();
}

}  // namespace

bool weights_are_counts(const std::string& weight_model) {
  if (weight_model == "counts") return true;
  numerics::weight_kernel_named(weight_model);  // throws for an unknown name
  return false;
}

WeightedEdges split_weighted_edges(const graph::EdgeList& edges, int num_nodes,
                                   numerics::WeightKernel kernel, int trials) {
  std::unordered_map<std::uint64_t, std::size_t> index;
  std::vector<std::tuple<int, int, double>> topology;
  std::vector<double> weights;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const std::int64_t u = edges.source(k);
    const std::int64_t v = edges.target(k);
    if (u < 0 || v < 0 || u >= num_nodes || v >= num_nodes) {
      throw std::invalid_argument("edge contains out-of-range node index");
    }
    const double w = edges.weight(k);
    const std::string need = numerics::weight_support_error(kernel, w, trials);
    if (!need.empty()) {
      throw std::invalid_argument("edge (" + std::to_string(u) + ", " + std::to_string(v) +
                                  ") has weight " + format_weight(w) + ", but the " +
                                  numerics::weight_kernel_name(kernel) +
                                  " weight model needs " + need);
    }
    const int low = static_cast<int>(u < v ? u : v);
    const int high = static_cast<int>(u < v ? v : u);
    // emplace inserts only a new key, with the position its weight is about to take in `weights`.
    // Edges (3, 1) of weight 2 and (1, 3) of weight 0.5 end as one edge (1, 3) of weight 2.5.
    const auto [slot, fresh] = index.emplace(PairWeights::key(low, high), weights.size());
    if (fresh) {
      topology.emplace_back(low, high, 1.0);
      weights.push_back(w);
    } else {
      weights[slot->second] += w;
    }
  }
  return {graph::EdgeList(topology), std::move(weights)};
}

std::shared_ptr<const WeightModel> build_weight_model(const FlatAdjacency& adjacency,
                                                      const WeightedEdges& edges,
                                                      numerics::WeightKernel kernel, int trials) {
  auto model = std::make_shared<WeightModel>();
  model->prior = numerics::kernel_prior(kernel, edges.weights, trials);
  std::unordered_map<std::uint64_t, double> value_of;
  value_of.reserve(edges.weights.size());
  for (std::size_t k = 0; k < edges.weights.size(); ++k) {
    const double w = edges.weights[k];
    const int u = static_cast<int>(edges.topology.source(k));
    const int v = static_cast<int>(edges.topology.target(k));
    value_of[PairWeights::key(u, v)] = numerics::kernel_value(kernel, w);
    const double part = numerics::edge_weight_term(model->prior, w);
    model->edge_part += part;
    // Absolute values keep the size of parts that cancel: 3 and -2 give edge_part 1 but magnitude
    // 5.
    model->edge_part_magnitude += std::abs(part);
  }
  model->entry_values.resize(adjacency.targets.size());
  for (std::size_t i = 0; i < adjacency.num_rows(); ++i) {
    const int node = static_cast<int>(i);
    for (std::size_t e = adjacency.begin(node); e < adjacency.end(node); ++e) {
      // Both directions of an edge are looked up here, so the key must not depend on the order of
      // its ids. An adjacency entry whose pair is not in `edges` makes at throw std::out_of_range.
      model->entry_values[e] = value_of.at(PairWeights::key(node, adjacency.targets[e]));
    }
  }
  return model;
}

}  // namespace velt::sampler
