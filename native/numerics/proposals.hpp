// Bounded random-walk proposals for the continuous parameters. Both walk in the
// cumulative-probability coordinate of their prior, so they are symmetric with
// respect to it and need no Hastings term.
#pragma once

#include <random>

namespace velt::numerics {

// Gaussian step of size `step` from x, reflected into [0, 1]; one normal draw on `engine`.
double uniform_proposal(std::mt19937& engine, double x, double step);

// uniform_proposal on the exponential CDF of the given scale, mapped back to x >= 0.
double exponential_proposal(std::mt19937& engine, double x, double scale, double step);

double exponential_cdf(double x, double scale);
double exponential_inv_cdf(double p, double scale);

}  // namespace velt::numerics
