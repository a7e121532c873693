// Working memory of a single-node proposal: what it gathers about the node's
// edges and the memoised values it reads, kept by the sampler between
// proposals so that a proposal allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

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
  struct PairCounts {
    int group;
    std::int64_t from_source;
    std::int64_t to_target;
  };
  std::vector<PairCounts> pair_counts;  // e_ru and e_tu of the touched groups u
  // By size z: the pairs of one changed row whose other group has size z and
  // their summed counts, while a row is walked; all zero between rows. Such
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
  struct SizeTotals {
    int size;
    std::int64_t pairs;
    std::int64_t counts;
  };
  std::vector<SizeTotals> row_totals[2];
  bool row_totals_kept[2] = {false, false};
  int scored_node = -1;
  int scored_target = -1;
  int scored_groups = 0;
  std::uint64_t scored_call = 0;
  std::uint64_t scored_version = 0;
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
