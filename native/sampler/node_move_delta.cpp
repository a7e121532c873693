// Defines members of MCMC declared in sampler/mcmc.hpp: the change of H_A_G_b
// that a single-node move would make, evaluated from the counts without moving
// anything. Most proposals are rejected, and a rejected move applied and undone
// through flip_nodes pays for two full updates of every changed row and
// statistic; this pays only for reading them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "numerics/diagnostics.hpp"
#include "numerics/limits.hpp"
#include "numerics/log_combinatorics.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/term_timer.hpp"

namespace velt::sampler {

namespace {

using numerics::log_factorial;
using numerics::log_factorial2;
using Clock = TermClock;

// The range in which log_neg_binom uses its general form: outside it the
// concentration is floored or the Poisson limit is taken, and moves go through
// flip_nodes instead.
using numerics::kMaxDensity;
using numerics::kMinConcentration;
using numerics::kPoissonConcentration;

// The counts e_ru and e_tu of the pairs of r and t with the groups u the node
// has edges into, stored in scratch.pair_counts as (u, e_ru, e_tu): searched
// for in the two rows (a new group has none).
inline void gather_pair_counts(const BlockCounts& edge_counts, NodeMoveScratch& scratch, int r,
                               int t, bool new_group) {
  scratch.pair_counts.clear();
  for (int u : scratch.touched) {
    if (u == r || u == t) continue;
    const std::int64_t from_r = edge_counts.get(r, u);
    const std::int64_t to_t_count = new_group ? 0 : edge_counts.get(t, u);
    scratch.pair_counts.push_back({u, from_r, to_t_count});
  }
}

// How far ahead of a row walk its entries are asked for: eight cache lines.
// Rows of groups with hundreds of neighbours outrun the cache's own prefetch.
constexpr std::uintptr_t kRowPrefetchBytes = 512;

// The same, with the counts kept by the row walks, or searched for when a row
// was not walked (a merge's source, a new group).
inline void gather_walked_pair_counts(const BlockCounts& edge_counts, NodeMoveScratch& scratch,
                                      int r, int t, const GroupCounts& gr,
                                      const GroupCounts& gt, bool new_group) {
  scratch.pair_counts.clear();
  const bool walked_r = gr.size > 0 && gr.new_size > 0;
  const bool walked_t = !new_group && gt.size > 0 && gt.new_size > 0;
  for (int u : scratch.touched) {
    if (u == r || u == t) continue;
    const auto index = static_cast<std::size_t>(u);
    const std::int64_t from_r = walked_r ? scratch.from_source[index] : edge_counts.get(r, u);
    std::int64_t to_t_count = 0;
    if (walked_t) {
      to_t_count = scratch.to_target[index];
    } else if (!new_group) {
      to_t_count = edge_counts.get(t, u);
    }
    scratch.from_source[index] = 0;
    scratch.to_target[index] = 0;
    scratch.pair_counts.push_back({u, from_r, to_t_count});
  }
}

// The change of H_A_G_k_M_b = ... + sum ln e_g! - sum_{g<s} ln e_gs! - sum ln
// e_gg!!, from the counts of r and t and of the pairs in scratch.pair_counts.
inline double block_count_change(const SingleMoveCounts& move, const NodeMoveScratch& scratch) {
  const GroupCounts& gr = move.source;
  const GroupCounts& gt = move.target;
  const std::int64_t between = move.between;
  const std::int64_t new_between = move.new_between;
  const auto weight_to = [&scratch](int g) {
    return scratch.weight_to[static_cast<std::size_t>(g)];
  };
  const auto lf = [](std::int64_t n) { return log_factorial(static_cast<int>(n)); };
  const auto lf2 = [](std::int64_t n) { return log_factorial2(static_cast<int>(n)); };
  double delta_A = 0.0;
  delta_A += (lf(gr.new_total) - lf(gr.total)) + (lf(gt.new_total) - lf(gt.total));
  delta_A -= (lf2(gr.new_diagonal) - lf2(gr.diagonal)) + (lf2(gt.new_diagonal) - lf2(gt.diagonal));
  delta_A -= lf(new_between) - lf(between);
  for (const auto& [u, from_r, to_t_count] : scratch.pair_counts) {
    const std::int64_t d = weight_to(u);
    delta_A -= (lf(from_r - d) - lf(from_r)) + (lf(to_t_count + d) - lf(to_t_count));
  }
  return delta_A;
}

// The change of the H_M terms of the non-empty pairs of row `label` (side 0 is
// the source r, 1 the target t) with groups the node has no edge into: count
// unchanged, and the change of k (ln mu - ln(mu + c)) depends on the pair only
// through the other group's size. The row's kept sums by size (whole numbers,
// exact) less the pairs scored on their own (those whose count changes and the
// pair of r and t) give each size's summed counts, and the change is taken once
// per distinct size; the sums by size are kept for the move.
inline double summed_pairs_change(const MCMC& m, NodeMoveScratch& scratch, int side, int label,
                                  const GroupCounts& g, const SingleMoveCounts& move,
                                  double log_ratio, bool remembered) {
  constexpr int kShift = NodeMoveScratch::kPairShift;
  constexpr std::int64_t kOnePair = std::int64_t{1} << kShift;
  const int* const node_counts = m.node_counts.data();
  MeanLogCache& mean_logs = scratch.mean_logs;
  std::int64_t* const totals_of = scratch.totals_of_size.data();
  const std::vector<SizeBucket>& buckets = m.rows_by_size.row(m.edge_counts.id_of(label));
  for (const SizeBucket& b : buckets) {
    totals_of[b.size] = static_cast<std::int64_t>(b.pairs) * kOnePair + b.counts;
  }
  for (const auto& [u, from_r, to_t_count] : scratch.pair_counts) {
    const std::int64_t count = side == 0 ? from_r : to_t_count;
    if (count > 0) totals_of[node_counts[u]] -= kOnePair + count;
  }
  // The pair of r and t: a new group has none with r.
  if (move.between > 0) {
    totals_of[side == 0 ? move.target.size : move.source.size] -= kOnePair + move.between;
  }
  std::vector<NodeMoveScratch::SizeTotals>& totals = scratch.row_totals[side];
  totals.clear();
  // Two running sums, so that consecutive sizes need not wait for each other.
  double filled[2] = {0.0, 0.0};
  std::size_t k = 0;
  for (const SizeBucket& b : buckets) {
    const int z = b.size;
    const auto index = static_cast<std::size_t>(z);
    const std::int64_t packed = totals_of[index];
    totals_of[index] = 0;
    const std::int64_t pairs = packed >> kShift;
    if (pairs == 0) continue;
    const std::int64_t counts = packed & 0xffffffffLL;
    const double change =
        remembered ? log_ratio - (mean_logs.get(g.new_size, z) - mean_logs.get(g.size, z))
                   : scratch.filled_change[index];
    filled[k++ & 1] += static_cast<double>(counts) * change;
    totals.push_back({z, pairs, counts});
  }
  scratch.row_totals_kept[side] = true;
  return filled[0] + filled[1];
}

// The same change while the sums by size are not kept: the row's counts are
// summed by the other group's size
// (whole numbers, exact), and the change is taken once per distinct size; the
// sums by size are kept for the move, and the counts of the pairs that do
// change are kept for gather_pair_counts.
inline double walked_pairs_change(const MCMC& m, NodeMoveScratch& scratch, int side, int label,
                                  int r, int t, const GroupCounts& g, double log_ratio,
                                  bool remembered) {
  const BlockCounts& edge_counts = m.edge_counts;
  // Plain pointers and values: the stores into totals_of may alias any vector's
  // fields, which would be read again for every entry.
  const int* const node_counts = m.node_counts.data();
  const std::uint64_t* const listed = scratch.listed.data();
  const std::uint64_t call = scratch.call;
  MeanLogCache& mean_logs = scratch.mean_logs;
  std::int64_t* totals_of = scratch.totals_of_size.data();
  std::int64_t* kept = side == 0 ? scratch.from_source.data() : scratch.to_target.data();
  const BlockRow& row = edge_counts.rows[static_cast<std::size_t>(label)];
  if (scratch.sizes_met.size() < row.size()) scratch.sizes_met.resize(row.size());
  int* const sizes_met = scratch.sizes_met.data();
  std::size_t distinct = 0;
  const BlockCounts::EntryLabels label_of = edge_counts.entry_labels();
  const BlockEntry* const row_end = row.data() + row.size();
  for (const BlockEntry* entry = row.data(); entry != row_end; ++entry) {
    const BlockEntry& e = *entry;
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(entry) + kRowPrefetchBytes));
    const int u = label_of(e.group);
    if (u == r || u == t) continue;
    const auto index = static_cast<std::size_t>(u);
    if (listed[index] == call) {
      // A pair whose count changes, scored below: its count is kept here so
      // that it need not be searched for.
      kept[index] = e.count;
      continue;
    }
    // A size is listed when first met, without a branch: which entry meets
    // a size first cannot be predicted.
    const int z = node_counts[u];
    const std::int64_t before = totals_of[z];
    sizes_met[distinct] = z;
    distinct += before == 0 ? 1 : 0;
    totals_of[z] = before + (std::int64_t{1} << NodeMoveScratch::kPairShift) + e.count;
  }
  std::vector<NodeMoveScratch::SizeTotals>& totals = scratch.row_totals[side];
  totals.clear();
  // Two running sums, so that consecutive sizes need not wait for each other.
  double filled[2] = {0.0, 0.0};
  std::size_t k = 0;
  for (std::size_t d = 0; d < distinct; ++d) {
    const int z = sizes_met[d];
    const auto index = static_cast<std::size_t>(z);
    const std::int64_t packed = totals_of[index];
    totals_of[index] = 0;
    const std::int64_t counts = packed & 0xffffffffLL;
    const double change =
        remembered ? log_ratio - (mean_logs.get(g.new_size, z) - mean_logs.get(g.size, z))
                   : scratch.filled_change[index];
    filled[k++ & 1] += static_cast<double>(counts) * change;
    totals.push_back({z, packed >> NodeMoveScratch::kPairShift, counts});
  }
  scratch.row_totals_kept[side] = true;
  return filled[0] + filled[1];
}


