// Sufficient statistics of the description-length terms. Every term is a sum of
// one function of a few integers per group or per pair of groups, so it can be
// evaluated once per distinct value of those integers, times how often the value
// occurs. That makes a parameter move cost O(distinct values) instead of O(B^2).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "counts/count_log_binoms.hpp"
#include "counts/flat_counter.hpp"
#include "numerics/log_combinatorics.hpp"
#include "counts/block_counts.hpp"

namespace velt::sampler {

// A value together with the sum of the absolute values of the pieces added to
// form it: the scale that its rounding error is relative to.
struct Evaluated {
  double value = 0.0;
  double magnitude = 0.0;
};

// How many groups have each size, with the sizes present listed for iteration.
class SizeHistogram {
 public:
  void reset(int largest_size);
  void add(int size, int delta);
  int groups_of(int size) const { return groups_[size]; }
  const std::vector<int>& sizes() const { return sizes_; }

 private:
  std::vector<int> groups_;  // indexed by size
  std::vector<int> slot_;    // position of a size in sizes_, -1 when absent
  std::vector<int> sizes_;
};

// Per size product q: how many pairs have it and their summed counts. Node moves
// change the totals of every pair of the two changed groups, and parameter moves
// read them all: products below kDirect (all of them unless groups hold a few
// thousand nodes) find their place through a vector indexed by q, and the non-zero
// totals sit packed in one list that readers walk in order; larger products are
// hashed.
class ProductTotals {
 public:
  struct Totals {
    std::int64_t pairs = 0;
    std::int64_t count_sum = 0;
  };
  void add(std::int64_t q, std::int64_t pairs, std::int64_t count_sum) {
    if (q < 0 || q >= kDirect) {
      large_.add(q, pairs, count_sum);
      return;
    }
    const auto index = static_cast<std::size_t>(q);
    if (index >= slot_.size()) grow(index);
    int slot = slot_[index];
    if (slot < 0) {
      if (pairs == 0 && count_sum == 0) return;
      slot = static_cast<int>(present_.size());
      slot_[index] = slot;
      present_.push_back({q, {}});
    }
    Listed& listed = present_[static_cast<std::size_t>(slot)];
    listed.totals.pairs += pairs;
    listed.totals.count_sum += count_sum;
    if (listed.totals.pairs == 0 && listed.totals.count_sum == 0) {
      // Fill the hole with the last listed product.
      const Listed moved = present_.back();
      present_[static_cast<std::size_t>(slot)] = moved;
      slot_[static_cast<std::size_t>(moved.q)] = slot;
      present_.pop_back();
      slot_[index] = -1;
    }
  }
  // f(q, totals) for every product with non-zero totals.
  template <typename F>
  void for_each(F f) const {
    for (const Listed& listed : present_) f(listed.q, listed.totals);
    for (const CounterSlot& slot : large_.slots()) {
      if (!slot.used || (slot.first == 0 && slot.second == 0)) continue;
      f(slot.key, Totals{slot.first, slot.second});
    }
  }

 private:
  static constexpr std::int64_t kDirect = std::int64_t{1} << 22;
  struct Listed {
    std::int64_t q = 0;
    Totals totals;
  };
  void grow(std::size_t index);
  std::vector<int> slot_;  // by q: position in present_, -1 when absent
  std::vector<Listed> present_;
  FlatCounter large_;
};

// A multiset of block pairs (count k, size product q) for sums of
// log_neg_binom(k, scale * density * q, concentration).
class NegBinomPairs {
 public:
  void add(std::int64_t k, std::int64_t q, int delta) {
    if (k >= 0 && k < kDirectCounts) {
      const auto index = static_cast<std::size_t>(k);
      if (index >= small_counts_.size()) small_counts_.resize(index + 1, 0);
      small_counts_[index] += delta;
    } else {
      large_counts_.add(k, delta);
    }
    by_product_.add(q, delta, delta * k);
  }
  // One pair of count k whose size product changes from `from` to `to`.
  void move_product(std::int64_t k, std::int64_t from, std::int64_t to) {
    move_products(1, k, from, to);
  }
  // `pairs` pairs of summed count `count_sum`, all of one size product, that
  // move together to another: one update per product instead of one per pair.
  void move_products(std::int64_t pairs, std::int64_t count_sum, std::int64_t from,
                     std::int64_t to) {
    by_product_.add(from, -pairs, -count_sum);
    by_product_.add(to, pairs, count_sum);
  }
  // The sum over all pairs.
  Evaluated total(double density, double scale, double concentration) const;
  // The sum of log_neg_binom(k, mu, c) - log_neg_binom(0, mu, c): what the pairs
  // add on top of the same pairs all empty.
  Evaluated excess(double density, double scale, double concentration) const;

