#include "numerics/concentration.hpp"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "numerics/limits.hpp"
#include "numerics/log_combinatorics.hpp"

namespace velt::numerics {

double concentration_to_variation(double r) {
  if (r < 0) {
    std::cerr << "Error: Concentration parameter cannot be negative.\n";
    std::exit(1);
  }
  if (r == 0) return 1.0;
  if (std::fabs(r) > std::numeric_limits<double>::max()) return 0.0;
  // exp(log_binom(n, k)) for n = r - 1/2, k = -1/2, formed term by term as
  // log_binom forms it, with ln Gamma(1 + k) taken once: the same bits for a
  // third fewer log-gamma calls.
  constexpr double k = -0.5;
  static const double log_gamma_of_one_plus_k = log_gamma(1 + k);
  const double n = r - 0.5;
  return std::exp((log_gamma(1 + n) - log_gamma_of_one_plus_k) - log_gamma(1 + (n - k)));
}

namespace {

// Bracketing and bisection for 0 < v < 1.
double solve_for_concentration(double v, double tolerance, int max_iterations) {
  double lo = kMinConcentration;
  double f_lo = concentration_to_variation(lo) - v;
  double hi = 1.0;
  double f_hi = concentration_to_variation(hi) - v;
  for (int doublings = 0; f_hi > 0 && doublings < 40; ++doublings) {
    hi = 2 * hi;
    f_hi = concentration_to_variation(hi) - v;
  }
  if (f_hi * f_lo > 0) return 1.0;
  for (int i = 0; i < max_iterations; ++i) {
    const double mid = (hi + lo) * 0.5;
    const double g = concentration_to_variation(mid) - v;
    if (tolerance >= std::fabs(g)) return mid;
    if (f_lo * g <= 0) {
      hi = mid;
    } else {
      lo = mid;
      f_lo = g;
    }
  }
  return (lo + hi) * 0.5;
}

}  // namespace

double variation_to_concentration(double v, double tolerance, int max_iterations) {
  if (v == 0) return std::numeric_limits<double>::infinity();
  if (v == 1) return 0.0;
  if (v < 0 || v > 1) {
    std::cerr << "Error: Variation parameter must be in [0, 1].\n";
    std::exit(1);
  }
  // The last few answers are kept per thread: each sweep's audit solves again for
  // the three variations it holds, which were solved for when they were set, and
  // the answer is the same bits either way.
  struct Solved {
    double variation = std::numeric_limits<double>::quiet_NaN();
    double tolerance = 0.0;
    int max_iterations = 0;
    double concentration = 0.0;
  };
  constexpr int kKept = 8;
  thread_local Solved kept[kKept];
  thread_local int next = 0;
  for (const Solved& solved : kept) {
    if (solved.variation == v && solved.tolerance == tolerance &&
        solved.max_iterations == max_iterations) {
      return solved.concentration;
    }
  }
  const double concentration = solve_for_concentration(v, tolerance, max_iterations);
  kept[next] = {v, tolerance, max_iterations, concentration};
  next = (next + 1) % kKept;
  return concentration;
}

}  // namespace velt::numerics
