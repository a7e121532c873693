#include "counts/pair_weights.hpp"

#include <utility>

namespace velt::sampler {

std::size_t PairWeights::slot_of(std::uint64_t pair_key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(pair_key, mask);
  while (slots_[i].used && slots_[i].entry.key != pair_key) i = (i + 1) & mask;
  return i;
}

void PairWeights::set(std::uint64_t pair_key, const numerics::PairWeight& stats, double term) {
  if (stats.m <= 0) {
    if (used_ == 0) return;
    const std::size_t i = slot_of(pair_key);
    if (slots_[i].used) erase_at(i);
    return;
  }
  // At most half full, so probes stay short.
  if ((used_ + 1) * 2 > slots_.size()) grow();
  Slot& slot = slots_[slot_of(pair_key)];
  if (!slot.used) {
    slot.used = true;
    slot.entry.key = pair_key;
    ++used_;
  }
  slot.entry.stats = stats;
  slot.entry.term = term;
}

void PairWeights::add(std::uint64_t pair_key, const numerics::PairWeight& change) {
  if ((used_ + 1) * 2 > slots_.size()) grow();
  Slot& slot = slots_[slot_of(pair_key)];
  if (!slot.used) {
    slot = Slot{};
    slot.used = true;
    slot.entry.key = pair_key;
    ++used_;
  }
  numerics::PairWeight& stats = slot.entry.stats;
  stats.m += change.m;
  stats.X += change.X;
  stats.Q += change.Q;
}

void PairWeights::clear() {
  // Sized for as many entries as it held: a table left large by a partition of
  // many groups would otherwise cost every later clear its whole length.
  std::size_t size = 16;
  while (size < 2 * (used_ + 1)) size *= 2;
  if (size < slots_.size()) {
    slots_.assign(size, Slot{});
  } else {
    for (Slot& slot : slots_) slot = Slot{};
  }
  used_ = 0;
}

void PairWeights::erase_at(std::size_t i) {
  // Backward shift: an entry further along the probe run moves into the hole
  // unless its home lies cyclically after the hole, where a lookup would not
  // pass the hole to reach it.
  const std::size_t mask = slots_.size() - 1;
  std::size_t j = i;
  for (;;) {
    j = (j + 1) & mask;
    if (!slots_[j].used) break;
    const std::size_t k = home(slots_[j].entry.key, mask);
    const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
    if (!stays) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = Slot{};
  --used_;
}

void PairWeights::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
  used_ = 0;
  for (const Slot& slot : old) {
    if (!slot.used) continue;
    Slot& fresh = slots_[slot_of(slot.entry.key)];
    fresh = slot;
    ++used_;
  }
}

}  // namespace velt::sampler
