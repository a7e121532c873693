// Defines the builders of FlatAdjacency, declared in sampler/flat_adjacency.hpp.
#include "sampler/flat_adjacency.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace velt::sampler {
namespace {

// Validated weights are in [0, INT_MAX); anything else cannot reach a sampler,
// but is kept from undefined conversion all the same.
int whole_part(double weight) {
  const bool representable = weight >= 0.0 && weight < 2147483648.0;
  return representable ? static_cast<int>(weight) : 0;
}

// Stable, and without the buffer std::stable_sort allocates for every one of
// a million short rows.
void sort_row(std::vector<std::pair<int, double>>& row) {
  const auto by_target = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (row.size() > 32) {
    std::stable_sort(row.begin(), row.end(), by_target);
    return;
  }
  for (std::size_t r = 1; r < row.size(); ++r) {
    const auto entry = row[r];
    std::size_t k = r;
    for (; k > 0 && by_target(entry, row[k - 1]); --k) row[k] = row[k - 1];
    row[k] = entry;
  }
}

}  // namespace

FlatAdjacency FlatAdjacency::over(std::shared_ptr<Storage> storage) {
  storage->whole.resize(storage->targets.size());
  for (std::size_t e = 0; e < storage->targets.size(); ++e) {
    storage->whole[e] = {storage->targets[e], whole_part(storage->weights[e])};
  }
  FlatAdjacency flat;
  flat.offsets = ConstSpan<std::size_t>(storage->offsets);
  flat.targets = ConstSpan<int>(storage->targets);
  flat.weights = ConstSpan<double>(storage->weights);
  flat.whole = ConstSpan<WholeEntry>(storage->whole);
  flat.storage_ = std::move(storage);
  return flat;
}

FlatAdjacency FlatAdjacency::from(const std::vector<std::unordered_map<int, double>>& rows) {
  auto storage = std::make_shared<Storage>();
  storage->offsets.reserve(rows.size() + 1);
  storage->offsets.push_back(0);
  std::size_t total = 0;
  for (const auto& row : rows) {
    total += row.size();
    storage->offsets.push_back(total);
  }
  storage->targets.reserve(total);
  storage->weights.reserve(total);
  for (const auto& row : rows) {
    for (const auto& [j, weight] : row) {
      storage->targets.push_back(j);
      storage->weights.push_back(weight);
    }
  }
  return over(std::move(storage));
}

FlatAdjacency FlatAdjacency::from_edges(int num_nodes, const graph::EdgeList& edges) {
  const auto n = static_cast<std::size_t>(std::max(num_nodes, 0));
  auto storage = std::make_shared<Storage>();
  std::vector<std::size_t>& offsets = storage->offsets;
  offsets.assign(n + 1, 0);
  // Counting pass: an edge enters both rows, a self-loop its own once.
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const auto u = static_cast<std::size_t>(edges.source(k));
    const auto v = static_cast<std::size_t>(edges.target(k));
    offsets[u + 1] += 1;
    if (u != v) offsets[v + 1] += 1;
  }
  for (std::size_t i = 0; i < n; ++i) offsets[i + 1] += offsets[i];
  // Filling pass in list order, so that repeated pairs keep that order below.
  std::vector<int>& targets = storage->targets;
  std::vector<double>& weights = storage->weights;
  targets.resize(offsets[n]);
  weights.resize(offsets[n]);
  {
    std::vector<std::size_t> next(offsets.begin(), offsets.end() - 1);
    for (std::size_t k = 0; k < edges.size(); ++k) {
      const auto u = static_cast<int>(edges.source(k));
      const auto v = static_cast<int>(edges.target(k));
      const double w = graph::training_weight(edges.weight(k));
      if (u != v) {
        targets[next[u]] = v;
        weights[next[u]++] = w;
        targets[next[v]] = u;
        weights[next[v]++] = w;
      } else {
        // Twice a whole number keeps every diagonal block count even.
        targets[next[u]] = u;
        weights[next[u]++] = 2.0 * std::round(w);
      }
    }
  }
  // Each row sorted by neighbour (stably: repeated pairs add in list order, as
  // a map's accumulation would) and its repeats merged, compacting in place.
  std::vector<std::pair<int, double>> row;
  std::size_t write = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t first = offsets[i];
    const std::size_t last = offsets[i + 1];
    row.clear();
    for (std::size_t e = first; e < last; ++e) row.emplace_back(targets[e], weights[e]);
    sort_row(row);
    offsets[i] = write;
    for (std::size_t r = 0; r < row.size(); ++r) {
      if (r > 0 && row[r].first == row[r - 1].first) {
        weights[write - 1] += row[r].second;
      } else {
        targets[write] = row[r].first;
        weights[write++] = row[r].second;
      }
    }
  }
  offsets[n] = write;
  targets.resize(write);
  weights.resize(write);
  targets.shrink_to_fit();
  weights.shrink_to_fit();
  return over(std::move(storage));
}

FlatAdjacency FlatAdjacency::rounded() const {
  auto storage = std::make_shared<Storage>();
  storage->offsets.assign(offsets.begin(), offsets.end());
  storage->targets.assign(targets.begin(), targets.end());
  storage->weights.reserve(weights.size());
  for (double w : weights) storage->weights.push_back(static_cast<double>(std::llround(w)));
  return over(std::move(storage));
}

std::vector<double> FlatAdjacency::row_sums() const {
  std::vector<double> sums(num_rows(), 0.0);
  for (std::size_t i = 0; i < sums.size(); ++i) {
    for (std::size_t e = offsets[i]; e < offsets[i + 1]; ++e) sums[i] += weights[e];
  }
  return sums;
}

void check_total_weight(const FlatAdjacency& adjacency) {
  double total = 0.0;
  for (double w : adjacency.weights) total += std::round(w);
  // The weights are non-negative, so the running total is largest at the end.
  if (!(total < static_cast<double>(INT_MAX))) {
    throw std::invalid_argument("total edge weight is too large for 32-bit counts");
  }
}

}  // namespace velt::sampler
