#include "results/consensus.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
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
  for (std::vector<int>& label : distinct.labels) {
    groups.push_back(groups_of_labels(std::move(label)));
  }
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

// The samples' labels in one numbering shared by all samples, so that a node
// keeping its label from one sample to the next keeps its number: the stored
// labels themselves when they lie in [0, n), as the sampler stores them.
struct SharedLabels {
  std::vector<const int*> of_sample;
  std::vector<std::vector<int>> renumbered;  // only for labels outside [0, n)
  std::size_t count = 0;                     // numbers lie in [0, count)
};

// What shared_labels(...).count will be, without renumbering.
std::size_t shared_label_count(const std::vector<fitting::SampleState>& samples, std::size_t n) {
  bool small = true;
  int largest = -1;
  std::unordered_set<int> seen;
  for (const fitting::SampleState& s : samples) {
    for (int z : s.partition) {
      if (z < 0 || static_cast<std::size_t>(z) >= n) small = false;
      largest = z > largest ? z : largest;
    }
  }
  if (small) return static_cast<std::size_t>(largest + 1);
  for (const fitting::SampleState& s : samples) seen.insert(s.partition.begin(), s.partition.end());
  return seen.size();
}

SharedLabels shared_labels(const std::vector<fitting::SampleState>& samples, std::size_t n) {
  SharedLabels out;
  bool small = true;
  int largest = -1;
  for (const fitting::SampleState& s : samples) {
    for (int z : s.partition) {
      if (z < 0 || static_cast<std::size_t>(z) >= n) small = false;
      largest = z > largest ? z : largest;
    }
  }
  if (small) {
    for (const fitting::SampleState& s : samples) out.of_sample.push_back(s.partition.data());
    out.count = static_cast<std::size_t>(largest + 1);
    return out;
  }
  std::unordered_map<int, int> number;
  for (const fitting::SampleState& s : samples) {
    std::vector<int> z(n);
    for (std::size_t i = 0; i < n; ++i) {
      z[i] = number.try_emplace(s.partition[i], static_cast<int>(number.size())).first->second;
    }
    out.renumbered.push_back(std::move(z));
  }
  for (const std::vector<int>& z : out.renumbered) out.of_sample.push_back(z.data());
  out.count = number.size();
  return out;
}

// The nodes whose label changes from each sample to the next, with both labels;
// `whole[u]` when more than a quarter of the nodes change and sample u is
// better counted afresh.
struct Changes {
  std::vector<std::vector<std::array<int, 3>>> moved;  // (node, old, new) per sample
  std::vector<bool> whole;
};

Changes label_changes(const SharedLabels& labels, std::size_t samples, std::size_t n) {
  Changes out;
  out.moved.resize(samples);
  out.whole.assign(samples, true);
  for (std::size_t u = 1; u < samples; ++u) {
    const int* before = labels.of_sample[u - 1];
    const int* after = labels.of_sample[u];
    std::vector<std::array<int, 3>>& moved = out.moved[u];
    bool small = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (before[i] == after[i]) continue;
      if (moved.size() * 4 >= n) {
        small = false;
        break;
      }
      moved.push_back({static_cast<int>(i), before[i], after[i]});
    }
    if (small) {
      out.whole[u] = false;
    } else {
      moved.clear();
      moved.shrink_to_fit();
    }
  }
  return out;
}

// Rows for the groups with two nodes or more (the others share no pair): the
// row of every group (-1 for none) and their number.
std::pair<std::vector<int>, std::size_t> table_rows(const std::vector<int>& label) {
  std::vector<int> size;
  for (int z : label) {
    if (static_cast<std::size_t>(z) >= size.size()) size.resize(static_cast<std::size_t>(z) + 1, 0);
    ++size[static_cast<std::size_t>(z)];
  }
  std::vector<int> row_of(size.size(), -1);
  std::size_t rows = 0;
  for (std::size_t g = 0; g < size.size(); ++g) {
    if (size[g] >= 2) row_of[g] = static_cast<int>(rows++);
  }
  return {std::move(row_of), rows};
}


