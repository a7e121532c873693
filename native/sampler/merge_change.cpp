// Defines a member of MCMC declared in sampler/mcmc.hpp: the change of the full
// description length that merging two groups would make. The minimiser scores
// several merges per group and level; reading them from the counts costs the
// two rows instead of moving every member twice.
#include <algorithm>
#include <cstdint>

#include "counts/count_log_binoms.hpp"
#include "counts/term_statistics.hpp"
#include "numerics/limits.hpp"

#include "numerics/log_combinatorics.hpp"
#include "sampler/mcmc.hpp"

namespace velt::sampler {

double MCMC::merge_change(int a, int b) const {
  using numerics::log_binom;
  using numerics::log_factorial;
  using numerics::log_factorial2;

  const std::int64_t n_a = node_counts[a];
  const std::int64_t n_b = node_counts[b];
  const std::int64_t n = n_a + n_b;
  const int e_a = edge_counts_sum[a];
  const int e_b = edge_counts_sum[b];
  const int e_aa = edge_counts.get(a, a);
  const int e_bb = edge_counts.get(b, b);
  const int e_ab = edge_counts.get(a, b);
  const int e_merged = e_aa + e_bb + 2 * e_ab;

  const double H_b_change =
      (log_binom(num_nodes - 1, num_groups - 2) - log_binom(num_nodes - 1, num_groups - 1)) +
      (log_factorial(static_cast<int>(n_a)) + log_factorial(static_cast<int>(n_b)) -
       log_factorial(static_cast<int>(n)));
  const double H_k_change = group_H_k_value(static_cast<int>(n), std::int64_t{e_a} + e_b) -
                            group_H_k_value(static_cast<int>(n_a), e_a) -
                            group_H_k_value(static_cast<int>(n_b), e_b);

  // H_M and H_A_G_k_M_b carry minus the log-terms of the pairs, so a pair that
  // leaves adds its term back and a pair that appears subtracts it.
  // The count parts come from the thread's tables (the same bits as
  // log_neg_binom's log-gammas); fetched once, both stay for this call.
  const auto clamped = [](double c) { return std::max(c, numerics::kMinConcentration); };
  CountLogBinoms& inside = count_log_binoms(clamped(concentration_in));
  CountLogBinoms& between = count_log_binoms(clamped(concentration_out));
  const auto diagonal = [&](int count, std::int64_t size) {
    return log_neg_binom_tabled(inside, count / 2,
                                static_cast<double>(size) * size * density_in * 0.5,
                                concentration_in);
  };
  const auto pair = [&](int count, std::int64_t size_r, std::int64_t size_s) {
    return log_neg_binom_tabled(between, count, size_r * density_out * size_s,
                                concentration_out);
  };
  const auto empty_with = [&](std::int64_t size) {
    return -pair(0, n, size) + pair(0, n_a, size) + pair(0, n_b, size);
  };
  double H_M_change = -diagonal(e_merged, n) + diagonal(e_aa, n_a) + diagonal(e_bb, n_b) +
                      pair(e_ab, n_a, n_b);
  double H_A_change = (log_factorial(e_a + e_b) - log_factorial(e_a) - log_factorial(e_b)) +
                      (-log_factorial2(e_merged) + log_factorial2(e_aa) + log_factorial2(e_bb) +
                       log_factorial(e_ab));

  // Every other group as if its pairs with a and b were empty, from the size
  // histogram (which counts a and b too), then the non-empty pairs corrected.
  double empty = 0.0;
  for (int size : statistics.sizes.sizes()) {
    empty += statistics.sizes.groups_of(size) * empty_with(size);
  }
  empty -= empty_with(n_a) + empty_with(n_b);

  const BlockRow& row_a = edge_counts.rows[a];
  const BlockRow& row_b = edge_counts.rows[b];
  const int id_a = edge_counts.id_of(a);
  const int id_b = edge_counts.id_of(b);
  double filled = 0.0;
  double shared = 0.0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < row_a.size() || j < row_b.size()) {
    int id = 0;
    int k_a = 0;
    int k_b = 0;
    if (j == row_b.size() || (i < row_a.size() && row_a[i].group < row_b[j].group)) {
      id = row_a[i].group;
      k_a = row_a[i++].count;
    } else if (i == row_a.size() || row_b[j].group < row_a[i].group) {
      id = row_b[j].group;
      k_b = row_b[j++].count;
    } else {
      id = row_a[i].group;
      k_a = row_a[i++].count;
      k_b = row_b[j++].count;
    }
    if (id == id_a || id == id_b) continue;
    const std::int64_t n_t = node_counts[edge_counts.label_of(id)];
    filled += (-pair(k_a + k_b, n, n_t) + pair(k_a, n_a, n_t) + pair(k_b, n_b, n_t)) -
              empty_with(n_t);
    shared += -log_factorial(k_a + k_b) + log_factorial(k_a) + log_factorial(k_b);
  }
  H_M_change += empty + filled;
  H_A_change += shared;
  const double change = ((H_b_change + H_k_change) + H_M_change) + H_A_change;
  return weight_model ? change + weight_merge_change(a, b) : change;
}

}  // namespace velt::sampler
