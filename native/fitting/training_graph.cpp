#include "fitting/training_graph.hpp"

#include <cmath>

namespace velt::fitting {

graph::EdgeRules training_edge_rules() {
  graph::EdgeRules rules;
  rules.out_of_range = "edge contains out-of-range node index";
  // Negative counts would make the terms NaN and end the process at the first audit.
  rules.bad_weight = "edge weight must be non-negative";
  rules.non_finite_is_one = true;
  return rules;
}

sampler::Adjacency build_adjacency(int num_nodes, const graph::EdgeList& edges) {
  graph::check_edges(edges, num_nodes, training_edge_rules());
  sampler::Adjacency neighbors(static_cast<std::size_t>(num_nodes));
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const auto u = static_cast<int>(edges.source(k));
    const auto v = static_cast<int>(edges.target(k));
    const double w = graph::training_weight(edges.weight(k));
    if (u != v) {
      neighbors[u][v] += w;
      neighbors[v][u] += w;
    } else {
      // Twice a whole number keeps every diagonal block count even.
      neighbors[u][u] += 2.0 * std::round(w);
    }
  }
  return neighbors;
}

std::vector<double> weighted_degrees(const sampler::Adjacency& neighbors) {
  std::vector<double> degrees(neighbors.size(), 0.0);
  for (std::size_t i = 0; i < neighbors.size(); ++i) {
    for (const auto& entry : neighbors[i]) degrees[i] += entry.second;
  }
  return degrees;
}

}  // namespace velt::fitting
