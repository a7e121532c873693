// Edge weights as covariates of the groups: each pair of groups draws the
// weights of its edges from one distribution (the kernel), whose parameter has a
// conjugate prior set from the whole data set. A pair's term is minus the log of
// the marginal probability (or density) of its weights, a function of the
// pair's sufficient statistics (m edges, X = sum of values, Q = sum of squared
// values) plus a per-edge part that no partition changes. Being a marginal, the
// term charges a pair for its parameter: splitting a pair whose weights share
// one distribution costs about half a log of its edge count, so the weights
// inform the groups without splitting them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velt::numerics {

enum class WeightKernel { exponential, normal, lognormal, geometric, poisson, binomial };

// "exponential", "normal", "lognormal", "geometric", "poisson", "binomial";
// throws std::invalid_argument for any other name.
WeightKernel weight_kernel_named(const std::string& name);
const char* weight_kernel_name(WeightKernel kernel);
// True for the kernels of whole-number weights.
bool discrete_kernel(WeightKernel kernel);

// A kernel with its prior's hyperparameters.
struct KernelPrior {
  WeightKernel kernel = WeightKernel::exponential;
  // Normal kernels (on the weight, or its logarithm): normal-gamma prior with
  // mean mu0 (kappa0 pseudo-observations) and precision ~ Gamma(alpha0, beta0).
  double mu0 = 0.0;
  double kappa0 = 1.0;
  double alpha0 = 1.0;
  double beta0 = 1.0;
  // Exponential and Poisson: rate ~ Gamma(alpha0, beta0), beta0 the data's mean
  // (exponential) or its inverse (Poisson), so the prior is centred on the data.
  // Geometric and binomial: success probability ~ Beta(1, 1).
  int trials = 0;  // binomial: the number of trials n
};

// The value a kernel models for a weight: ln x for the log-normal, x otherwise.
double kernel_value(WeightKernel kernel, double weight);

// Why `weight` is outside the kernel's support (an empty string when it is not):
// "a finite", "a non-negative", "a positive", "a whole non-negative" number, or
// "a whole number from 0 to n".
std::string weight_support_error(WeightKernel kernel, double weight, int trials);

// The prior of `kernel` set from all weights of the graph (raw weights, each
// edge once). `trials` fixes the binomial's n; 0 takes the largest weight.
KernelPrior kernel_prior(WeightKernel kernel, const std::vector<double>& weights, int trials = 0);

// The sufficient statistics of one pair's weights, over kernel values.
struct PairWeight {
  std::int64_t m = 0;
  double X = 0.0;
  double Q = 0.0;
};

// -ln of the marginal probability of a pair's m weights given the prior,
// without the per-edge part (0 for an empty pair).
double pair_weight_term(const KernelPrior& prior, const PairWeight& pair);

// The per-edge part of the same: + ln x! (Poisson), - ln C(n, x) (binomial),
// + ln x (log-normal: the Jacobian that makes its density one of x), 0 otherwise.
double edge_weight_term(const KernelPrior& prior, double weight);

}  // namespace velt::numerics
