// The two-way mapping between a concentration and the bounded variation the
// sampler moves. Out-of-domain arguments end the process (status 1).
#pragma once

namespace velt::numerics {

// Gamma(r + 1/2) / (Gamma(1/2) Gamma(r + 1)): 1 at r = 0, falling to 0 as r grows.
double concentration_to_variation(double concentration);

// Inverse of concentration_to_variation by bracketing and bisection; +inf at 0,
// 0 at 1, and 1.0 when no bracket exists. Every caller passes 1e-8 and 100.
double variation_to_concentration(double variation, double tolerance, int max_iterations);

}  // namespace velt::numerics
