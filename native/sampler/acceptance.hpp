// The Metropolis-Hastings test every move of the merge-split method makes.
#pragma once

#include <cmath>
#include <random>

#include "numerics/random_sources.hpp"

namespace velt::sampler {

// A move whose ln acceptance ratio is `log_ratio` is accepted when a uniform u
// on [0, 1) lies below exp(log_ratio). A NaN ratio fails that comparison and is
// rejected; +inf is always accepted, -inf (exp gives 0) never.
inline bool accepts(double u, double log_ratio) { return u < std::exp(log_ratio); }

// The test above on exactly one uniform drawn from `engine`.
inline bool accept_log_ratio(double log_ratio, std::mt19937& engine) {
  return accepts(numerics::uniform_random(engine), log_ratio);
}

}  // namespace velt::sampler
