#include "numerics/proposals.hpp"

#include <cmath>
#include <limits>

#include "numerics/random_sources.hpp"

namespace velt::numerics {

double uniform_proposal(std::mt19937& engine, double x, double step) {
  const double z = standard_normal_draw(engine);
  const double y = (z * step + 0.0) + x;
  // fmod keeps the sign of its first argument, so values below -2 would fold to a
  // negative result; fold their magnitude instead (same period-2 reflection).
  double g = std::fmod(y + 2, 2);
  if (g < 0) g += 2;
  return g > 1 ? 2 - g : g;
}

double exponential_proposal(std::mt19937& engine, double x, double scale, double step) {
  return exponential_inv_cdf(uniform_proposal(engine, exponential_cdf(x, scale), step), scale);
}

double exponential_cdf(double x, double scale) {
  if (x <= 0) return 0.0;
  return 1 - std::exp(-x / scale);
}

double exponential_inv_cdf(double p, double scale) {
  if (p >= 1) return std::numeric_limits<double>::infinity();
  if (p <= 0) return 0.0;
  return -scale * std::log(1 - p);
}

}  // namespace velt::numerics
