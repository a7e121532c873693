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

bool FlatCounter::same_totals(const FlatCounter& other) const {
  auto contained = [](const FlatCounter& a, const FlatCounter& b) {
    for (const CounterSlot& slot : a.slots_) {
      if (!slot.used || (slot.first == 0 && slot.second == 0)) continue;
      bool found = false;
      for (const CounterSlot& candidate : b.slots_) {
        if (candidate.used && candidate.key == slot.key) {
          found = candidate.first == slot.first && candidate.second == slot.second;
          break;
        }
      }
      if (!found) return false;
    }
    return true;
  };
  return contained(*this, other) && contained(other, *this);
}

}  // namespace velt::sampler