// The pair terms of H_M under the current parameters. log_neg_binom(k, mu, c) of
// a pair between groups is split as the other evaluations of H_M split it: the
// pair as if empty, c ln c - c ln(mu + c), plus what its count adds,
// ln C(c + k - 1, k) + k ln mu - k ln(mu + c). With a large concentration both
// parts round far above their sum, so the stored and the recomputed H_M agree
// only if each pair is rounded the same way.
struct PairTerms {
  PairTerms(const MCMC& m, NodeMoveScratch& scratch)
      : density(m.assortative ? m.density_out : m.density_in),
        c(m.concentration_out),
        c_log_c(c * std::log(c)),
        density_in(m.density_in),
        concentration_in(m.concentration_in),
        mean_logs(scratch.mean_logs),
        mean_logs_alone(scratch.mean_logs_alone),
        count_log_binoms(scratch.count_log_binoms) {
    mean_logs.use(density, c);
    mean_logs_alone.use(density, 0.0);  // ln(mu + 0) is ln mu, bit for bit
    count_log_binoms.use(c);
  }

  // A group's own pair: diagonal counts are even and count half.
  double diagonal(std::int64_t count, int size) const {
    return numerics::log_neg_binom_split(static_cast<double>(count) * 0.5,
                                         static_cast<double>(size) * size * density_in * 0.5,
                                         concentration_in);
  }
  // The pair of a group of `size` with one of `other` nodes, holding `count`.
  double pair(std::int64_t count, int size, int other) const {
    const double mean = size * density * other;
    return pair_from(count, size, other, mean, mean == 0.0 ? 0.0 : mean_logs.get(size, other));
  }
  // The same with ln(mu + c) read beforehand (unread when mu = 0).
  double pair_from(std::int64_t count, int size, int other, double mean, double log_mean_c) const {
    if (mean == 0.0) return count == 0 ? 0.0 : -std::numeric_limits<double>::infinity();
    double term = c_log_c - c * log_mean_c;
    if (count > 0) {
      const auto k = static_cast<double>(count);
      term += count_log_binoms.get(count) +
              (k * mean_logs_alone.get(size, other) - k * log_mean_c);
    }
    return term;
  }
  // (pair(after, new_size) - pair(before, size)) - (pair(0, new_size) - pair(0, size)):
  // a pair whose count and mean both change, in place of its empty part, with
  // each size's ln(mu + c) read once.
  double changed_pair(std::int64_t before, std::int64_t after, int size, int new_size,
                      int other) const {
    const double mean = size * density * other;
    const double new_mean = new_size * density * other;
    const double log_mean_c = mean == 0.0 ? 0.0 : mean_logs.get(size, other);
    const double new_log_mean_c = new_mean == 0.0 ? 0.0 : mean_logs.get(new_size, other);
    return (pair_from(after, new_size, other, new_mean, new_log_mean_c) -
            pair_from(before, size, other, mean, log_mean_c)) -
           (pair_from(0, new_size, other, new_mean, new_log_mean_c) -
            pair_from(0, size, other, mean, log_mean_c));
  }
  // The same pair empty: log_neg_binom(0, mu, c) = c ln c - c ln(mu + c).
  double empty(int size, int other) const { return c_log_c - c * mean_logs.get(size, other); }

