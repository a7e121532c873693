// A partition's groups as contiguous slices of one array of node indices, and
// the distinct partitions of a list of samples: what the consensus and the
// sparse and group-wise coincidence queries walk instead of node pairs.
#pragma once

#include <cstddef>
#include <vector>

#include "results/sample_state.hpp"

namespace velt::results {

struct PartitionGroups {
  std::vector<int> label;    // node -> group, numbered 0, 1, ... by first appearance
  std::vector<int> members;  // node indices grouped by label, ascending within a group
  std::vector<int> slot;     // node -> its position in members
  std::vector<int> start;    // label -> first position in members; start[B] = n

  int num_groups() const { return static_cast<int>(start.size()) - 1; }
};

// Any int labels (negative, sparse); two partitions that differ only by their
// label names give equal `label` vectors.
std::vector<int> first_appearance_labels(const std::vector<int>& partition);
// From labels numbered 0 ... B - 1 (as first_appearance_labels gives them).
PartitionGroups groups_of_labels(std::vector<int> label);
PartitionGroups partition_groups(const std::vector<int>& partition);

// The samples' partitions up to label names: `first[d]` is the index of the
// first sample with the d-th distinct partition (ascending), `count[d]` how
// many samples have it, `labels[d]` its first_appearance_labels.
// Throws std::invalid_argument when a partition does not have n entries.
struct DistinctPartitions {
  std::vector<std::size_t> first;
  std::vector<long long> count;
  std::vector<std::vector<int>> labels;
};

DistinctPartitions distinct_partitions(const std::vector<fitting::SampleState>& samples,
                                       std::size_t n);

}  // namespace velt::results
