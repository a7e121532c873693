/*
 * Doubles the counter's slot table, starting at 16, and reinserts the entries in use, leaving out
 * those whose two counts are both zero.
 */
#include "description_length/flat_counter.hpp"

#include <utility>

namespace velt::sampler {

void FlatCounter::grow() {
  std::vector<CounterSlot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, CounterSlot{});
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
