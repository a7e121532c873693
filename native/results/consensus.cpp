#include "results/consensus.hpp"

#include <utility>

#include "results/partition_groups.hpp"

namespace velt::results {
namespace {

using Wide = __int128;

// Node pairs in one group, from labels numbered 0 ... B - 1.
long long same_group_pairs(const std::vector<int>& label) {
  std::vector<long long> size;
  for (int z : label) {
    const auto g = static_cast<std::size_t>(z);
    if (g >= size.size()) size.resize(g + 1, 0);
    ++size[g];
  }
  long long pairs = 0;
  for (long long s : size) pairs += s * (s - 1) / 2;
  return pairs;
}

// sum over distinct samples u of count[u] * pairs(t, u), for every distinct t.
std::vector<Wide> shared_pair_totals(DistinctPartitions& distinct, std::size_t n) {
  const std::size_t count = distinct.first.size();
  std::vector<PartitionGroups> groups;
  groups.reserve(count);
  for (std::vector<int>& label : distinct.labels) groups.push_back(groups_of_labels(std::move(label)));
  distinct.labels.clear();
  // shared[j], for the node i at hand, is the number of samples that put j
  // with i, for the j > i of i's groups; touched lists the j to clear.
  std::vector<long long> shared(n, 0);
  std::vector<int> touched;
  std::vector<Wide> totals(count, 0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t d = 0; d < count; ++d) {
      const PartitionGroups& g = groups[d];
      const int end = g.start[static_cast<std::size_t>(g.label[i]) + 1];
      for (int k = g.slot[i] + 1; k < end; ++k) {
        const auto j = static_cast<std::size_t>(g.members[static_cast<std::size_t>(k)]);
        if (shared[j] == 0) touched.push_back(static_cast<int>(j));
        shared[j] += distinct.count[d];
      }
    }
    if (touched.empty()) continue;
    for (std::size_t d = 0; d < count; ++d) {
      const PartitionGroups& g = groups[d];
      const int end = g.start[static_cast<std::size_t>(g.label[i]) + 1];
      long long sum = 0;
      for (int k = g.slot[i] + 1; k < end; ++k) {
        sum += shared[static_cast<std::size_t>(g.members[static_cast<std::size_t>(k)])];
      }
      totals[d] += sum;
    }
    for (int j : touched) shared[static_cast<std::size_t>(j)] = 0;
    touched.clear();
  }
  return totals;
}

// pairs(t, u): within each group of t, every node adds the number of earlier
// nodes of that group with its label in u (cell counts C(c, 2) add up so).
long long agreeing_pairs(const PartitionGroups& t, const std::vector<int>& u_label,
                         std::vector<int>& cell) {
  long long pairs = 0;
  const int* members = t.members.data();
  const int* label = u_label.data();
  for (std::size_t g = 0; g + 1 < t.start.size(); ++g) {
    const int begin = t.start[g];
    const int end = t.start[g + 1];
    if (end - begin < 2) continue;
    for (int k = begin; k < end; ++k) pairs += cell[static_cast<std::size_t>(label[members[k]])]++;
    for (int k = begin; k < end; ++k) cell[static_cast<std::size_t>(label[members[k]])] = 0;
  }
  return pairs;
}

std::vector<Wide> contingency_totals(const DistinctPartitions& distinct, std::size_t n) {
  const std::size_t count = distinct.first.size();
  std::vector<Wide> totals(count, 0);
  std::vector<int> cell(n, 0);
  for (std::size_t t = 0; t < count; ++t) {
    const PartitionGroups groups = groups_of_labels(distinct.labels[t]);
    totals[t] += static_cast<Wide>(distinct.count[t]) * same_group_pairs(distinct.labels[t]);
    for (std::size_t u = t + 1; u < count; ++u) {
      const long long pairs = agreeing_pairs(groups, distinct.labels[u], cell);
      totals[t] += static_cast<Wide>(distinct.count[u]) * pairs;
      totals[u] += static_cast<Wide>(distinct.count[t]) * pairs;
    }
  }
  return totals;
}

ConsensusPass cheaper_pass(const DistinctPartitions& distinct, std::size_t n) {
  const double count = static_cast<double>(distinct.first.size());
  const double nodes = static_cast<double>(n);
  // The shared-pairs pass holds three ints per node per distinct sample.
  if (count * nodes * 12.0 > 1e9) return ConsensusPass::contingency;
  double pairs = 0.0;
  for (const std::vector<int>& label : distinct.labels) {
    pairs += static_cast<double>(same_group_pairs(label));
  }
  const double shared_work = 2.0 * pairs + 2.0 * count * nodes;
  const double contingency_work = 2.0 * count * (count - 1.0) / 2.0 * nodes + count * nodes;
  return shared_work <= contingency_work ? ConsensusPass::shared_pairs : ConsensusPass::contingency;
}

}  // namespace

std::size_t consensus_index(const std::vector<fitting::SampleState>& samples,
                            std::size_t num_nodes, ConsensusPass pass) {
  if (samples.empty()) return 0;
  DistinctPartitions distinct = distinct_partitions(samples, num_nodes);
  if (pass == ConsensusPass::cheaper) pass = cheaper_pass(distinct, num_nodes);
  std::vector<long long> pairs;
  for (const std::vector<int>& label : distinct.labels) pairs.push_back(same_group_pairs(label));
  const std::vector<Wide> totals = pass == ConsensusPass::shared_pairs
                                       ? shared_pair_totals(distinct, num_nodes)
                                       : contingency_totals(distinct, num_nodes);
  const auto total_samples = static_cast<Wide>(samples.size());
  std::size_t chosen = 0;
  for (std::size_t d = 0; d < totals.size(); ++d) {
    const Wide cost = total_samples * pairs[d] - 2 * totals[d];
    const Wide best = total_samples * pairs[chosen] - 2 * totals[chosen];
    // Distinct partitions are numbered in order of their first sample, so the
    // strict comparison keeps the earliest of equal costs.
    if (cost < best) chosen = d;
  }
  return distinct.first[chosen];
}

}  // namespace velt::results
