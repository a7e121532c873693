#include "numerics/log_combinatorics.hpp"

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "numerics/limits.hpp"

namespace velt::numerics {
namespace {

constexpr double kLn2 = 0.6931471805599453;

// The calling thread's table of ln n! (see log_factorial_grow).
thread_local const double* tabulated_log_factorials = nullptr;
thread_local int tabulated_count = 0;

// r ln r for the concentration of the last call on this thread: a scoring pass
// calls the negative binomial with one or two concentrations many times over.
double r_log_r(double r) {
  thread_local double last_r = std::numeric_limits<double>::quiet_NaN();
  thread_local double last_value = 0.0;
  if (r != last_r) {
    last_value = r * std::log(r);
    last_r = r;
  }
  return last_value;
}

// The two overloads differ only in the type of k and in how ln k! is taken in
// the Poisson limit, so the shared body is a template over both.
template <typename Count, typename LogFactorial>
double log_neg_binom_impl(Count k, double mean, double r, LogFactorial log_fact) {
  if (k < 0) return -std::numeric_limits<double>::infinity();
  if (mean == 0.0) return k == 0 ? 0.0 : -std::numeric_limits<double>::infinity();
  if (r < kMinConcentration) {
    r = kMinConcentration;
  } else if (r > kPoissonConcentration) {
    return k * std::log(mean) - mean - log_fact(k);
  }
  if (k == 0 && mean > 0 && mean <= std::numeric_limits<double>::max()) {
    // Most block pairs of a large partition are empty. For k = 0 and a finite
    // positive mean, k ln(mean) and ln C(r - 1, 0) vanish exactly, so the full
    // expression rounds to these same two terms; skipping ln(mean) and reusing
    // r ln r keeps the result bit for bit while halving the logarithms.
    return r_log_r(r) - r * std::log(mean + r);
  }
  return k * std::log(mean) + (log_binom_of_count(r, k) + r * std::log(r)) -
         (r + k) * std::log(mean + r);
}

}  // namespace

double log_gamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

double log_binom(double n, double k) {
  if (k == 0.0) return 0.0;
  return (log_gamma(1 + n) - log_gamma(1 + k)) - log_gamma(1 + (n - k));
}

double log_binom_of_count(double c, double k) {
  const double term = log_binom(c + k - 1, k);
  if (std::isfinite(term) || !(c > 0) || !std::isfinite(k)) return term;
  return (log_gamma(c + k) - log_gamma(1 + k)) - log_gamma(c);
}

namespace {

// ln n! for 0 <= n < size, grown by doubling on demand. Each thread keeps its
// own table, so chains never share or lock it; the entries are the log-gamma
// values themselves, so a table look-up and a direct call agree bit for bit.
// Counts beyond the cap (huge weights) are rare and computed directly.
constexpr int kMaxTabulated = 1 << 22;

double log_factorial_slow(int n) { return log_gamma(static_cast<double>(n + 1)); }

// The small counts that make up nearly every call, filled once when the module
// loads and read-only afterwards, so any thread reads them without a lock or a
// thread-local look-up.
constexpr int kSharedTabulated = 1 << 16;

std::vector<double> tabulate_small() {
  std::vector<double> table(kSharedTabulated);
  for (int i = 0; i < kSharedTabulated; ++i) table[i] = log_factorial_slow(i);
  return table;
}


double log_factorial_grow(int n) {
  thread_local std::vector<double> table;
  if (n >= kMaxTabulated) return log_factorial_slow(n);
  if (static_cast<std::size_t>(n) >= table.size()) {
    std::size_t size = std::max<std::size_t>(table.size(), 1024);
    while (size <= static_cast<std::size_t>(n)) size *= 2;
    const std::size_t old = table.size();
    table.resize(size);
    for (std::size_t i = old; i < size; ++i) table[i] = log_factorial_slow(static_cast<int>(i));
    tabulated_log_factorials = table.data();
    tabulated_count = static_cast<int>(size);
  }
  return table[n];
}

}  // namespace

namespace detail {

const std::vector<double> small_log_factorials = tabulate_small();

double log_factorial_beyond_small(int n) {
  if (n >= 0 && n < tabulated_count) return tabulated_log_factorials[n];
  if (n < 0) return log_factorial_slow(n);
  return log_factorial_grow(n);
}

}  // namespace detail

double log_factorial2(int n) {
  if (n & 1) {
    throw std::runtime_error("log_factorial2 called with odd integer: " + std::to_string(n));
  }
  const int h = n / 2;
  return h * kLn2 + log_factorial(h);
}

double log_neg_binom(int k, double mean, double concentration) {
  return log_neg_binom_impl(k, mean, concentration, [](int n) { return log_factorial(n); });
}

double log_neg_binom(double k, double mean, double concentration) {
  return log_neg_binom_impl(k, mean, concentration,
                            [](double x) { return log_gamma(1 + x); });
}

double log_neg_binom_split(double k, double mean, double concentration) {
  if (k < 0) return -std::numeric_limits<double>::infinity();
  if (mean == 0.0) return k == 0 ? 0.0 : -std::numeric_limits<double>::infinity();
  const double r = std::max(concentration, kMinConcentration);
  if (r > kPoissonConcentration) return log_neg_binom(k, mean, r);
  const double empty = log_neg_binom(0, mean, r);
  if (k == 0) return empty;
  return empty + (log_binom_of_count(r, k) + (k * std::log(mean) - k * std::log(mean + r)));
}

}  // namespace velt::numerics
