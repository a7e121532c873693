/*
 * Evaluates two sums of log terms, H_M and H_k, from histograms instead of from every pair, group
 * and node. build_term_statistics fills the histograms from a whole state, and the evaluators take
 * each distinct key once, weighted by how often it occurs. For pairs of different groups the work
 * is split: empty_pairs_total scores all of them as if they held no edges, and the excess of the
 * non-empty ones is added on top. RowExcess forms the same kind of excess for a single row.
 * Results carry a magnitude beside the value, the sum of the absolute terms.
 */
#include "counts/term_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/limits.hpp"
#include "numerics/log_combinatorics.hpp"

namespace velt::sampler {
namespace {

using numerics::log_binom;
using numerics::log_factorial;
using numerics::log_neg_binom;

using numerics::kMaxDensity;
using numerics::kMinConcentration;
using numerics::kPoissonConcentration;
using numerics::kUniformDegreeConcentration;

// Adds `times` copies of `piece` to a sum and its magnitude.
void accumulate(Evaluated& sum, double times, double piece) {
  // Terms of 5 and -3 give a value of 2 but a magnitude of 8, so the magnitude still shows the
  // size of what cancelled.
  const double term = times * piece;
  sum.value += term;
  sum.magnitude += std::fabs(term);
}

// These two undo pack_group_total: the total sits in the upper 32 bits and the node count in the
// lower, which the narrowing cast isolates.
int unpack_total(std::int64_t key) { return static_cast<int>(key >> 32); }
int unpack_count(std::int64_t key) { return static_cast<int>(static_cast<std::uint32_t>(key)); }



}  // namespace

// Two tables per thread let a caller alternate between two concentrations, each with its own
// table. Only the last one used is tested; a miss switches to the other. The returned reference
// therefore survives a request for one other concentration, but a second differing request reuses
// its table.
CountLogBinoms& count_log_binoms(double c) {
  thread_local CountLogBinoms tables[2];
  thread_local int last = 0;
  if (!tables[last].holds(c)) {
    last = 1 - last;
    tables[last].use(c);
  }
  return tables[last];
}

// Later calls of add index these arrays unchecked, so `largest_size` must cover every size that
// will ever be added. A slot of -1 marks a size that is not listed.
void SizeHistogram::reset(int largest_size) {
  const auto length = static_cast<std::size_t>(std::max(largest_size, 0)) + 1;
  groups_.assign(length, 0);
  slot_.assign(length, -1);
  sizes_.clear();
}

// Keeps sizes_ as exactly the sizes with a non-zero number of groups, in no particular order, with
// slot_ giving each one's position. If 5 empties in the list 5, 2, 9, the 9 takes its place and
// the list becomes 9, 2.
void SizeHistogram::add(int size, int delta) {
  int& groups = groups_[size];
  groups += delta;
  if (groups != 0 && slot_[size] < 0) {
    slot_[size] = static_cast<int>(sizes_.size());
    sizes_.push_back(size);
  } else if (groups == 0 && slot_[size] >= 0) {
    // Fill the hole with the last listed size.
    const int hole = slot_[size];
    const int moved = sizes_.back();
    sizes_[hole] = moved;
    slot_[moved] = hole;
    sizes_.pop_back();
    // Must follow the write to slot_[moved]: when the emptied size is itself the last one listed,
    // both are the same element and -1 has to win.
    slot_[size] = -1;
  }
}

// Doubles from at least 64 until `index` fits, so index 100 gives a length of 128. The cap means
// `index` must be below kDirect.
void ProductTotals::grow(std::size_t index) {
  std::size_t length = std::max<std::size_t>(64, slot_.size());
  while (length <= index) length *= 2;
  length = std::min(length, static_cast<std::size_t>(kDirect));
  slot_.resize(length, -1);
}

// The part of the log probability that a pair's edges add to that of an empty pair. The factors in
// the mean depend only on the product q, so they are taken once per q with the summed counts; the
// factor in the count alone is taken once per distinct k. Above kPoissonConcentration the Poisson
// forms replace both.
Evaluated NegBinomPairs::excess(double density, double scale, double concentration) const {
  Evaluated sum;
  double c = concentration;
  if (c < kMinConcentration) c = kMinConcentration;
  const bool poisson = concentration > kPoissonConcentration;
  bool zero_mean = false;
  by_product_.for_each([&](std::int64_t q, const ProductTotals::Totals& totals) {
    // Besides saving work, this avoids 0 times ln 0, a NaN, when the mean is zero as well.
    if (totals.count_sum == 0) return;
    const double mean = density * static_cast<double>(q) * scale;
    if (mean == 0.0) zero_mean = true;
    const double k_sum = static_cast<double>(totals.count_sum);
    accumulate(sum, k_sum, std::log(mean));
    if (!poisson) accumulate(sum, -k_sum, std::log(mean + c));
  });
  // Edges where the mean is zero are impossible, so the sum is minus infinity. The visitor can
  // only leave its own call, which is why a flag carries this out.
  if (zero_mean) {
    return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  }
  CountLogBinoms* table = poisson ? nullptr : &count_log_binoms(c);
  const auto add_count = [&](int k, double pairs) {
    if (poisson) {
      accumulate(sum, -pairs, log_factorial(k));
    } else {
      accumulate(sum, pairs, table->get(k));
    }
  };
  // Starts at 1 because a count of zero adds nothing to the excess; its share belongs to the
  // empty-pair term.
  for (std::size_t k = 1; k < small_counts_.size(); ++k) {
    if (small_counts_[k] != 0) add_count(static_cast<int>(k), static_cast<double>(small_counts_[k]));
  }
  for (const CounterSlot& slot : large_counts_.slots()) {
    if (!slot.used || slot.first == 0 || slot.key == 0) continue;
    add_count(static_cast<int>(slot.key), static_cast<double>(slot.first));
  }
  return sum;
}

// Adds the empty-pair term for every recorded pair, including those without edges, which excess
// passes over.
Evaluated NegBinomPairs::total(double density, double scale, double concentration) const {
  Evaluated sum = excess(density, scale, concentration);
  by_product_.for_each([&](std::int64_t q, const ProductTotals::Totals& totals) {
    if (totals.pairs == 0) return;
    const double mean = density * static_cast<double>(q) * scale;
    accumulate(sum, static_cast<double>(totals.pairs), log_neg_binom(0, mean, concentration));
  });
  return sum;
}

std::int64_t pack_group_total(int edge_total, int node_count) {
  // The casts through unsigned 32 bits stop a sign extension of the lower half from spilling into
  // the total.
  return static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(edge_total)) << 32) |
      static_cast<std::uint32_t>(node_count));
}