// Counts of (row, label) cells in a dense rows x width table, over storage that
// is all zeros between uses (each use clears the cells of its last sample), so
// a table costs the cells it meets rather than its size.
class DenseCells {
 public:
  DenseCells(std::vector<int>& storage, std::size_t rows, std::size_t width)
      : table_(storage), width_(width) {
    if (table_.size() < rows * width) table_.resize(rows * width, 0);
  }
  int& at(int row, int label) {
    return table_[static_cast<std::size_t>(row) * width_ + static_cast<std::size_t>(label)];
  }
  // Zeroes the cells of the sample `before`, the one the table holds.
  void clear(const int* before, const std::vector<int>& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i] >= 0) at(row[i], before[i]) = 0;
    }
  }

 private:
  std::vector<int>& table_;
  std::size_t width_;
};

// Counts of (row, label) cells by open addressing, for tables too large to
// hold densely. A sample meets few cells per group, so the table is sized by
// the cells met, not by the nodes, and stays in cache: it doubles when half
// full, dropping the cells whose count fell to 0.
class HashedCells {
 public:
  HashedCells() { resize(1024); }
  int& at(int row, int label) {
    if (2 * (used_ + 1) > keys_.size()) grow();
    const std::uint64_t key =
        (static_cast<std::uint64_t>(row) << 32) | static_cast<std::uint32_t>(label);
    std::size_t slot = home(key);
    while (keys_[slot] != key) {
      if (keys_[slot] == kEmpty) {
        keys_[slot] = key;
        counts_[slot] = 0;
        ++used_;
        break;
      }
      slot = (slot + 1) & mask_;
    }
    return counts_[slot];
  }
  void clear(const int*, const std::vector<int>&) {
    std::fill(keys_.begin(), keys_.end(), kEmpty);
    used_ = 0;
  }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
  }
  void resize(std::size_t capacity) {
    keys_.assign(capacity, kEmpty);
    counts_.assign(capacity, 0);
    mask_ = capacity - 1;
    used_ = 0;
  }
  void grow() {
    std::vector<std::uint64_t> keys = std::move(keys_);
    std::vector<int> counts = std::move(counts_);
    std::size_t live = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) live += keys[k] != kEmpty && counts[k] != 0;
    // Room for twice the live cells at under a quarter full.
    std::size_t capacity = 1024;
    while (capacity < 8 * (live + 1)) capacity *= 2;
    resize(capacity);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k] == kEmpty || counts[k] == 0) continue;
      std::size_t slot = home(keys[k]);
      while (keys_[slot] != kEmpty) slot = (slot + 1) & mask_;
      keys_[slot] = keys[k];
      counts_[slot] = counts[k];
      ++used_;
    }
  }

  std::vector<std::uint64_t> keys_;
  std::vector<int> counts_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

// sum over samples u of pairs(t, u) for one t, whose groups of two nodes or
// more are the rows `row[i]` (-1 for the others, which share no pair): the
// cells follow the samples in order, updated by the nodes that changed label.
template <typename Cells>
Wide follow_samples(Cells& cells, const std::vector<int>& row, const SharedLabels& labels,
                    const Changes& changes) {
  Wide total = 0;
  long long pairs = 0;
  for (std::size_t u = 0; u < labels.of_sample.size(); ++u) {
    const std::vector<std::array<int, 3>>& moved = changes.moved[u];
    if (changes.whole[u]) {
      if (u > 0) cells.clear(labels.of_sample[u - 1], row);
      const int* z = labels.of_sample[u];
      pairs = 0;
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i] >= 0) pairs += cells.at(row[i], z[i])++;
      }
    } else {
      for (const std::array<int, 3>& move : moved) {
        const int r = row[static_cast<std::size_t>(move[0])];
        if (r < 0) continue;
        pairs -= --cells.at(r, move[1]);
        pairs += cells.at(r, move[2])++;
      }
    }
    total += pairs;
  }
  if (!labels.of_sample.empty()) cells.clear(labels.of_sample.back(), row);
  return total;
}

// Node visits of one follow_samples: every sample counted afresh costs its
// nodes, every other one its changes, twice.
double follow_work(const Changes& changes, std::size_t n) {
  double work = 0.0;
  for (std::size_t u = 0; u < changes.whole.size(); ++u) {
    const double moved = static_cast<double>(changes.moved[u].size());
    work += changes.whole[u] ? static_cast<double>(n) : 2.0 * moved;
  }
  return work;
}

