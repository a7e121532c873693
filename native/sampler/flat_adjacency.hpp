// The adjacency as compressed rows: node i's neighbours and weights are
// targets/weights[offsets[i] .. offsets[i + 1]). Moves and the audit walk these
// contiguous arrays instead of one hash map per node. The rows never change once
// built, so copies (one per chain of a fit) share one storage.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/edge_list.hpp"

namespace velt::sampler {

// A read-only view of one of the adjacency's arrays.
template <class T>
class ConstSpan {
 public:
  ConstSpan() = default;
  explicit ConstSpan(const std::vector<T>& values) : data_(values.data()), size_(values.size()) {}
  const T& operator[](std::size_t k) const { return data_[k]; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  const T* data_ = nullptr;
  std::size_t size_ = 0;
};

struct FlatAdjacency {
  // The same entries with each weight truncated to a whole number, side by side:
  // a proposal reads one node's entries at a random place, and one array costs
  // it half the cache misses of two. Validated weights total below INT_MAX.
  struct WholeEntry {
    int target;
    int weight;
  };

  ConstSpan<std::size_t> offsets;  // num_nodes + 1 entries (none when empty)
  ConstSpan<int> targets;
  ConstSpan<double> weights;
  ConstSpan<WholeEntry> whole;

  std::size_t begin(int node) const { return offsets[static_cast<std::size_t>(node)]; }
  std::size_t end(int node) const { return offsets[static_cast<std::size_t>(node) + 1]; }
  std::size_t num_rows() const { return offsets.empty() ? 0 : offsets.size() - 1; }

  // Entries keep each map's iteration order, so every sum over a node's
  // neighbours adds its parts in the same order as a walk of the map would.
  static FlatAdjacency from(const std::vector<std::unordered_map<int, double>>& rows);

  // Compressed rows built straight from `num_nodes` and an edge list, without a
  // map per node: each row lists its neighbours in increasing order, the
  // weights of repeated pairs added in list order, a self-loop entered once with
  // 2 * round(w) and a non-finite weight read as 1, as a fit's training graph
  // counts them. Weights stay as summed (round them with rounded()). The edges
  // must have passed graph::check_edges for `num_nodes`.
  static FlatAdjacency from_edges(int num_nodes, const graph::EdgeList& edges);

  // The same rows with every weight rounded to the nearest integer (halves away
  // from zero), as the sampler counts them.
  FlatAdjacency rounded() const;

  // Sum of each row's weights, in row order.
  std::vector<double> row_sums() const;

 private:
  struct Storage {
    std::vector<std::size_t> offsets;
    std::vector<int> targets;
    std::vector<double> weights;
    std::vector<WholeEntry> whole;
  };
  static FlatAdjacency over(std::shared_ptr<Storage> storage);
  std::shared_ptr<const Storage> storage_;
};

// The sum over every entry of its rounded weight must stay below INT_MAX (every
// block count, degree and group total is a partial sum of it); throws
// std::invalid_argument "total edge weight is too large for 32-bit counts".
void check_total_weight(const FlatAdjacency& adjacency);

}  // namespace velt::sampler
