/*
 * Each check returns `actual` at once when disabled; otherwise it turns the tolerance into an
 * absolute bound and leaves the verdict to one shared comparison, which returns `actual` or ends
 * the process.
 */
#include "numerics/value_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace velt::numerics {

namespace {

double compare(double actual, double stored, double effective, const std::string& name) {
  const double difference = std::fabs(actual - stored);
  // A NaN difference is never greater than the bound, so NaN inputs need the second test. Equal
  // infinities also differ by NaN but are ordered, and so they pass.
  if (difference > effective || std::isunordered(actual, stored)) {
    std::cerr << "Error: " << name << " does not match the actual value.\n"
              << name << ": " << stored << ", " << name << "_actual: " << actual << "\n";
    std::exit(1);
  }
  return actual;
}

}  // namespace

double value_check(double actual, double stored, double tolerance, bool enabled,
                   const std::string& name) {
  if (!enabled) return actual;
  const double effective = std::fabs(actual) > 1 ? tolerance * std::fabs(actual) : tolerance;
  return compare(actual, stored, effective, name);
}

double value_check_scaled(double actual, double stored, double tolerance, double scale,
                          bool enabled, const std::string& name) {
  if (!enabled) return actual;
  // A NaN or infinite scale would excuse everything; it then falls back to |actual|.
  const double bound = std::isfinite(scale) ? std::max(std::fabs(actual), scale) : std::fabs(actual);
  // Tolerance 1e-9, actual 2 and scale 1e6 allow a difference of 1e-3.
  const double effective = tolerance * std::max(1.0, bound);
  return compare(actual, stored, effective, name);
}

}  // namespace velt::numerics
