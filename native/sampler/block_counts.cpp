#include "sampler/block_counts.hpp"

#include <algorithm>
#include <utility>

namespace velt::sampler {
namespace {

BlockRow::iterator find_slot(BlockRow& row, int s) {
  return std::lower_bound(row.begin(), row.end(), s,
                          [](const BlockEntry& e, int group) { return e.group < group; });
}

BlockRow::const_iterator find_slot(const BlockRow& row, int s) {
  return std::lower_bound(row.begin(), row.end(), s,
                          [](const BlockEntry& e, int group) { return e.group < group; });
}

// Renames column `from` of one row to `to`, keeping the row sorted.
void rename_column(BlockRow& row, int from, int to) {
  auto it = find_slot(row, from);
  if (it == row.end() || it->group != from) return;
  const int count = it->count;
  row.erase(it);
  row.insert(find_slot(row, to), BlockEntry{to, count});
}

}  // namespace

int BlockCounts::get(int r, int s) const {
  const BlockRow& row = rows[r];
  const auto it = find_slot(row, s);
  return it != row.end() && it->group == s ? it->count : 0;
}

void BlockCounts::shift(int r, int s, double weight) {
  BlockRow& row = rows[r];
  auto it = find_slot(row, s);
  if (it != row.end() && it->group == s) {
    it->count = static_cast<int>(it->count + weight);
    if (it->count == 0) row.erase(it);
    return;
  }
  const int count = static_cast<int>(0 + weight);
  if (count != 0) row.insert(it, BlockEntry{s, count});
}

void BlockCounts::swap_labels(int a, int b) {
  if (a == b) return;
  std::swap(rows[a], rows[b]);
  // Rows that name a or b: by symmetry, the columns of the two swapped rows,
  // and the two rows themselves (their diagonal and their shared pair).
  std::vector<int> touched{a, b};
  for (const BlockEntry& e : rows[a]) touched.push_back(e.group);
  for (const BlockEntry& e : rows[b]) touched.push_back(e.group);
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  // Columns named a or b are exchanged in each such row; a, b (before the row
  // swap) may be among them, which is why the rows were swapped first.
  constexpr int kPlaceholder = -1;
  for (int s : touched) {
    BlockRow& row = rows[s];
    rename_column(row, a, kPlaceholder);
    rename_column(row, b, a);
    rename_column(row, kPlaceholder, b);
  }
}

std::vector<std::vector<int>> BlockCounts::dense(int num_groups) const {
  std::vector<std::vector<int>> matrix(static_cast<std::size_t>(num_groups),
                                       std::vector<int>(static_cast<std::size_t>(num_groups), 0));
  for (std::size_t r = 0; r < rows.size() && r < matrix.size(); ++r) {
    for (const BlockEntry& e : rows[r]) {
      if (e.group >= 0 && e.group < num_groups) matrix[r][e.group] = e.count;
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
