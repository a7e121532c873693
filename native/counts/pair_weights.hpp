// The weight statistics (edge count, sum and sum of squares of the kernel
// values) of every non-empty pair of groups, keyed by the block counts' group
// ids: ids survive the label exchanges of closing groups, so the table never
// renames a pair. An empty pair has no entry.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "numerics/weight_kernels.hpp"

namespace velt::sampler {

struct PairWeights {
  std::unordered_map<std::uint64_t, numerics::PairWeight> pairs;

  static std::uint64_t key(int a, int b) {
    const auto low = static_cast<std::uint32_t>(a < b ? a : b);
    const auto high = static_cast<std::uint32_t>(a < b ? b : a);
    return (static_cast<std::uint64_t>(high) << 32) | low;
  }
  // The pair's statistics, all zero when it is empty.
  numerics::PairWeight get(std::uint64_t pair_key) const {
    const auto found = pairs.find(pair_key);
    return found == pairs.end() ? numerics::PairWeight{} : found->second;
  }
  // Adds to a pair's statistics; a pair left without edges is dropped.
  void add(std::uint64_t pair_key, const numerics::PairWeight& change) {
    numerics::PairWeight& pair = pairs[pair_key];
    pair.m += change.m;
    pair.X += change.X;
    pair.Q += change.Q;
    if (pair.m <= 0) pairs.erase(pair_key);
  }
};

}  // namespace velt::sampler