  // Outside a model that is not assortative, density_out is its own parameter;
  // inside one it equals density_in whenever there are pairs of groups to use it.
  const double density;
  const double c;
  const double c_log_c;
  const double density_in;
  const double concentration_in;
  MeanLogCache& mean_logs;
  MeanLogCache& mean_logs_alone;
  CountLogBinoms& count_log_binoms;
};

// Sizes the scratch for this state and marks the move as the one scored, so that
// applying it right after may reuse the row totals the scoring keeps.
void prepare_scoring(const MCMC& m, NodeMoveScratch& scratch, int node, int target) {
  const auto sizes = static_cast<std::size_t>(m.num_nodes) + 2;
  if (scratch.filled_change.size() < sizes) scratch.filled_change.resize(sizes, 0.0);
  if (scratch.from_source.size() < scratch.weight_to.size()) {
    scratch.from_source.resize(scratch.weight_to.size(), 0);
    scratch.to_target.resize(scratch.weight_to.size(), 0);
  }
  if (scratch.totals_of_size.size() < sizes) scratch.totals_of_size.resize(sizes, 0);
  scratch.row_totals_kept[0] = false;
  scratch.row_totals_kept[1] = false;
  scratch.scored_node = node;
  scratch.scored_target = target;
  scratch.scored_groups = m.num_groups;
  scratch.scored_call = scratch.call;
  scratch.scored_version = m.statistics_version;
}

