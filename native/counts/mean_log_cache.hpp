// ln(n * density * z + concentration) for pairs of group sizes (n, z), memoised.
// A single-node proposal needs it for both changed groups, before and after the
// move, against every distinct group size; the same few sizes recur proposal
// after proposal, while the density and concentration change only when a
// parameter move is accepted. A direct-mapped table: a collision just
// recomputes, and a change of parameters invalidates everything at once by
// advancing the generation.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velt::sampler {

class MeanLogCache {
 public:
  // Keeps the entries when the parameters are unchanged.
  void use(double density, double concentration) {
    if (slots_.empty()) slots_.resize(kSlots);
    if (density == density_ && concentration == concentration_) return;
    density_ = density;
    concentration_ = concentration;
    ++generation_;
  }

  // Changes whenever the memoised values do.
  std::uint64_t generation() const { return generation_; }

  // For loops over many z with one n: the row of n, found once, then read by
  // from_row exactly as get reads it. Only for n below dense_limit().
  static constexpr int dense_limit() { return kDenseSizes; }
  std::vector<double>& dense_row(int n) {
    if (dense_.empty()) dense_.resize(kDenseSizes);
    DenseRow& row = dense_[static_cast<std::size_t>(n)];
    if (row.generation != generation_) {
      row.values.clear();
      row.generation = generation_;
    }
    return row.values;
  }
  double from_row(std::vector<double>& row, int n, int z) {
    if (z < 0 || z >= kDenseSizes) return get(n, z);
    const auto index = static_cast<std::size_t>(z);
    if (index >= row.size()) {
      row.resize(std::max<std::size_t>(index + 1, 2 * row.size()), std::nan(""));
    }
    double& value = row[index];
    if (std::isnan(value)) value = std::log(n * density_ * z + concentration_);
    return value;
  }

  double get(int n, int z) {
    if (n >= 0 && n < kDenseSizes && z >= 0 && z < kDenseSizes) {
      // Small sizes, nearly all of them: a plain row per n, read in place.
      return from_row(dense_row(n), n, z);
    }
    const std::uint64_t key =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) << 32) |
        static_cast<std::uint32_t>(z);
    Slot& slot = slots_[static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> kShift)];
    if (slot.key != key || slot.generation != generation_) {
      slot.key = key;
      slot.generation = generation_;
      // The same products, in the same order, as the terms of a group's row.
      slot.value = std::log(n * density_ * z + concentration_);
    }
    return slot.value;
  }

 private:
  static constexpr int kBits = 16;
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  static constexpr int kShift = 64 - kBits;
  struct Slot {
    std::uint64_t key = ~std::uint64_t{0};
    std::uint64_t generation = 0;
    double value = 0.0;
  };
  std::vector<Slot> slots_;
  // Sizes below this get a row of their own, grown to the largest size read
  // with it. A million nodes in a thousand groups hold sizes near 1 000, which
  // must not fall to the hashed slots; and a graph of N nodes has at most
  // sqrt(2N) distinct sizes, so the rows stay within a few MiB in practice.
  static constexpr int kDenseSizes = 4096;
  struct DenseRow {
    std::uint64_t generation = 0;
    std::vector<double> values;  // by z; NaN where not yet computed
  };
  std::vector<DenseRow> dense_;
  double density_ = std::nan("");
  double concentration_ = std::nan("");
  std::uint64_t generation_ = 1;
};

}  // namespace velt::sampler
