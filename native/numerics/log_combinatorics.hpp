// Log-space combinatorics shared by every scoring routine. All results are natural
// logarithms in IEEE double precision; the special cases are part of the scores.
#pragma once

#include <cstddef>
#include <vector>

namespace velt::numerics {

// ln|Gamma(x)|, +inf at the poles. Reentrant: chains call it from several threads,
// and the plain C function writes the global sign variable.
double log_gamma(double x);

// ln C(n, k) through log-gamma; exactly 0 when k == 0 (whatever n is).
double log_binom(double n, double k);

// ln C(c + k - 1, k), a negative binomial's count term for concentration c > 0:
// log_binom(c + k - 1, k), except where c is too small to survive that sum
// (from k = 2^14 at the smallest concentration), which leaves ln Gamma(0) =
// inf for a term whose true value is finite; there it is ln Gamma(c + k) -
// ln Gamma(1 + k) - ln Gamma(c), formed without the sum.
double log_binom_of_count(double c, double k);

namespace detail {
// ln n! of the small counts that make up nearly every call, filled once when the
// module loads and read-only afterwards (empty until then).
extern const std::vector<double> small_log_factorials;
// Every other n: per-thread table grown by doubling, or log-gamma directly.
double log_factorial_beyond_small(int n);
}  // namespace detail

// ln n!, with n + 1 formed in integer arithmetic (log_factorial(-1) is +inf).
// Inline because node moves take one per changed block count.
inline double log_factorial(int n) {
  if (n >= 0 && static_cast<std::size_t>(n) < detail::small_log_factorials.size()) {
    return detail::small_log_factorials[static_cast<std::size_t>(n)];
  }
  return detail::log_factorial_beyond_small(n);
}

// ln n!! for even n; throws std::runtime_error for odd n (negative included).
double log_factorial2(int n);

// ln P(k) of a negative binomial with the given mean and concentration (shape).
double log_neg_binom(int k, double mean, double concentration);
double log_neg_binom(double k, double mean, double concentration);
// The same value formed as the block statistics form it: the pair as if empty,
// log_neg_binom(0, mean, c), plus what its count adds, ln C(c + k - 1, k) +
// (k ln mean - k ln(mean + c)). Under a large concentration c ln c and
// ln C(c + k - 1, k) are many orders above the term, and each grouping of them
// rounds its own way: a term kept current move by move matches its recount
// only if both form it alike.
double log_neg_binom_split(double k, double mean, double concentration);

}  // namespace velt::numerics
