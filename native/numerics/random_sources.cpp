#include "numerics/random_sources.hpp"

namespace velt::numerics {

double uniform_random(std::mt19937& engine) {
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

double canonical_draw(std::mt19937& engine) {
  return std::generate_canonical<double, 53>(engine);
}

int uniform_int_draw(std::mt19937& engine, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(engine);
}

double standard_normal_draw(std::mt19937& engine) {
  // A fresh distribution per call: the polar method's companion value is dropped.
  return std::normal_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace velt::numerics
