// The counts a single-node move changes, before and after, as a proposal scores
// them and as the move is made.
#pragma once

#include <cstdint>

namespace velt::sampler {

// One group's size, total e_g and diagonal count e_gg, before and after.
struct GroupCounts {
  int size = 0;
  int new_size = 0;
  std::int64_t total = 0;
  std::int64_t new_total = 0;
  std::int64_t diagonal = 0;
  std::int64_t new_diagonal = 0;
};

// A move of one node from group r (source) to group t (target, possibly new).
struct SingleMoveCounts {
  GroupCounts source;
  GroupCounts target;  // all zero before the move when it opens a group
  std::int64_t between = 0;  // e_rt
  std::int64_t new_between = 0;
  std::int64_t to_source = 0;  // the node's weight into r (its self-loop apart)
  std::int64_t to_target = 0;
  std::int64_t loop = 0;    // the node's self-loop entry
  std::int64_t degree = 0;  // the node's weighted degree, self-loop entry included
  bool new_group = false;
};

}  // namespace velt::sampler
