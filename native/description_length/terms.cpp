// Defines the description-length terms of MCMC, members declared in sampler/mcmc.hpp.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "numerics/diagnostics.hpp"
#include "numerics/log_combinatorics.hpp"
#include "sampler/mcmc.hpp"

namespace velt::sampler {
namespace {

using numerics::format_real;
using numerics::log_binom;
using numerics::log_factorial;
using numerics::log_factorial2;
using numerics::log_neg_binom;
using numerics::print;

// Below this the degree prior is Dirichlet-multinomial; at or above it (and for
// NaN) the uniform limit is used.
constexpr double kUniformDegreeConcentration = 1e8;

// A concentration of 0 (variation 1) would put log_binom at -1 and make H_k NaN;
// the same floor as the negative binomial keeps the form finite.
constexpr double kMinDegreeConcentration = 1e-12;

bool uses_dirichlet_form(double concentration) {
  return concentration < kUniformDegreeConcentration;
}

}  // namespace

double MCMC::group_H_k_term(int group) const {
  const int count = node_counts[group];
  const int total = edge_counts_sum[group];
  if (uses_dirichlet_form(degree_correction_concentration)) {
    const double c = std::max(degree_correction_concentration, kMinDegreeConcentration);
    return log_binom(total + count * c - 1, count * c - 1);
  }
  return total * std::log(count) - log_factorial(total);
}

double MCMC::calculate_H_k() const {
  if (numerics::verbose) {
    print("Calculating H_k with current edge counts and parameters:");
    print("degree_correction_concentration: " + format_real(degree_correction_concentration));
  }
  double h = 0.0;
  if (uses_dirichlet_form(degree_correction_concentration)) {
    const double c = std::max(degree_correction_concentration, kMinDegreeConcentration);
    for (int r = 0; r < num_groups; ++r) {
      h += log_binom(edge_counts_sum[r] + node_counts[r] * c - 1, node_counts[r] * c - 1);
    }
    for (int i = 0; i < num_nodes; ++i) h -= log_binom(degrees[i] + c - 1, c - 1);
  } else {
    for (int r = 0; r < num_groups; ++r) {
      h += edge_counts_sum[r] * std::log(node_counts[r]) - log_factorial(edge_counts_sum[r]);
    }
    for (int i = 0; i < num_nodes; ++i) h += log_factorial(degrees[i]);
  }
  if (numerics::verbose) {
    print("Degrees k_i:");
    print(numerics::format_ints(degrees));
    print("edge_counts_sum[r]:");
    print(numerics::format_ints(edge_counts_sum));
  }
  return h;
}

double MCMC::calculate_H_M() const {
  if (numerics::verbose) {
    print("Calculating H_M with current edge counts and parameters:");
    print("density_in: " + format_real(density_in) + ", density_out: " + format_real(density_out));
    print("concentration_in: " + format_real(concentration_in) +
          ", concentration_out: " + format_real(concentration_out));
  }
  // An empty pair's term depends only on the two group sizes, and with many
  // groups most pairs are empty and most groups small: score each size pair
  // once. The sum still runs over every pair in order, so nothing changes.
  constexpr int kCachedSizes = 64;
  std::vector<double> empty_pair_terms(kCachedSizes * kCachedSizes);
  std::vector<bool> cached(kCachedSizes * kCachedSizes, false);
  double h = 0.0;
  for (int r = 0; r < num_groups; ++r) {
    // Products in double: n_r * n_s overflows int for groups above 46340 nodes.
    const double n_r = node_counts[r];
    h -= log_neg_binom(edge_counts[r][r] / 2, n_r * n_r * density_in * 0.5, concentration_in);
    for (int s = r + 1; s < num_groups; ++s) {
      const int count = edge_counts[r][s];
      if (count == 0 && node_counts[r] < kCachedSizes && node_counts[s] < kCachedSizes) {
        const int slot = node_counts[r] * kCachedSizes + node_counts[s];
        if (!cached[slot]) {
          empty_pair_terms[slot] =
              log_neg_binom(0, n_r * density_out * node_counts[s], concentration_out);
          cached[slot] = true;
        }
        h -= empty_pair_terms[slot];
        continue;
      }
      h -= log_neg_binom(count, n_r * density_out * node_counts[s], concentration_out);
    }
  }
  return h;
}

double MCMC::calculate_H_A_G_k_M_b() const {
  double h = 0.0;
  for (int i = 0; i < num_nodes; ++i) {
    // Each undirected edge is counted once, from its lower-numbered end.
    for (const auto& [j, weight] : neighbors[i]) {
      if (j > i) {
        h += log_factorial(round_weight(weight));
      } else if (j == i) {
        h += log_factorial2(round_weight(weight));
      }
    }
    h -= log_factorial(degrees[i]);
  }
  for (int r = 0; r < num_groups; ++r) {
    int row_total = 0;
    for (int s = 0; s < num_groups; ++s) row_total += edge_counts[r][s];
    h += log_factorial(row_total);
  }
  for (int r = 0; r < num_groups; ++r) {
    h -= log_factorial2(edge_counts[r][r]);
    for (int s = r + 1; s < num_groups; ++s) h -= log_factorial(edge_counts[r][s]);
  }
  return h;
}

}  // namespace velt::sampler
