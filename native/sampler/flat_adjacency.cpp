// Defines FlatAdjacency::from, declared in sampler/flat_adjacency.hpp.
#include "sampler/flat_adjacency.hpp"

namespace velt::sampler {

FlatAdjacency FlatAdjacency::from(const std::vector<std::unordered_map<int, double>>& rows) {
  FlatAdjacency flat;
  flat.offsets.reserve(rows.size() + 1);
  flat.offsets.push_back(0);
  std::size_t total = 0;
  for (const auto& row : rows) {
    total += row.size();
    flat.offsets.push_back(total);
  }
  flat.targets.reserve(total);
  flat.weights.reserve(total);
  flat.whole.reserve(total);
  for (const auto& row : rows) {
    for (const auto& [j, weight] : row) {
      flat.targets.push_back(j);
      flat.weights.push_back(weight);
      // Validated weights are in [0, INT_MAX); anything else cannot reach a
      // sampler, but is kept from undefined conversion all the same.
      const bool representable = weight >= 0.0 && weight < 2147483648.0;
      flat.whole.push_back({j, representable ? static_cast<int>(weight) : 0});
    }
  }
  return flat;
}

}  // namespace velt::sampler
