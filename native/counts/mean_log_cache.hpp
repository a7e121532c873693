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

  // Sizes n below this have plain rows; larger ones are hashed.
  static constexpr int dense_limit() { return kDenseSizes; }

  // For loops over a list of sizes with one n, such as the size histogram's:
  // a row by position in the list, read in order rather than at scattered z.
  // Each position remembers the z it was formed for, so a list whose positions
  // change hands just forms the value again. Only for n below dense_limit().
  struct ListedValue {
    int z = -1;
    double value = 0.0;
  };
  std::vector<ListedValue>& listed_row(int n) { return row_of(listed_, n); }
  double from_listed(std::vector<ListedValue>& row, std::size_t position, int n, int z) {
    if (position >= row.size()) row.resize(std::max<std::size_t>(position + 1, 2 * row.size()));
    ListedValue& listed = row[position];
    if (listed.z != z) {
      listed.z = z;
      listed.value = std::log(n * density_ * z + concentration_);
    }
    return listed.value;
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
  // The row of n below kDenseSizes, by z.
  std::vector<double>& dense_row(int n) { return row_of(dense_, n); }

  // A row of values for one n, emptied when the parameters it was formed with
  // have changed.
  template <typename Value>
  struct MemoRow {
    std::uint64_t generation = 0;
    std::vector<Value> values;
  };
  // Row n of `rows` (n below kDenseSizes), current for this generation.
  template <typename Value>
  std::vector<Value>& row_of(std::vector<MemoRow<Value>>& rows, int n) {
    if (rows.empty()) rows.resize(kDenseSizes);
    MemoRow<Value>& row = rows[static_cast<std::size_t>(n)];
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
  std::vector<MemoRow<double>> dense_;  // by z; NaN where not yet computed
  std::vector<MemoRow<ListedValue>> listed_;  // by position in the caller's list
  double density_ = std::nan("");
  double concentration_ = std::nan("");
  std::uint64_t generation_ = 1;
};

}  // namespace velt::sampler
