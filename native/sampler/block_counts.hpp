// Block edge counts between groups, held sparsely: per group only the groups it
// shares a non-zero count with. With B groups most of the B x B pairs are empty
// once B approaches the number of nodes, so memory stays O(non-zero blocks).
#pragma once

#include <cstddef>
#include <vector>

namespace velt::sampler {

// One non-zero count of a row: the column group and the summed weight.
struct BlockEntry {
  int group = 0;
  int count = 0;
  bool operator==(const BlockEntry& other) const {
    return group == other.group && count == other.count;
  }
};

// Entries sorted by `group`, every `count` non-zero.
using BlockRow = std::vector<BlockEntry>;

// rows[r] holds the non-zero counts e_rs of group r. A plain value: samples keep
// the same structure, and readers may walk `rows` directly.
struct BlockCounts {
  std::vector<BlockRow> rows;

  bool operator==(const BlockCounts& other) const { return rows == other.rows; }
  bool empty() const { return rows.empty(); }
  std::size_t size() const { return rows.size(); }

  // e_rs, 0 when the pair has no entry.
  int get(int r, int s) const;
  // e_rs = int(e_rs + weight): the update is taken in double on the stored int
  // and truncated toward zero, so any whole-number weight is exact.
  void shift(int r, int s, double weight);
  // A new empty group at the end.
  void add_row() { rows.emplace_back(); }
  // Exchanges the labels a and b in rows and columns; the matrix is symmetric,
  // so only the rows that name a or b need their columns touched.
  void swap_labels(int a, int b);
  // The B x B matrix, for messages and callers that want it whole.
  std::vector<std::vector<int>> dense(int num_groups) const;
  // The sparse form of a square matrix.
  static BlockCounts from_dense(const std::vector<std::vector<int>>& matrix);
};

}  // namespace velt::sampler
