/*
 * Computes how often nodes share a group across the samples, as sparse rows or as means over
 * blocks of nodes. Both forms first reduce the samples to distinct partitions with their counts,
 * so a repeated partition is walked once and weighted. The rows are built node by node, the block
 * sums group by group. Each keeps a counter array and a list of the entries it touched, and must
 * zero those before the next step; this way clearing costs only what was met.
 */
#include "results/coincidence.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "results/partition_groups.hpp"

namespace velt::results {
namespace {

// A negative number becomes 0 here; cast directly, it would wrap to a huge size.
std::size_t node_count(int num_nodes) {
  return num_nodes > 0 ? static_cast<std::size_t>(num_nodes) : 0;
}

}  // namespace

SparseCoincidence coincidence_rows(const FitResult& result) {
  const std::size_t n = node_count(result.num_nodes);
  SparseCoincidence out;
  out.indptr.assign(n + 1, 0);
  if (result.samples.empty()) return out;
  DistinctPartitions distinct = distinct_partitions(result.samples, n);
  std::vector<PartitionGroups> groups;
  groups.reserve(distinct.labels.size());
  for (std::vector<int>& label : distinct.labels) {
    groups.push_back(groups_of_labels(std::move(label)));
  }
  distinct.labels.clear();

  // The dense matrix adds w once per sharing sample, in sample order: its
  // entry for a pair that c samples share is value[c], summed the same way.
  const std::size_t count = result.samples.size();
  const double w = 1.0 / static_cast<double>(count);
  std::vector<double> value(count + 1, 0.0);
  // With 10 samples value[10] is 0.9999999999999999, whereas 10 * w is 1, so a product would break
  // the bitwise match.
  for (std::size_t c = 1; c <= count; ++c) value[c] = value[c - 1] + w;

  std::vector<long long> shared(n, 0);
  std::vector<int> touched;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t d = 0; d < groups.size(); ++d) {
      const PartitionGroups& g = groups[d];
      const auto label = static_cast<std::size_t>(g.label[i]);
      // The group includes i itself, so every row holds its diagonal entry, with the value for all
      // samples.
      for (int k = g.start[label]; k < g.start[label + 1]; ++k) {
        const auto j = static_cast<std::size_t>(g.members[static_cast<std::size_t>(k)]);
        // Must come before the addition: a zero counter marks the first meeting, so j is listed
        // once however many partitions share it.
        if (shared[j] == 0) touched.push_back(static_cast<int>(j));
        shared[j] += distinct.count[d];
      }
    }
    // Nodes were listed in the order the partitions met them; sorting gives the ascending columns
    // that the row format promises.
    std::sort(touched.begin(), touched.end());
    for (int j : touched) {
      out.indices.push_back(j);
      out.values.push_back(value[static_cast<std::size_t>(shared[static_cast<std::size_t>(j)])]);
      shared[static_cast<std::size_t>(j)] = 0;
    }
    touched.clear();
    out.indptr[i + 1] = static_cast<long long>(out.indices.size());
  }
  return out;
}

std::vector<double> coincidence_between_groups(const FitResult& result,
                                               const std::vector<int>& groups, int num_groups) {
  const std::size_t n = node_count(result.num_nodes);
  if (groups.size() != n) {
    throw std::invalid_argument("groups must have one entry per node");
  }
  if (num_groups < 0) throw std::invalid_argument("num_groups must be non-negative");
  const auto k = static_cast<std::size_t>(num_groups);
  // Tests k * k against the limit by division, since the product itself could wrap around.
  if (k != 0 && k > std::vector<double>().max_size() / k) {
    throw std::length_error("coincidence_between_groups: too many groups");
  }
  std::vector<long long> size(k, 0);
  for (int a : groups) {
    if (a < 0 || a >= num_groups) {
      throw std::invalid_argument("groups must be numbered 0 ... num_groups - 1");
    }
    ++size[static_cast<std::size_t>(a)];
  }
  for (long long s : size) {
    // An empty group would make the final division 0 / 0.
    if (s == 0) throw std::invalid_argument("every group 0 ... num_groups - 1 must have a node");
  }
  std::vector<double> block(k * k, 0.0);
  if (result.samples.empty()) {
    std::fill(block.begin(), block.end(), std::numeric_limits<double>::quiet_NaN());
    return block;
  }
  // Block (A, B) sums, over samples and their groups b, |A and b| x |B and b|:
  // whole numbers at most samples x num_nodes^2, exact in doubles below 2^53.
  const DistinctPartitions distinct = distinct_partitions(result.samples, n);
  std::vector<long long> meeting(k, 0);
  std::vector<int> met;
  for (std::size_t d = 0; d < distinct.labels.size(); ++d) {
    const PartitionGroups sample = groups_of_labels(distinct.labels[d]);
    const auto weight = static_cast<double>(distinct.count[d]);
    for (int b = 0; b < sample.num_groups(); ++b) {
      for (int s = sample.start[static_cast<std::size_t>(b)];
           s < sample.start[static_cast<std::size_t>(b) + 1]; ++s) {
        const auto a = static_cast<std::size_t>(
            groups[static_cast<std::size_t>(sample.members[static_cast<std::size_t>(s)])]);
        // The old value is tested, so a is listed only at its first node in group b.
        if (meeting[a]++ == 0) met.push_back(static_cast<int>(a));
      }
      for (int a : met) {
        // If this partition stands for 4 samples and b holds 2 nodes of A and 3 of B, blocks (A,
        // B) and (B, A) each gain 4 x 2 x 3 = 24, and (A, A) gains 16.
        const double row = weight * static_cast<double>(meeting[static_cast<std::size_t>(a)]);
        double* line = block.data() + static_cast<std::size_t>(a) * k;
        for (int c : met) {
          line[c] += row * static_cast<double>(meeting[static_cast<std::size_t>(c)]);
        }
      }
      for (int a : met) meeting[static_cast<std::size_t>(a)] = 0;
      met.clear();
    }
  }
  const auto total = static_cast<double>(result.samples.size());
  for (std::size_t a = 0; a < k; ++a) {
    for (std::size_t c = 0; c < k; ++c) {
      // Turns the sum into a mean over samples and node pairs: a sum of 24 over 10 samples, with
      // groups of 2 and 3 nodes, gives 24 / 60 = 0.4.
      block[a * k + c] /= total * static_cast<double>(size[a]) * static_cast<double>(size[c]);
    }
  }
  return block;
}

}  // namespace velt::results
