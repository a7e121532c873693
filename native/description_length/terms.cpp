// Defines the description-length terms of MCMC, members declared in sampler/mcmc.hpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "numerics/diagnostics.hpp"
#include "numerics/limits.hpp"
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
using numerics::kUniformDegreeConcentration;

// A concentration of 0 (variation 1) would put log_binom at -1 and make H_k NaN;
// the same floor as the negative binomial keeps the form finite.
using numerics::kMinConcentration;

bool uses_dirichlet_form(double concentration) {
  return concentration < kUniformDegreeConcentration;
}

}  // namespace

double MCMC::group_H_k_term(int group) const {
  return group_H_k_value(node_counts[group], edge_counts_sum[group]);
}

double MCMC::group_H_k_value(int count, std::int64_t edge_total) const {
  const auto total = static_cast<int>(edge_total);
  if (uses_dirichlet_form(degree_correction_concentration)) {
    const double c = std::max(degree_correction_concentration, kMinConcentration);
    return log_binom(total + count * c - 1, count * c - 1);
  }
  return total * std::log(count) - log_factorial(total);
}

TermStatistics MCMC::fresh_statistics() const {
  return build_term_statistics(num_nodes, num_groups, node_counts, edge_counts, edge_counts_sum,
                               degrees);
}

Evaluated MCMC::H_k_from(const TermStatistics& stats) const {
  if (numerics::verbose) {
    print("Calculating H_k with current edge counts and parameters:");
    print("degree_correction_concentration: " + format_real(degree_correction_concentration));
  }
  const Evaluated h = evaluate_H_k(stats, degree_correction_concentration);
  if (numerics::verbose) {
    print("Degrees k_i:");
    print(numerics::format_ints(degrees));
    print("edge_counts_sum[r]:");
    print(numerics::format_ints(edge_counts_sum));
  }
  return h;
}

Evaluated MCMC::H_M_from(const TermStatistics& stats) const {
  if (numerics::verbose) {
    print("Calculating H_M with current edge counts and parameters:");
    print("density_in: " + format_real(density_in) + ", density_out: " + format_real(density_out));
    print("concentration_in: " + format_real(concentration_in) +
          ", concentration_out: " + format_real(concentration_out));
  }
  return evaluate_H_M(stats, density_in, density_out, concentration_in, concentration_out);
}

double MCMC::H_M_diagonal_part(const TermStatistics& stats) const {
  return stats.diagonal.total(density_in, 0.5, concentration_in).value;
}

// Both from the counts as they stand, through statistics built afresh; the
// parameter moves use the statistics that node moves keep current instead.
double MCMC::calculate_H_k() const { return H_k_from(fresh_statistics()).value; }
double MCMC::calculate_H_M() const { return H_M_from(fresh_statistics()).value; }

Evaluated MCMC::H_A_G_k_M_b_evaluated() const {
  // Every part is a log-factorial of a non-negative count, so the magnitude is
  // the sum of the parts with their signs dropped.
  Evaluated h;
  for (int i = 0; i < num_nodes; ++i) {
    // Each undirected edge is counted once, from its lower-numbered end.
    for (std::size_t e = adjacency.begin(i); e < adjacency.end(i); ++e) {
      const int j = adjacency.targets[e];
      const double weight = adjacency.weights[e];
      double part = 0.0;
      if (j > i) {
        part = log_factorial(round_weight(weight));
      } else if (j == i) {
        part = log_factorial2(round_weight(weight));
      }
      h.value += part;
      h.magnitude += part;
    }
    const double degree_part = log_factorial(degrees[i]);
    h.value -= degree_part;
    h.magnitude += degree_part;
  }
  const Evaluated blocks = H_A_G_k_M_b_block_part();
  return {h.value + blocks.value, h.magnitude + blocks.magnitude};
}

Evaluated MCMC::H_A_G_k_M_b_block_part() const {
  Evaluated h;
  for (int r = 0; r < num_groups; ++r) {
    int row_total = 0;
    for (const BlockEntry& e : edge_counts.rows[r]) row_total += e.count;
    const double part = log_factorial(row_total);
    h.value += part;
    h.magnitude += part;
  }
  for (int r = 0; r < num_groups; ++r) {
    for (const BlockEntry& e : edge_counts.rows[r]) {
      double part = 0.0;
      const int s = edge_counts.label_of(e.group);
      if (s == r) {
        part = log_factorial2(e.count);
      } else if (s > r) {
        part = log_factorial(e.count);
      }
      h.value -= part;
      h.magnitude += part;
    }
  }
  return h;
}

double MCMC::calculate_H_A_G_k_M_b() const { return H_A_G_k_M_b_evaluated().value; }

}  // namespace velt::sampler
