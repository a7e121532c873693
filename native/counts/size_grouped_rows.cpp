/*
 * Maintains, for each group id, a list of buckets that sums the group's off-diagonal pairs by the
 * other group's size. Single changes go through add or the short path of move_pair, and both keep
 * the sizes ascending and erase a bucket with its last pair. For wider changes take_out runs on
 * the old state and put_back on the new one; rebuild empties the rows and puts every label back.
 * choose weighs the tallies of proposals and moves to decide whether the table is held at all.
 */
#include "counts/size_grouped_rows.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace velt::sampler {

const std::vector<SizeBucket> SizeGroupedRows::empty_;

// Negative `pairs` are only for a pair the row already holds: a missing size gets a bucket made
// from the arguments as they are.
void SizeGroupedRows::add(int id, int size, int pairs, int counts) {
  const auto index = static_cast<std::size_t>(id);
  if (index >= rows_.size()) rows_.resize(index + 1);
  std::vector<SizeBucket>& row = rows_[index];
  const auto it = std::lower_bound(row.begin(), row.end(), size,
                                   [](const SizeBucket& b, int z) { return b.size < z; });
  if (it == row.end() || it->size != size) {
    row.insert(it, SizeBucket{size, pairs, counts});
    return;
  }
  it->pairs += pairs;
  it->counts += counts;
  if (it->pairs == 0) row.erase(it);
}

// The short path needs an unchanged non-zero count and sizes one apart. It reads the bucket of
// `size` unchecked, so the pair must be in the row.
void SizeGroupedRows::move_pair(int id, int size, int count, int new_size, int new_count) {
  if (count != new_count || (new_size != size - 1 && new_size != size + 1) || count == 0) {
    if (count > 0) remove_pair(id, size, count);
    if (new_count > 0) add_pair(id, new_size, new_count);
    return;
  }
  std::vector<SizeBucket>& row = rows_[static_cast<std::size_t>(id)];
  const auto it = std::lower_bound(row.begin(), row.end(), size,
                                   [](const SizeBucket& b, int z) { return b.size < z; });
  // The neighbouring size, if the row has it, sits right next to `size`.
  const bool down = new_size < size;
  // At the front of the row a step down has no neighbour, so `next` stays on `it` and the test
  // below rejects it.
  const auto next = down ? it - (it == row.begin() ? 0 : 1) : it + 1;
  const bool has_next = next != it && next != row.end() && next->size == new_size;
  if (it->pairs == 1) {
    // With sizes 3, 7, 9 and one pair at 7, a move to 8 leaves 3, 8, 9, still sorted.
    if (!has_next) {
      it->size = new_size;  // nothing lies between the two sizes
      return;
    }
    next->pairs += 1;
    next->counts += count;
    // Comes after the update of `next`, because erasing invalidates iterators behind `it`.
    row.erase(it);
    return;
  }
  it->pairs -= 1;
  it->counts -= count;
  if (has_next) {
    next->pairs += 1;
    next->counts += count;
  } else {
    row.insert(down ? it : it + 1, SizeBucket{new_size, 1, count});
  }
}

namespace {
// The choice needs this many proposals since the last one; until then the
// sums stay as they are.
constexpr std::int64_t kChoiceProposals = 512;
// Kept while at most this share of proposals is made: a made move costs about
// twenty proposals' row walks in searches of other rows' sums.
constexpr double kKeptMoveShare = 0.03;
}  // namespace

void SizeGroupedRows::drop() {
  kept_ = false;
  // Swapping with a temporary releases the storage, which clear() would hold on to.
  std::vector<std::vector<SizeBucket>>().swap(rows_);
}

void SizeGroupedRows::choose(const BlockCounts& counts, const std::vector<int>& node_counts) {
  bool keep = kept_;
  if (proposals_ >= kChoiceProposals) {
    // At 512 proposals the limit is 15.36 moves, so 15 keep the sums and 16 drop them.
    keep = static_cast<double>(moves_) <= kKeptMoveShare * static_cast<double>(proposals_);
    proposals_ = 0;
    moves_ = 0;
  }
  if (keep) {
    rebuild(counts, node_counts);
  } else if (kept_) {
    drop();
  }
}

void SizeGroupedRows::rebuild(const BlockCounts& counts, const std::vector<int>& node_counts) {
  kept_ = true;
  for (std::vector<SizeBucket>& row : rows_) row.clear();
  std::vector<int> labels(counts.rows.size());
  for (std::size_t g = 0; g < labels.size(); ++g) labels[g] = static_cast<int>(g);
  put_back(counts, node_counts, labels);
}

// Labels must be distinct, since a repeated one would subtract its pairs from the neighbours
// twice.
void SizeGroupedRows::take_out(const BlockCounts& counts, const std::vector<int>& node_counts,
                               const std::vector<int>& labels) {
  ids_.clear();
  for (int g : labels) {
    if (static_cast<std::size_t>(g) < counts.rows.size()) ids_.push_back(counts.id_of(g));
  }
  const auto listed = [this](int id) {
    return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
  };
  for (int g : labels) {
    if (static_cast<std::size_t>(g) >= counts.rows.size()) continue;
    const int own = counts.id_of(g);
    const int n_g = node_counts[static_cast<std::size_t>(g)];
    for (const BlockEntry& e : counts.rows[static_cast<std::size_t>(g)]) {
      // A listed neighbour's row is cleared whole below, so only rows outside the list need the
      // subtraction.
      if (e.group == own || listed(e.group)) continue;
      add(e.group, n_g, -1, -e.count);
    }
  }
  for (int id : ids_) {
    if (static_cast<std::size_t>(id) < rows_.size()) rows_[static_cast<std::size_t>(id)].clear();
  }
}

void SizeGroupedRows::put_back(const BlockCounts& counts, const std::vector<int>& node_counts,
                               const std::vector<int>& labels) {
  ids_.clear();
  for (int g : labels) {
    if (static_cast<std::size_t>(g) < counts.rows.size()) ids_.push_back(counts.id_of(g));
  }
  // A whole table at once is listed by a flag per id rather than searched.
  const bool all = labels.size() == counts.rows.size() && labels.size() > 8;
  const auto listed = [this, all](int id) {
    return all || std::find(ids_.begin(), ids_.end(), id) != ids_.end();
  };
  const BlockCounts::EntryLabels label_of = counts.entry_labels();
  for (int g : labels) {
    if (static_cast<std::size_t>(g) >= counts.rows.size()) continue;
    const int own = counts.id_of(g);
    const int n_g = node_counts[static_cast<std::size_t>(g)];
    for (const BlockEntry& e : counts.rows[static_cast<std::size_t>(g)]) {
      if (e.group == own) continue;
      // Entries name groups by id while node_counts goes by label, hence the translation.
      add(own, node_counts[static_cast<std::size_t>(label_of(e.group))], 1, e.count);
      // A listed neighbour adds its side of the pair on its own turn; doing it here too would
      // count it double.
      if (!listed(e.group)) add(e.group, n_g, 1, e.count);
    }
  }
}

// An id beyond either table reads as an empty row, so tables of different lengths can still match.
bool SizeGroupedRows::same_as(const SizeGroupedRows& other, const BlockCounts& counts,
                              int num_groups) const {
  for (int g = 0; g < num_groups; ++g) {
    const int id = counts.id_of(g);
    if (row(id) != other.row(id)) return false;
  }
  return true;
}

}  // namespace velt::sampler