// The change of one changed group's pairs with every group, all taken as empty:
// sum over the size histogram of log_neg_binom(0, n' rho z, c) - log_neg_binom(0,
// n rho z, c), from the memo when it still holds, then without r and t, whose
// pairs are scored on their own. On the way, the per-size change of
// k (ln mu - ln(mu + c)) is kept for the row walk when the group keeps a row;
// `remembered` says the memo held and that change must be formed afresh.
double empty_pairs_change(const MCMC& m, NodeMoveScratch& scratch, const PairTerms& terms,
                          const GroupCounts& g, const SingleMoveCounts& move, bool keep_change,
                          double log_ratio, bool& remembered) {
  MeanLogCache& mean_logs = terms.mean_logs;
  auto& memo = scratch.empty_row_changes[static_cast<std::size_t>(
      (static_cast<unsigned>(g.size) * 2u + (g.new_size > g.size ? 1u : 0u)) %
      scratch.empty_row_changes.size())];
  remembered = memo.size == g.size && memo.new_size == g.new_size &&
               memo.version == m.statistics_version && memo.generation == mean_logs.generation();
  double empty = 0.0;
  if (remembered) {
    empty = memo.value;
  } else {
    // The two memo rows are found once for the whole loop, and the sum is kept
    // in two parts so that consecutive sizes need not wait for each other. The
    // rows follow the histogram's list, so both are read in order: a thousand
    // sizes of a million-node graph keep too many rows by z to stay in cache.
    const std::vector<int>& sizes = m.statistics.sizes.sizes();
    const bool dense =
        g.size < MeanLogCache::dense_limit() && g.new_size < MeanLogCache::dense_limit();
    auto& old_row = mean_logs.listed_row(dense ? g.size : 0);
    auto& new_row = mean_logs.listed_row(dense ? g.new_size : 0);
    const double c_log_c = terms.c_log_c;
    const double c = terms.c;
    double parts[2] = {0.0, 0.0};
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      const int z = sizes[k];
      const double log_mean_c =
          dense ? mean_logs.from_listed(old_row, k, g.size, z) : mean_logs.get(g.size, z);
      const double new_log_mean_c =
          dense ? mean_logs.from_listed(new_row, k, g.new_size, z) : mean_logs.get(g.new_size, z);
      parts[k & 1] += m.statistics.sizes.groups_of(z) *
                      ((c_log_c - c * new_log_mean_c) - (c_log_c - c * log_mean_c));
      if (keep_change) {
        scratch.filled_change[static_cast<std::size_t>(z)] =
            log_ratio - (new_log_mean_c - log_mean_c);
      }
    }
    empty = parts[0] + parts[1];
    memo = {g.size, g.new_size, m.statistics_version, mean_logs.generation(), empty};
  }
  const GroupCounts& gr = move.source;
  const GroupCounts& gt = move.target;
  empty -= terms.empty(g.new_size, gr.size) - terms.empty(g.size, gr.size);
  if (!move.new_group) empty -= terms.empty(g.new_size, gt.size) - terms.empty(g.size, gt.size);
  return empty;
}

