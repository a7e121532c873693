// The adjacency as compressed rows: node i's neighbours and weights are
// targets/weights[offsets[i] .. offsets[i + 1]). Moves and the audit walk these
// contiguous arrays instead of one hash map per node.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace velt::sampler {

struct FlatAdjacency {
  std::vector<std::size_t> offsets;  // num_nodes + 1 entries
  std::vector<int> targets;
  std::vector<double> weights;
  // The same entries with each weight truncated to a whole number, side by side:
  // a proposal reads one node's entries at a random place, and one array costs
  // it half the cache misses of two. Validated weights total below INT_MAX.
  struct WholeEntry {
    int target;
    int weight;
  };
  std::vector<WholeEntry> whole;

  std::size_t begin(int node) const { return offsets[static_cast<std::size_t>(node)]; }
  std::size_t end(int node) const { return offsets[static_cast<std::size_t>(node) + 1]; }

  // Entries keep each map's iteration order, so every sum over a node's
  // neighbours adds its parts in the same order as a walk of the map would.
  static FlatAdjacency from(const std::vector<std::unordered_map<int, double>>& rows);
};

}  // namespace velt::sampler
