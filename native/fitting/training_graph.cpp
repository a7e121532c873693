#include "fitting/training_graph.hpp"

#include <cmath>
#include <stdexcept>

namespace velt::fitting {

sampler::Adjacency build_adjacency(int num_nodes, const std::vector<Edge>& edges) {
  sampler::Adjacency neighbors(static_cast<std::size_t>(num_nodes));
  for (const auto& [u, v, weight] : edges) {
    if (u < 0 || u >= num_nodes || v < 0 || v >= num_nodes) {
      throw std::invalid_argument("edge contains out-of-range node index");
    }
    const double w = std::isfinite(weight) ? weight : 1.0;
    // Negative counts would make the terms NaN and end the process at the first audit.
    if (w < 0.0) throw std::invalid_argument("edge weight must be non-negative");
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