// The pairs whose count changes (the groups the node has edges into): the whole
// term, in place of the empty-pair part counted before.
double changed_pairs_change(const MCMC& m, const NodeMoveScratch& scratch, const PairTerms& terms,
                            const SingleMoveCounts& move) {
  const GroupCounts& gr = move.source;
  const GroupCounts& gt = move.target;
  double counted = 0.0;
  for (const auto& [u, from_r, to_t_count] : scratch.pair_counts) {
    const std::int64_t d = scratch.weight_to[static_cast<std::size_t>(u)];
    const int n_u = m.node_counts[u];
    counted += terms.changed_pair(from_r, from_r - d, gr.size, gr.new_size, n_u);
    counted += terms.changed_pair(to_t_count, to_t_count + d, gt.size, gt.new_size, n_u);
  }
  return counted;
}

// The change of H_M. Every pair of r or t with another group u changes: its mean
// through the new size of r or t, and its count when the node has edges into u.
// A group emptied by a merge keeps "size 0", whose pairs all have mean 0 and
// count 0 and so add log 1 = 0, exactly as if it were gone.
double block_pairs_change(const MCMC& m, NodeMoveScratch& scratch, int node, int r, int t,
                          const SingleMoveCounts& move) {
  const GroupCounts& gr = move.source;
  const GroupCounts& gt = move.target;
  const PairTerms terms(m, scratch);
  double delta_M = 0.0;
  delta_M -= terms.diagonal(gr.new_diagonal, gr.new_size) - terms.diagonal(gr.diagonal, gr.size);
  delta_M -= terms.diagonal(gt.new_diagonal, gt.new_size) - terms.diagonal(gt.diagonal, gt.size);
  delta_M -= terms.pair(move.new_between, gr.new_size, gt.new_size) -
             terms.pair(move.between, gr.size, gt.size);

  prepare_scoring(m, scratch, node, t);
  // Counts of the touched pairs, which the row sums leave out and which are
  // scored whole below; the row walks find them on the way.
  const bool summed = m.rows_by_size.kept();
  if (summed) gather_pair_counts(m.edge_counts, scratch, r, t, move.new_group);
  const GroupCounts* changes[2] = {&gr, &gt};
  for (int side = 0; side < 2; ++side) {
    const GroupCounts& g = *changes[side];
    const bool has_row = side == 0 || !move.new_group;
    // ln mu' - ln mu is the same for every pair of the row.
    const bool both_sizes = g.size > 0 && g.new_size > 0;
    const double log_ratio =
        both_sizes ? std::log(static_cast<double>(g.new_size) / g.size) : 0.0;
    bool remembered = false;
    delta_M -= empty_pairs_change(m, scratch, terms, g, move, has_row && both_sizes, log_ratio,
                                  remembered);
    // Non-empty pairs with groups the node has no edge into: count unchanged,
    // and the change of k (ln mu - ln(mu + c)) depends on the pair only through
    // the other group's size.
    if (has_row && both_sizes) {
      delta_M -= summed ? summed_pairs_change(m, scratch, side, side == 0 ? r : t, g, move,
                                              log_ratio, remembered)
                        : walked_pairs_change(m, scratch, side, side == 0 ? r : t, r, t, g,
                                              log_ratio, remembered);
    }
  }
  if (!summed) gather_walked_pair_counts(m.edge_counts, scratch, r, t, gr, gt, move.new_group);

  delta_M -= changed_pairs_change(m, scratch, terms, move);
  return delta_M;
}

}  // namespace

