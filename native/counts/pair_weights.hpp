// The weight statistics (edge count, sum and sum of squares of the kernel
// values) of every non-empty pair of groups, keyed by the block counts' group
// ids: ids survive the label exchanges of closing groups, so the table never
// renames a pair. An empty pair has no entry.
//
// Each entry also keeps the pair's kernel term, computed by whoever set the
// statistics: a node move reads the terms of the pairs it changes instead of
// recomputing them. The table is open addressing with linear probing (every
// node move looks up and sets a few pairs; a node-based map allocated on each
// new pair), and erases by shifting later entries back, so no tombstones pile up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "numerics/weight_kernels.hpp"

namespace velt::sampler {

struct PairWeightEntry {
  std::uint64_t key = 0;
  numerics::PairWeight stats;
  double term = 0.0;  // the kernel term of `stats`
};

class PairWeights {
 public:
  static std::uint64_t key(int a, int b) {
    const auto low = static_cast<std::uint32_t>(a < b ? a : b);
    const auto high = static_cast<std::uint32_t>(a < b ? b : a);
    return (static_cast<std::uint64_t>(high) << 32) | low;
  }

  // The pair's entry, or null when it is empty.
  const PairWeightEntry* find(std::uint64_t pair_key) const {
    if (used_ == 0) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(pair_key, mask);; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (!slot.used) return nullptr;
      if (slot.entry.key == pair_key) return &slot.entry;
    }
  }
  // The pair's statistics, all zero when it is empty.
  numerics::PairWeight get(std::uint64_t pair_key) const {
    const PairWeightEntry* entry = find(pair_key);
    return entry == nullptr ? numerics::PairWeight{} : entry->stats;
  }
  // The pair's kernel term, 0 when it is empty.
  double term(std::uint64_t pair_key) const {
    const PairWeightEntry* entry = find(pair_key);
    return entry == nullptr ? 0.0 : entry->term;
  }

  // Sets a pair's statistics and their term; a pair without edges is dropped.
  void set(std::uint64_t pair_key, const numerics::PairWeight& stats, double term);
  // Adds to a pair's statistics, creating it at zero, and leaves its term at 0:
  // for recounts, which set the terms once every edge is in (set_terms).
  void add(std::uint64_t pair_key, const numerics::PairWeight& change);
  // Every entry, in slot order: a fixed order for a given history of the table.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (const Slot& slot : slots_) {
      if (slot.used) visit(slot.entry);
    }
  }
  // Lets `assign` set each entry's term from its statistics.
  template <typename Assign>
  void set_terms(Assign&& assign) {
    for (Slot& slot : slots_) {
      if (slot.used) slot.entry.term = assign(slot.entry.stats);
    }
  }
  std::size_t size() const { return used_; }
  // Empties the table, keeping storage for as many entries as it held.
  void clear();

 private:
  struct Slot {
    PairWeightEntry entry;
    bool used = false;
  };

  static std::size_t home(std::uint64_t pair_key, std::size_t mask) {
    std::uint64_t x = pair_key;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x) & mask;
  }
  // The slot of `pair_key`, or of the empty slot where it would go.
  std::size_t slot_of(std::uint64_t pair_key) const;
  void erase_at(std::size_t i);
  void grow();

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace velt::sampler
