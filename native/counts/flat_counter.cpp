#include "counts/flat_counter.hpp"

#include <utility>

namespace velt::sampler {

void FlatCounter::grow() {
  // Sized by the keys still carrying totals, not by the table: node moves leave
  // a dead key behind with nearly every change, and a table that only ever
  // doubled would make every reader walk all the dead keys of a sweep. At most
  // a quarter full after the rehash, so rehashes stay O(1) per insertion.
  std::size_t live = 0;
  for (const CounterSlot& slot : slots_) {
    if (slot.used && (slot.first != 0 || slot.second != 0)) ++live;
  }
  std::size_t size = 16;
  while (size < 4 * (live + 1)) size *= 2;
  std::vector<CounterSlot> old = std::move(slots_);
  slots_.assign(size, CounterSlot{});
  used_ = 0;
  for (const CounterSlot& slot : old) {
    if (slot.used && (slot.first != 0 || slot.second != 0)) {
      CounterSlot& fresh = find_or_insert(slot.key);
      fresh.first = slot.first;
      fresh.second = slot.second;
    }
  }
}

}  // namespace velt::sampler
