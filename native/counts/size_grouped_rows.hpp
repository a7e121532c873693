// Each group's non-empty pairs with the other groups, summed by the other
// group's size: per distinct size, how many pairs and their summed counts.
// When a node leaves r for t, the pairs of r and t whose count stays change
// only through the other group's size, so a proposal scores a row from its
// distinct sizes instead of walking every entry; moves keep the sums current.
// Held by group id (as BlockCounts' columns), so exchanging two labels moves
// nothing; one entry per distinct size, never more than the row's entries.
#pragma once

#include <cstdint>
#include <vector>

#include "counts/block_counts.hpp"

namespace velt::sampler {

struct SizeBucket {
  int size = 0;    // the other group's size
  int pairs = 0;   // non-empty pairs with groups of that size
  int counts = 0;  // their summed counts (a row's counts sum below 2^31)
  bool operator==(const SizeBucket& other) const {
    return size == other.size && pairs == other.pairs && counts == other.counts;
  }
};

class SizeGroupedRows {
 public:
  // Kept current only while kept() (formed by rebuild, dropped by drop): each
  // made move shifts the pairs of its two rows to their new sizes, which costs
  // as many searches as a proposal's row walk reads entries. When many
  // proposals are accepted the walk is cheaper, so the audit chooses between
  // the two from the share of proposals made since the last choice.
  bool kept() const { return kept_; }
  void drop();
  void note_proposal() { ++proposals_; }
  void note_move() { ++moves_; }
  // At the audit: keeps (and forms afresh) or drops the sums.
  void choose(const BlockCounts& counts, const std::vector<int>& node_counts);
  // Sorted by size; the group's own diagonal pair is left out.
  const std::vector<SizeBucket>& row(int id) const {
    const auto index = static_cast<std::size_t>(id);
    return index < rows_.size() ? rows_[index] : empty_;
  }
  // Formed afresh from the counts and sizes, and kept from then on.
  void rebuild(const BlockCounts& counts, const std::vector<int>& node_counts);
  // Around a change of the rows, columns and sizes of the groups under
  // `labels` (and of no other pair): take_out on the state before it forgets
  // them, put_back on the state after it (under their labels then) adds them
  // again. A label beyond the table (a group not yet opened) is skipped.
  void take_out(const BlockCounts& counts, const std::vector<int>& node_counts,
                const std::vector<int>& labels);
  void put_back(const BlockCounts& counts, const std::vector<int>& node_counts,
                const std::vector<int>& labels);
  // One pair of group `id` moves from (size, count) to (new_size, new_count);
  // a count of 0 is no pair. A node's move shifts most pairs of its two groups
  // to the next size with their count, which finds one place, not two.
  void move_pair(int id, int size, int count, int new_size, int new_count);
  void add_pair(int id, int size, int count) { add(id, size, 1, count); }
  void remove_pair(int id, int size, int count) { add(id, size, -1, -count); }
  // The same sums, whatever the ids under which they are held.
  bool same_as(const SizeGroupedRows& other, const BlockCounts& counts, int num_groups) const;

 private:
  void add(int id, int size, int pairs, int counts);
  bool kept_ = false;
  std::int64_t proposals_ = 0;
  std::int64_t moves_ = 0;
  std::vector<std::vector<SizeBucket>> rows_;  // by id
  std::vector<int> ids_;                       // scratch: the ids of `labels`
  static const std::vector<SizeBucket> empty_;
};

}  // namespace velt::sampler