TermStatistics build_term_statistics(int num_nodes, int num_groups,
                                     const std::vector<int>& node_counts,
                                     const BlockCounts& edge_counts,
                                     const std::vector<int>& edge_counts_sum,
                                     const std::vector<int>& degrees) {
  TermStatistics stats;
  // At least num_nodes, so no regrouping of these nodes can produce a size beyond the histogram.
  int largest = num_nodes;
  for (int r = 0; r < num_groups; ++r) largest = std::max(largest, node_counts[r]);
  stats.sizes.reset(largest);
  for (int r = 0; r < num_groups; ++r) {
    const std::int64_t n_r = node_counts[r];
    stats.sizes.add(node_counts[r], 1);
    // Recorded for every group, even one with no inner edges, because the diagonal is scored by
    // total and has no separate pass for empty pairs.
    stats.diagonal.add(edge_counts.get(r, r) / 2, n_r * n_r, 1);
    stats.group_totals.add(pack_group_total(edge_counts_sum[r], node_counts[r]), 1);
    for (const BlockEntry& e : edge_counts.rows[r]) {
      const int s = edge_counts.label_of(e.group);
      // Each pair stands in the rows of both its groups; taking it only from the lower label
      // counts it once.
      if (s > r) stats.off_diagonal.add(e.count, n_r * node_counts[s], 1);
    }
  }
  for (int i = 0; i < num_nodes; ++i) stats.degrees.add(degrees[i], 1);
  return stats;
}

// Leaves the per-size counts alone: finish is what zeroes them, so a row that was begun must be
// finished before the next.
void RowExcess::begin(double concentration) {
  concentration_ = concentration < kMinConcentration ? kMinConcentration : concentration;
  poisson_ = concentration > kPoissonConcentration;
  count_part_ = 0.0;
  log_binoms_.use(concentration_);
}

// `scaled_density` holds everything in the mean except the other group's size. With 0.2, size 10,
// a count sum of 6 and concentration 1, the mean is 2 and the size adds 6 ln 2 - 6 ln 3.
double RowExcess::finish(double scaled_density) {
  double logs = 0.0;
  for (int size : sizes_) {
    const auto index = static_cast<std::size_t>(size);
    const double counts = counts_by_size_[index];
    counts_by_size_[index] = 0.0;
    const double mean = scaled_density * size;
    if (mean == 0.0) {
      logs += -std::numeric_limits<double>::infinity();
    } else if (poisson_) {
      logs += counts * std::log(mean);
    } else {
      logs += counts * std::log(mean) - counts * std::log(mean + concentration_);
    }
  }
  sizes_.clear();
  return count_part_ + logs;
}

