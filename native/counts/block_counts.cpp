#include "counts/block_counts.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace velt::sampler {
namespace {

// A search of `count` entries from `first` for the first whose group is not
// below s, one halving at a time, so that several searches can advance side by
// side. Halving with a conditional move instead of a branch: which half holds s
// is a coin flip that a branch predictor cannot learn, and every proposal
// searches several rows.
struct RowSearch {
  const BlockEntry* first = nullptr;
  const BlockEntry* base = nullptr;
  std::size_t left = 0;

  RowSearch() = default;
  RowSearch(const BlockEntry* first, std::size_t count)
      : first(first), base(first), left(count) {}
  explicit RowSearch(const BlockRow& row) : RowSearch(row.data(), row.size()) {}
  // One halving; false once the search has ended.
  bool halve(int s) {
    if (left <= 1) return false;
    const std::size_t half = left / 2;
    base = base[half].group < s ? base + half : base;
    left -= half;
    return true;
  }
  // The position found from `first`, once halve has returned false.
  std::size_t position(int s) const {
    if (left == 0) return 0;
    return static_cast<std::size_t>(base - first) + (base->group < s ? 1 : 0);
  }
};

// Rows shorter than this are halved from the start.
constexpr std::size_t kInterpolateFrom = 32;
// The first step away from a long row's interpolated guess; later steps double.
constexpr std::size_t kFirstStep = 8;

// The position of the first of `count` entries from `first` whose group is not
// below s.
std::size_t lower_bound_in(const BlockEntry* first, std::size_t count, int s) {
  RowSearch search(first, count);
  while (search.halve(s)) {
  }
  return search.position(s);
}

// The position of the first entry whose group is not below s.
std::size_t slot_index(const BlockRow& row, int s) {
  const std::size_t size = row.size();
  const BlockEntry* const data = row.data();
  if (size < kInterpolateFrom) return lower_bound_in(data, size, s);
  // A long row is searched from where s would sit if its ids were spread
  // evenly between the first and the last: a row's ids are a sample of every
  // group's, so the guess lands a few entries away. Halving the whole row
  // would read about ten places of it, each a miss of its own.
  const int first = data[0].group;
  const int last = data[size - 1].group;
  if (s <= first) return 0;
  if (s > last) return size;
  std::size_t lower = static_cast<std::size_t>((static_cast<std::int64_t>(s) - first) *
                                               static_cast<std::int64_t>(size - 1) /
                                               (static_cast<std::int64_t>(last) - first));
  // Steps double away from the guess until they bracket s:
  // data[lower].group < s <= data[upper].group. The answer is in (0, size - 1].
  std::size_t upper = 0;
  std::size_t step = kFirstStep;
  if (data[lower].group < s) {
    upper = lower + step;
    while (upper < size - 1 && data[upper].group < s) {
      lower = upper;
      step *= 2;
      upper = lower + step;
    }
    upper = std::min(upper, size - 1);
  } else {
    upper = lower;
    while (true) {
      if (upper <= step) {
        lower = 0;
        break;
      }
      lower = upper - step;
      if (data[lower].group < s) break;
      upper = lower;
      step *= 2;
    }
  }
  return lower + 1 + lower_bound_in(data + lower + 1, upper - lower, s);
}

// shift's change at the row's position for s, found beforehand.
void shift_at(BlockRow& row, std::size_t position, int s, double weight) {
  const auto it = row.begin() + static_cast<std::ptrdiff_t>(position);
  if (it != row.end() && it->group == s) {
    it->count = static_cast<int>(it->count + weight);
    if (it->count == 0) row.erase(it);
    return;
  }
  const int count = static_cast<int>(0 + weight);
  if (count != 0) row.insert(it, BlockEntry{s, count});
}

BlockRow::const_iterator find_slot(const BlockRow& row, int s) {
  return row.begin() + static_cast<std::ptrdiff_t>(slot_index(row, s));
}

}  // namespace

int BlockCounts::get(int r, int label) const {
  const BlockRow& row = rows[r];
  const int s = id_of(label);
  const auto it = find_slot(row, s);
  return it != row.end() && it->group == s ? it->count : 0;
}

void BlockCounts::shift(int r, int label, double weight) {
  BlockRow& row = rows[r];
  const int s = id_of(label);
  shift_at(row, slot_index(row, s), s, weight);
}