 private:
  // k -> pairs: small counts, the vast majority, in a vector indexed by k (no
  // hashing in node moves), the rest in a counter.
  static constexpr std::int64_t kDirectCounts = 4096;
  std::vector<std::int64_t> small_counts_;
  FlatCounter large_counts_;
  ProductTotals by_product_;  // q -> (pairs, sum of k)
};

// The calling thread's table of log_binom(c + k - 1, k) for concentration c.
// H_M and merge scores ask under two concentrations in turn (inside groups and
// between them), so two tables are kept: with one, each would refill it twice.
// The reference holds until a third concentration is asked for.
CountLogBinoms& count_log_binoms(double concentration);

// Everything the H_k and H_M sums need, for one partition.
struct TermStatistics {
  SizeHistogram sizes;
  NegBinomPairs diagonal;      // per group: (e_rr / 2, n_r^2)
  NegBinomPairs off_diagonal;  // per non-empty pair r < s: (e_rs, n_r * n_s)
  FlatCounter group_totals;    // (e_r, n_r) packed -> groups
  FlatCounter degrees;         // k_i -> nodes
};

std::int64_t pack_group_total(int edge_total, int node_count);

// From scratch, in O(N + B + non-zero blocks).
TermStatistics build_term_statistics(int num_nodes, int num_groups,
                                     const std::vector<int>& node_counts,
                                     const BlockCounts& edge_counts,
                                     const std::vector<int>& edge_counts_sum,
                                     const std::vector<int>& degrees);

// The sum of weight * log_neg_binom_excess(count, a * size, c) over the
// non-empty pairs of one group's row, where a is the group's size times the
// density. The excess splits into count * (ln mu - ln(mu + c)) and a part in the
// count alone; mu depends on the pair only through the other group's size, so the
// two logarithms are taken once per distinct size, times the summed weighted
// counts of that size, instead of once per pair. Scratch is kept between rows.
class RowExcess {
 public:
  void begin(double concentration);
  // count > 0, size >= 0, weight > 0. Defined here: node moves call it once
  // per non-empty pair of every changed row.
  void add(int count, int size, double weight) {
    count_part_ +=
        weight * (poisson_ ? -numerics::log_factorial(count) : log_binoms_.get(count));
    const auto index = static_cast<std::size_t>(size);
    if (index >= counts_by_size_.size()) counts_by_size_.resize(index + 1, 0.0);
    if (counts_by_size_[index] == 0.0) sizes_.push_back(size);
    counts_by_size_[index] += weight * count;
  }
  // The sum for the entries added since begin, with mu = scaled_density * size.
  double finish(double scaled_density);

 private:
  double concentration_ = 0.0;
  bool poisson_ = false;
  double count_part_ = 0.0;
  // Held here rather than behind a thread-local, whose every look-up costs a call.
  CountLogBinoms log_binoms_;
  std::vector<double> counts_by_size_;
  std::vector<int> sizes_;
};

// The sum over every pair r < s of groups of log_neg_binom(0, n_r rho n_s, c),
// from the size histogram: O(distinct sizes^2).
Evaluated empty_pairs_total(const SizeHistogram& sizes, double density, double concentration);

// H_M and H_k from statistics.
Evaluated evaluate_H_M(const TermStatistics& stats, double density_in, double density_out,
                       double concentration_in, double concentration_out);
Evaluated evaluate_H_k(const TermStatistics& stats, double degree_correction_concentration);

}  // namespace velt::sampler