bool MCMC::quick_single_node_moves() const {
  // The narration describes flip_nodes step by step, so it needs the real moves.
  if (numerics::verbose) return false;
  const double density = assortative ? density_out : density_in;
  // Densities up to 1e250 keep every mean n rho z finite (sizes are below 2^31).
  return std::isfinite(H_A_G_b) && concentration_out >= kMinConcentration &&
         concentration_out <= kPoissonConcentration && density > 0.0 && density <= kMaxDensity &&
         density_in > 0.0 && density_in <= kMaxDensity;
}

std::pair<std::int64_t, std::int64_t> MCMC::gather_node_weights(int node, bool reuse) {
  NodeMoveScratch& scratch = node_move_scratch_;
  if (reuse && scratch.gathered_node == node && scratch.gathered_version == statistics_version &&
      scratch.gathered_groups == num_groups) {
    return {scratch.gathered_loop, scratch.gathered_degree};
  }
  // Clear what the last gathering left (kept for a move that was not made).
  for (int u : scratch.touched) scratch.weight_to[static_cast<std::size_t>(u)] = 0;
  const auto groups = static_cast<std::size_t>(num_groups) + 1;
  if (scratch.weight_to.size() < groups) {
    scratch.weight_to.resize(groups, 0);
    scratch.listed.resize(groups, 0);
  }
  scratch.touched.clear();
  ++scratch.call;
  std::int64_t loop = 0;
  std::int64_t degree = 0;
  for (std::size_t e = adjacency.begin(node); e < adjacency.end(node); ++e) {
    const int j = adjacency.whole[e].target;
    const std::int64_t w = adjacency.whole[e].weight;
    degree += w;
    if (j == node) {
      loop += w;
      continue;
    }
    const auto group = static_cast<std::size_t>(partition[j]);
    // Listed once, even when an edge rounded to weight 0 leaves the sum at 0.
    if (scratch.listed[group] != scratch.call) {
      scratch.listed[group] = scratch.call;
      scratch.touched.push_back(partition[j]);
    }
    scratch.weight_to[group] += w;
  }
  scratch.gathered_node = node;
  scratch.gathered_version = statistics_version;
  scratch.gathered_groups = num_groups;
  scratch.gathered_loop = loop;
  scratch.gathered_degree = degree;
  return {loop, degree};
}

