// Working memory of a single-node proposal: what it gathers about the node's
// edges and the memoised values it reads, kept by the sampler between
// proposals so that a proposal allocates nothing.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "counts/block_counts.hpp"
#include "counts/count_log_binoms.hpp"
#include "counts/mean_log_cache.hpp"

namespace velt::sampler {

struct NodeMoveScratch {
  std::vector<std::int64_t> weight_to;  // by group; all zero between calls
  std::vector<int> touched;             // groups given a weight in this call
  std::vector<std::uint64_t> listed;    // by group: the last call that listed it
  // By group: the last call whose applied move found it in the target's row.
  std::vector<std::uint64_t> in_target_row;
  std::uint64_t call = 0;
  // The node the lists above describe, with the state they were read from: a
  // scored move applied right after its proposal reads them instead of the
  // adjacency again.
  int gathered_node = -1;
  std::uint64_t gathered_version = 0;
  int gathered_groups = 0;
  std::int64_t gathered_loop = 0;
  std::int64_t gathered_degree = 0;
  std::vector<double> filled_change;    // by size
  // By group: the counts e_ru and e_tu of touched groups u met while walking
  // the rows of r and t; all zero between calls.
  std::vector<std::int64_t> from_source;
  std::vector<std::int64_t> to_target;
  // The constructors copy field by field on purpose. A push_back of a braced
  // aggregate compiles to scalar stores into a temporary that is then read back
  // as one 16-byte block, a load the stores cannot forward to: it waits for
  // them to reach the cache, once per entry of the proposal's row walks. A
  // member-wise copy lets the fields be stored straight into the vector.
  struct PairCounts {
    int group;
    std::int64_t from_source;
    std::int64_t to_target;
    PairCounts(int group, std::int64_t from_source, std::int64_t to_target)
        : group(group), from_source(from_source), to_target(to_target) {}
    PairCounts(const PairCounts& other)
        : group(other.group), from_source(other.from_source), to_target(other.to_target) {}
    PairCounts& operator=(const PairCounts& other) = default;
  };
  std::vector<PairCounts> pair_counts;  // e_ru and e_tu of the touched groups u
  // By size z: the pairs of one changed row whose other group has size z and
  // their summed counts, while a row is summed; all zero between rows. Such
  // pairs keep their counts and change mean together, so a proposal scores
  // them and a made move updates the histogram by product once per distinct
  // size, not once per pair.
  // Packed as pairs * 2^32 + summed counts (a row's counts sum below 2^31),
  // so that each entry makes one update.
  std::vector<std::int64_t> totals_of_size;
  std::vector<int> row_sizes;  // the sizes collected, in the order first met
  std::vector<int> sizes_met;  // the same for a proposal, at least a row long
  static constexpr int kPairShift = 32;
  // What the last scored proposal collected from the rows of its source (0)
  // and target (1), pairs with groups the node has edges into and with the two
  // groups themselves left out; a move made right after it reads them instead
  // of walking the rows again.
  struct SizeTotals {  // copied member-wise, as PairCounts
    int size;
    std::int64_t pairs;
    std::int64_t counts;
    SizeTotals(int size, std::int64_t pairs, std::int64_t counts)
        : size(size), pairs(pairs), counts(counts) {}
    SizeTotals(const SizeTotals& other)
        : size(other.size), pairs(other.pairs), counts(other.counts) {}
    SizeTotals& operator=(const SizeTotals& other) = default;
  };
  std::vector<SizeTotals> row_totals[2];
  bool row_totals_kept[2] = {false, false};
  int scored_node = -1;
  int scored_target = -1;
  int scored_groups = 0;
  std::uint64_t scored_call = 0;
  std::uint64_t scored_version = 0;
  // By group: the last call whose made move found it in the target's row while
  // moving the pair sums by size; and the (size, count) pairs the target's sums
  // gain with groups it had no pair with.
  std::vector<std::uint64_t> size_sums_met;
  std::vector<std::pair<int, int>> size_sums_due;
  // The other groups' rows that a made move changes, for one batched update.
  std::vector<BlockCounts::ColumnMove> column_moves;
  MeanLogCache mean_logs;
  MeanLogCache mean_logs_alone;  // ln(n rho z), the same table with no concentration
  CountLogBinoms count_log_binoms;
  // Sum over every group z of log_neg_binom(0, n' rho z, c) - log_neg_binom(0,
  // n rho z, c), for recent size changes n -> n': it holds until the size
  // histogram or the parameters change, and most proposals in between ask
  // for the same few size changes.
  struct EmptyRowChange {
    int size = -1;
    int new_size = -1;
    std::uint64_t version = 0;
    std::uint64_t generation = 0;
    double value = 0.0;
  };
  std::vector<EmptyRowChange> empty_row_changes = std::vector<EmptyRowChange>(64);
};

}  // namespace velt::sampler
