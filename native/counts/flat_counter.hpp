// A small open-addressing map from a 64-bit key to two 64-bit totals, for the
// histograms behind the description-length terms. Node moves update it a few
// times per changed block pair, so it avoids the allocation of a node-based map.
// Entries are not erased one by one: a key whose totals fall to zero stays and is
// skipped by readers until the next rehash drops it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velt::sampler {

struct CounterSlot {
  std::int64_t key = 0;
  std::int64_t first = 0;   // how many items carry the key
  std::int64_t second = 0;  // a second total over those items (unused by some readers)
  bool used = false;
};

class FlatCounter {
 public:
  // Adds to the totals of `key`, creating it at zero.
  void add(std::int64_t key, std::int64_t first, std::int64_t second = 0) {
    CounterSlot& slot = find_or_insert(key);
    slot.first += first;
    slot.second += second;
  }

  // Every slot, used or not; readers skip unused ones and zero totals.
  const std::vector<CounterSlot>& slots() const { return slots_; }

 private:
  CounterSlot& find_or_insert(std::int64_t key) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    std::size_t mask = slots_.size() - 1;
    std::size_t i = hash(key) & mask;
    while (slots_[i].used) {
      if (slots_[i].key == key) return slots_[i];
      i = (i + 1) & mask;
    }
    slots_[i].used = true;
    slots_[i].key = key;
    ++used_;
    return slots_[i];
  }

  static std::size_t hash(std::int64_t key) {
    auto x = static_cast<std::uint64_t>(key);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x);
  }

  void grow();

  std::vector<CounterSlot> slots_;
  std::size_t used_ = 0;
};

}  // namespace velt::sampler
