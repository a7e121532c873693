#include "numerics/value_check.hpp"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace velt::numerics {

double value_check(double actual, double stored, double tolerance, bool enabled,
                   const std::string& name) {
  if (!enabled) return actual;
  const double effective = std::fabs(actual) > 1 ? tolerance * std::fabs(actual) : tolerance;
  const double difference = std::fabs(actual - stored);
  if (difference > effective || std::isunordered(actual, stored)) {
    std::cerr << "Error: " << name << " does not match the actual value.\n"
              << name << ": " << stored << ", " << name << "_actual: " << actual << "\n";
    std::exit(1);
  }
  return actual;
}

}  // namespace velt::numerics
