/*
 * Turns arbitrary partition labels into a canonical numbering, and builds both the group slices
 * and the list of distinct partitions on top of it. Relabelling runs first in either path, because
 * the slices index arrays by label and the duplicate search compares label vectors directly. The
 * functions share no state; each result is returned by value.
 */
#include "results/partition_groups.hpp"

#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace velt::results {
namespace {

std::uint64_t hash_labels(const std::vector<int>& label) {
  std::uint64_t h = 1469598103934665603ull;
  // The hash depends on node order and only narrows the search; distinct_partitions still compares
  // whole vectors, so a collision cannot merge two partitions.
  for (int z : label) h = (h ^ static_cast<std::uint32_t>(z)) * 1099511628211ull;
  return h;
}

}  // namespace

// A vector lookup when the labels are small non-negative integers (as the
// sampler stores them), a hash otherwise.
std::vector<int> first_appearance_labels(const std::vector<int>& partition) {
  const std::size_t n = partition.size();
  std::vector<int> label(n);
  bool small = true;
  for (int z : partition) {
    // Labels below n let the lookup table have just n entries; one label outside that range sends
    // the whole partition to the hash map.
    if (z < 0 || static_cast<std::size_t>(z) >= n) {
      small = false;
      break;
    }
  }
  int next = 0;
  if (small) {
    std::vector<int> id(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
      int& slot = id[static_cast<std::size_t>(partition[i])];
      if (slot < 0) slot = next++;
      label[i] = slot;
    }
    return label;
  }
  std::unordered_map<int, int> id;
  for (std::size_t i = 0; i < n; ++i) {
    // try_emplace keeps an existing number, so getting `next` back means the label is new: {7, -2,
    // 7} becomes {0, 1, 0}.
    label[i] = id.try_emplace(partition[i], next).first->second;
    if (label[i] == next) ++next;
  }
  return label;
}

PartitionGroups partition_groups(const std::vector<int>& partition) {
  return groups_of_labels(first_appearance_labels(partition));
}

PartitionGroups groups_of_labels(std::vector<int> label) {
  const std::size_t n = label.size();
  PartitionGroups groups;
  groups.label = std::move(label);
  int num_groups = 0;
  for (int z : groups.label) num_groups = z + 1 > num_groups ? z + 1 : num_groups;
  // A counting sort keeps each group's nodes in ascending order.
  groups.start.assign(static_cast<std::size_t>(num_groups) + 1, 0);
  // Counts go one place up so the running sum yields starts: labels {0, 1, 0} give {0, 2, 1}, then
  // {0, 2, 3}. Empty input leaves start = {0}.
  for (int z : groups.label) ++groups.start[static_cast<std::size_t>(z) + 1];
  for (std::size_t g = 1; g < groups.start.size(); ++g) groups.start[g] += groups.start[g - 1];
  groups.members.resize(n);
  groups.slot.resize(n);
  // A copy of the starts serves as write cursors, leaving groups.start intact; the example's
  // members become {0, 2, 1}.
  std::vector<int> fill(groups.start.begin(), groups.start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const int position = fill[static_cast<std::size_t>(groups.label[i])]++;
    groups.members[static_cast<std::size_t>(position)] = static_cast<int>(i);
    groups.slot[i] = position;
  }
  return groups;
}

DistinctPartitions distinct_partitions(const std::vector<fitting::SampleState>& samples,
                                       std::size_t n) {
  DistinctPartitions out;
  // Hash -> the distinct partitions with that hash.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_hash;
  std::vector<std::vector<int>>& labels = out.labels;
  for (std::size_t t = 0; t < samples.size(); ++t) {
    if (samples[t].partition.size() != n) {
      throw std::invalid_argument("a sample's partition does not have num_nodes entries");
    }
    std::vector<int> label = first_appearance_labels(samples[t].partition);
    std::vector<std::size_t>& candidates = by_hash[hash_labels(label)];
    // One past the last distinct index means "not found", and is also the index a new partition
    // receives.
    std::size_t found = out.first.size();
    for (std::size_t d : candidates) {
      if (labels[d] == label) {
        found = d;
        break;
      }
    }
    if (found == out.first.size()) {
      candidates.push_back(found);
      labels.push_back(std::move(label));
      out.first.push_back(t);
      out.count.push_back(0);
    }
    ++out.count[found];
  }
  return out;
}

}  // namespace velt::results
