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
//
// Rows are found by label. Within a row, an entry's `group` is the column's id,
// which equals its label until two labels are exchanged: exchanging labels then
// swaps two rows and two ids, instead of renaming the two columns in every row
// that holds them (a sampler exchanges labels whenever a rejected merge leaves
// a group under another label, and the rows of large groups are long).
// `label_of` turns an entry's id into its label; `labelled` returns the form in
// which ids are labels, as samples keep it.
struct BlockCounts {
  std::vector<BlockRow> rows;
  // Both empty while every id is its label.
  std::vector<int> id_of_label;
  std::vector<int> label_of_id;  // -1 for an id no group holds
  std::vector<int> free_ids;

  // Equal when they hold the same counts under the same labels.
  bool operator==(const BlockCounts& other) const;
  bool empty() const { return rows.empty(); }
  std::size_t size() const { return rows.size(); }

  int id_of(int label) const {
    return id_of_label.empty() ? label : id_of_label[static_cast<std::size_t>(label)];
  }
  // The label of an entry's column; an id outside the table is returned as is.
  int label_of(int id) const {
    if (label_of_id.empty() || id < 0 || static_cast<std::size_t>(id) >= label_of_id.size()) {
      return id;
    }
    return label_of_id[static_cast<std::size_t>(id)];
  }

  // label_of for the entries of these rows, read in loops over long rows: every
  // entry's id is one a group holds, so the table needs no bounds check, and
  // whether ids are labels is decided once for the loop.
  struct EntryLabels {
    const int* table;  // nullptr while every id is its label
    int operator()(int id) const { return table == nullptr ? id : table[id]; }
  };
  EntryLabels entry_labels() const {
    return {label_of_id.empty() ? nullptr : label_of_id.data()};
  }

  // e_rs, 0 when the pair has no entry.
  int get(int r, int s) const;
  // e_rs = int(e_rs + weight): the update is taken in double on the stored int
  // and truncated toward zero, so any whole-number weight is exact.
  void shift(int r, int s, double weight);
  // One row's share of move_column_weight: `weight` leaves one column of the
  // row for another.
  struct ColumnMove {
    int row = 0;
    int weight = 0;
  };
  // For every move: e_{row,from} -= weight and e_{row,to} += weight, as
  // shift(row, from, -weight) and shift(row, to, weight) leave them (labels
  // from != to, rows distinct). The rows' searches run side by side, so that
  // their loads overlap instead of waiting in turn: a moved node's neighbouring
  // groups are spread over the table, and their rows are mostly not in cache.
  void move_column_weight(const std::vector<ColumnMove>& moves, int from, int to);
  // A new empty group at the end.
  void add_row();
  // Drops the last group, whose column must be empty in every row.
  void remove_last_row();
  // Exchanges the labels a and b.
  void swap_labels(int a, int b);
  // Rewrites every entry's id as its label (rows sorted by label again).
  void make_labelled();
  BlockCounts labelled() const;
  // The B x B matrix, for messages and callers that want it whole.
  std::vector<std::vector<int>> dense(int num_groups) const;
  // The sparse form of a square matrix.
  static BlockCounts from_dense(const std::vector<std::vector<int>>& matrix);
};

}  // namespace velt::sampler