SingleMoveCounts MCMC::single_move_counts(int node, int source, int target, bool reuse) {
  const int r = source;
  const int t = target;
  SingleMoveCounts move;
  move.new_group = t == num_groups;
  const auto [loop, degree] = gather_node_weights(node, reuse);
  move.loop = loop;
  move.degree = degree;
  move.to_source = node_move_scratch_.weight_to[static_cast<std::size_t>(r)];
  move.to_target = move.new_group ? 0 : node_move_scratch_.weight_to[static_cast<std::size_t>(t)];

  GroupCounts& gr = move.source;
  gr.size = node_counts[r];
  gr.total = edge_counts_sum[r];
  gr.diagonal = edge_counts.get(r, r);
  GroupCounts& gt = move.target;
  if (!move.new_group) {
    gt.size = node_counts[t];
    gt.total = edge_counts_sum[t];
    gt.diagonal = edge_counts.get(t, t);
    move.between = edge_counts.get(r, t);
  }
  gr.new_size = gr.size - 1;
  gr.new_total = gr.total - degree;
  gr.new_diagonal = gr.diagonal - 2 * move.to_source - loop;
  gt.new_size = gt.size + 1;
  gt.new_total = gt.total + degree;
  gt.new_diagonal = gt.diagonal + 2 * move.to_target + loop;
  move.new_between = move.between - move.to_target + move.to_source;
  return move;
}

TermChanges MCMC::single_node_move_delta(int node, int source, int target) {
  NodeMoveScratch& scratch = node_move_scratch_;
  const bool timing = numerics::timing;
  rows_by_size.note_proposal();
  const SingleMoveCounts move = single_move_counts(node, source, target, false);
  const GroupCounts& gr = move.source;
  const GroupCounts& gt = move.target;
  Clock::time_point start;

  // H_k: the two groups' degree terms; an emptied or a new group has none.
  if (timing) start = Clock::now();
  const bool merge = gr.new_size == 0;
  double delta_k = 0.0;
  delta_k -= group_H_k_value(gr.size, gr.total);
  if (!merge) delta_k += group_H_k_value(gr.new_size, gr.new_total);
  if (!move.new_group) delta_k -= group_H_k_value(gt.size, gt.total);
  delta_k += group_H_k_value(gt.new_size, gt.new_total);
  if (timing) start = add_elapsed(time_H_k, start);

  const double delta_M = block_pairs_change(*this, scratch, node, source, target, move);
  if (timing) start = add_elapsed(time_H_M, start);

  const double delta_A = block_count_change(move, scratch);
  if (timing) add_elapsed(time_H_A_G_k_M_b, start);

  return TermChanges{delta_k, delta_M, delta_A};
}

void MCMC::keep_rejected_move_order(int node, int source, bool merge) {
  // A merge applied and undone leaves the node alone under the last label and
  // the group that held that label under the node's old one.
  if (merge) {
    const int last = num_groups - 1;
    if (source != last) swap_groups(source, last);
    return;
  }
  // Any other move out and back leaves the node at the end of its member list,
  // its slot taken by the former last member.
  take_out_member(node, source);
  append_member(node, source);
}

}  // namespace velt::sampler