// A dense table pays off while its cells fit the cap and are not many more
// than the updates that land on them: otherwise its updates miss the cache
// where hashed cells, as many as the cells met, stay in it.
bool dense_pays(double rows, double width, double work, double max_table_cells) {
  return rows * width <= max_table_cells && rows * width <= 4.0 * work;
}

// sum over samples u of pairs(t, u) for every distinct t.
std::vector<Wide> contingency_totals(const std::vector<fitting::SampleState>& samples,
                                     const DistinctPartitions& distinct, std::size_t n,
                                     double max_table_cells) {
  const std::size_t count = distinct.first.size();
  const SharedLabels labels = shared_labels(samples, n);
  const Changes changes = label_changes(labels, samples.size(), n);
  std::vector<Wide> totals(count, 0);
  std::vector<int> row(n);
  std::vector<int> storage;
  const double work = follow_work(changes, n);
  for (std::size_t t = 0; t < count; ++t) {
    const std::vector<int>& label = distinct.labels[t];
    const auto [row_of, rows] = table_rows(label);
    for (std::size_t i = 0; i < n; ++i) row[i] = row_of[static_cast<std::size_t>(label[i])];
    if (dense_pays(static_cast<double>(rows), static_cast<double>(labels.count), work,
                   max_table_cells)) {
      DenseCells cells(storage, rows, labels.count);
      totals[t] = follow_samples(cells, row, labels, changes);
    } else {
      HashedCells cells;
      totals[t] = follow_samples(cells, row, labels, changes);
    }
  }
  return totals;
}

ConsensusPass cheaper_pass(const std::vector<fitting::SampleState>& samples,
                           const DistinctPartitions& distinct, std::size_t n,
                           double max_table_cells) {
  const double count = static_cast<double>(distinct.first.size());
  const double nodes = static_cast<double>(n);
  // The shared-pairs pass holds three ints per node per distinct sample.
  if (count * nodes * 12.0 > 1e9) return ConsensusPass::contingency;
  double pairs = 0.0;
  for (const std::vector<int>& label : distinct.labels) {
    pairs += static_cast<double>(same_group_pairs(label));
  }
  // Per distinct sample, the contingency pass counts the first sample and
  // every sample with many changes afresh, and applies the others' changes;
  // one whose table would be too large walks its groups against every distinct
  // sample instead. Raw labels change exactly where shared labels do.
  double per_table = nodes;
  for (std::size_t u = 1; u < samples.size(); ++u) {
    std::size_t changed = 0;
    const std::vector<int>& now = samples[u].partition;
    const std::vector<int>& before = samples[u - 1].partition;
    for (std::size_t i = 0; i < n; ++i) changed += now[i] != before[i];
    per_table += changed * 4 >= n ? nodes : 2.0 * static_cast<double>(changed);
  }
  // A hashed table costs a few times a dense one per cell.
  double contingency_work = static_cast<double>(samples.size()) * nodes;
  const double width = static_cast<double>(shared_label_count(samples, n));
  for (const std::vector<int>& label : distinct.labels) {
    const double rows = static_cast<double>(table_rows(label).second);
    contingency_work += dense_pays(rows, width, per_table, max_table_cells) ? per_table
                                                                           : 3.0 * per_table;
  }
  const double shared_work = 2.0 * pairs + 2.0 * count * nodes;
  return shared_work <= contingency_work ? ConsensusPass::shared_pairs : ConsensusPass::contingency;
}

}  // namespace

std::size_t consensus_index(const std::vector<fitting::SampleState>& samples,
                            std::size_t num_nodes, ConsensusPass pass,
                            std::size_t max_table_cells) {
  if (samples.empty()) return 0;
  DistinctPartitions distinct = distinct_partitions(samples, num_nodes);
  const auto max_cells = static_cast<double>(max_table_cells);
  if (pass == ConsensusPass::cheaper) pass = cheaper_pass(samples, distinct, num_nodes, max_cells);
  std::vector<long long> pairs;
  for (const std::vector<int>& label : distinct.labels) pairs.push_back(same_group_pairs(label));
  const std::vector<Wide> totals = pass == ConsensusPass::shared_pairs
                                       ? shared_pair_totals(distinct, num_nodes)
                                       : contingency_totals(samples, distinct, num_nodes,
                                                            static_cast<double>(max_table_cells));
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