// Walks pairs of distinct sizes, not of groups. Two groups of size 3 and four of size 5 give 1, 6
// and 8 pairs at products 9, 25 and 15, which are all 15 pairs of the six groups.
Evaluated empty_pairs_total(const SizeHistogram& sizes, double density, double concentration) {
  Evaluated sum;
  const std::vector<int>& present = sizes.sizes();
  // Densities up to 1e250 keep every mean finite (sizes are below 2^31).
  if (density > 0.0 && density <= kMaxDensity && concentration >= kMinConcentration &&
      concentration <= kPoissonConcentration) {
    // log_neg_binom(0, mu, c) in its general form, c ln c - c ln(mu + c), formed
    // as it forms it (same bits) but without a call and its branches per pair.
    const double c = concentration;
    const double c_log_c = c * std::log(c);
    for (std::size_t i = 0; i < present.size(); ++i) {
      const int a = present[i];
      const double groups_a = sizes.groups_of(a);
      const double same = groups_a * (groups_a - 1) * 0.5;
      if (same > 0) accumulate(sum, same, c_log_c - c * std::log(a * density * a + c));
      for (std::size_t j = i + 1; j < present.size(); ++j) {
        const int b = present[j];
        accumulate(sum, groups_a * sizes.groups_of(b),
                   c_log_c - c * std::log(a * density * b + c));
      }
    }
    return sum;
  }
  // The same walk through log_neg_binom, for the parameters outside the range above, such as a
  // zero density or a Poisson concentration.
  for (std::size_t i = 0; i < present.size(); ++i) {
    const int a = present[i];
    const double groups_a = sizes.groups_of(a);
    const double same = groups_a * (groups_a - 1) * 0.5;
    if (same > 0) {
      accumulate(sum, same, log_neg_binom(0, a * density * a, concentration));
    }
    for (std::size_t j = i + 1; j < present.size(); ++j) {
      const int b = present[j];
      accumulate(sum, groups_a * sizes.groups_of(b),
                 log_neg_binom(0, a * density * b, concentration));
    }
  }
  return sum;
}

Evaluated evaluate_H_M(const TermStatistics& stats, double density_in, double density_out,
                       double concentration_in, double concentration_out) {
  // The factor 0.5 makes the mean of a group of 4 nodes 8 times the density, matching the halved
  // diagonal counts.
  const Evaluated diagonal = stats.diagonal.total(density_in, 0.5, concentration_in);
  const Evaluated empty = empty_pairs_total(stats.sizes, density_out, concentration_out);
  const Evaluated filled = stats.off_diagonal.excess(density_out, 1.0, concentration_out);
  return {-((diagonal.value + empty.value) + filled.value),
          diagonal.magnitude + empty.magnitude + filled.magnitude};
}

Evaluated evaluate_H_k(const TermStatistics& stats, double degree_correction_concentration) {
  Evaluated sum;
  if (degree_correction_concentration < kUniformDegreeConcentration) {
    const double c = std::max(degree_correction_concentration, kMinConcentration);
    // ln C(e + n c - 1, n c - 1) = ln G(e + n c) - ln G(n c) - ln G(1 + ((e + n c - 1) -
    // (n c - 1))), as log_binom forms it, for each distinct (e, n). The middle
    // part depends on the group size n alone, so it is taken once per size; the
    // last is ln e! up to the rounding of its argument, read from the table.
    struct SizeTerm {
      std::uint64_t stamp = 0;
      double value = 0.0;
    };
    thread_local std::vector<SizeTerm> size_terms;
    thread_local std::uint64_t stamp = 0;
    // A new stamp outdates all values of earlier calls, which may have had another c, without
    // clearing the table. It is at least 1 here, so fresh entries with stamp 0 count as missing.
    ++stamp;
    const auto size_term = [&](int count) {
      const double k = count * c - 1;
      const auto index = static_cast<std::size_t>(count);
      // Sizes outside the table's range are computed directly, which bounds its length.
      if (count < 0 || count > (1 << 20)) return numerics::log_gamma(1 + k);
      if (index >= size_terms.size()) size_terms.resize(index + 1);
      SizeTerm& term = size_terms[index];
      if (term.stamp != stamp) term = {stamp, numerics::log_gamma(1 + k)};
      return term.value;
    };
    for (const CounterSlot& slot : stats.group_totals.slots()) {
      if (!slot.used || slot.first == 0) continue;
      const int total = unpack_total(slot.key);
      const int count = unpack_count(slot.key);
      double part = 0.0;
      // In both excluded cases the binomial is 1 and its log 0. Otherwise, with c = 1, a total of
      // 3 over 2 nodes gives ln 24 - 0 - ln 6 = ln 4.
      if (total > 0 && count * c - 1 != 0.0) {
        const double n = total + count * c - 1;
        part = (numerics::log_gamma(1 + n) - size_term(count)) - log_factorial(total);
      }
      accumulate(sum, static_cast<double>(slot.first), part);
    }
    for (const CounterSlot& slot : stats.degrees.slots()) {
      if (!slot.used || slot.first == 0) continue;
      const int k = static_cast<int>(slot.key);
      accumulate(sum, -static_cast<double>(slot.first), log_binom(k + c - 1, c - 1));
    }
  } else {
    // The limit of even shares: a group adds e ln n - ln e! and each node ln k!. Degrees 2 and 1
    // in a group of two give 3 ln 2 - ln 6 + ln 2, or ln(8/3).
    for (const CounterSlot& slot : stats.group_totals.slots()) {
      if (!slot.used || slot.first == 0) continue;
      const int total = unpack_total(slot.key);
      const int count = unpack_count(slot.key);
      accumulate(sum, static_cast<double>(slot.first),
                 total * std::log(count) - log_factorial(total));
    }
    for (const CounterSlot& slot : stats.degrees.slots()) {
      if (!slot.used || slot.first == 0) continue;
      accumulate(sum, static_cast<double>(slot.first), log_factorial(static_cast<int>(slot.key)));
    }
  }
  return sum;
}

}  // namespace velt::sampler