void BlockCounts::move_column_weight(const std::vector<ColumnMove>& moves, int from, int to) {
  const int ids[2] = {id_of(from), id_of(to)};
  // Searches in flight at once: two per row, a few rows' worth.
  constexpr std::size_t kRows = 16;
  RowSearch searches[2 * kRows];
  for (std::size_t first = 0; first < moves.size(); first += kRows) {
    const std::size_t count = std::min(kRows, moves.size() - first);
    for (std::size_t k = 0; k < 2 * count; ++k) {
      searches[k] = RowSearch(rows[static_cast<std::size_t>(moves[first + k / 2].row)]);
    }
    // One halving of every search per round.
    for (bool halving = true; halving;) {
      halving = false;
      for (std::size_t k = 0; k < 2 * count; ++k) halving |= searches[k].halve(ids[k & 1]);
    }
    for (std::size_t m = 0; m < count; ++m) {
      BlockRow& row = rows[static_cast<std::size_t>(moves[first + m].row)];
      const double weight = moves[first + m].weight;
      const std::size_t at[2] = {searches[2 * m].position(ids[0]),
                                 searches[2 * m + 1].position(ids[1])};
      // The later position first, so that an insertion or erasure there does
      // not move the other; at one position (two absent ids) the larger id first.
      const bool to_first = at[1] > at[0] || (at[1] == at[0] && ids[1] > ids[0]);
      if (to_first) shift_at(row, at[1], ids[1], weight);
      shift_at(row, at[0], ids[0], -weight);
      if (!to_first) shift_at(row, at[1], ids[1], weight);
    }
  }
}

void BlockCounts::add_row() {
  rows.emplace_back();
  if (id_of_label.empty()) return;  // ids are labels: the new id is the new label
  int id = 0;
  if (!free_ids.empty()) {
    id = free_ids.back();
    free_ids.pop_back();
  } else {
    id = static_cast<int>(label_of_id.size());
    label_of_id.push_back(-1);
  }
  id_of_label.push_back(id);
  label_of_id[static_cast<std::size_t>(id)] = static_cast<int>(rows.size()) - 1;
}

void BlockCounts::remove_last_row() {
  rows.pop_back();
  if (id_of_label.empty()) return;
  const int id = id_of_label.back();
  id_of_label.pop_back();
  label_of_id[static_cast<std::size_t>(id)] = -1;
  free_ids.push_back(id);
}

void BlockCounts::swap_labels(int a, int b) {
  if (a == b) return;
  if (id_of_label.empty()) {
    id_of_label.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) id_of_label[i] = static_cast<int>(i);
    label_of_id = id_of_label;
  }
  std::swap(rows[a], rows[b]);
  std::swap(id_of_label[a], id_of_label[b]);
  label_of_id[static_cast<std::size_t>(id_of_label[a])] = a;
  label_of_id[static_cast<std::size_t>(id_of_label[b])] = b;
}

void BlockCounts::make_labelled() {
  if (id_of_label.empty()) return;
  for (BlockRow& row : rows) {
    for (BlockEntry& e : row) e.group = label_of(e.group);
    std::sort(row.begin(), row.end(),
              [](const BlockEntry& x, const BlockEntry& y) { return x.group < y.group; });
  }
  id_of_label.clear();
  label_of_id.clear();
  free_ids.clear();
}

BlockCounts BlockCounts::labelled() const {
  BlockCounts copy = *this;
  copy.make_labelled();
  return copy;
}

bool BlockCounts::operator==(const BlockCounts& other) const {
  if (id_of_label.empty() && other.id_of_label.empty()) return rows == other.rows;
  return labelled().rows == other.labelled().rows;
}

std::vector<std::vector<int>> BlockCounts::dense(int num_groups) const {
  std::vector<std::vector<int>> matrix(static_cast<std::size_t>(num_groups),
                                       std::vector<int>(static_cast<std::size_t>(num_groups), 0));
  for (std::size_t r = 0; r < rows.size() && r < matrix.size(); ++r) {
    for (const BlockEntry& e : rows[r]) {
      const int s = label_of(e.group);
      if (s >= 0 && s < num_groups) matrix[r][s] = e.count;
    }
  }
  return matrix;
}

BlockCounts BlockCounts::from_dense(const std::vector<std::vector<int>>& matrix) {
  BlockCounts counts;
  counts.rows.resize(matrix.size());
  for (std::size_t r = 0; r < matrix.size(); ++r) {
    for (std::size_t s = 0; s < matrix[r].size(); ++s) {
      if (matrix[r][s] != 0) counts.rows[r].push_back(BlockEntry{static_cast<int>(s), matrix[r][s]});
    }
  }
  return counts;
}

}  // namespace velt::sampler
