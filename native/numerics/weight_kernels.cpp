/*
 * Scores edge weights by closed-form marginals under conjugate priors. A kernel is chosen by name,
 * each weight can be tested against its support, and kernel_prior derives the hyperparameters from
 * all weights. pair_weight_term then needs only a pair's m, X and Q, and edge_weight_term supplies
 * what depends on single weights. Nothing is kept between calls, so the same prior must be passed
 * for all terms that are to be compared. The logarithms and count terms assume weights that
 * weight_support_error accepts.
 */
#include "numerics/weight_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "numerics/log_combinatorics.hpp"

namespace velt::numerics {

namespace {

constexpr double kLogTwoPi = 1.8378770664093454836;
// A square is then at most 1e200, which leaves room for about 1e108 of them in a sum before a
// double overflows.
constexpr double kMaxCovariate = 1e100;
// The binomial's number of trials is an int.
constexpr int kMaxTrials = 2147483647;

bool whole(double x) { return std::floor(x) == x; }

// ln Gamma(x); a table look-up when x - 1 is a whole number in int range, as sums
// of counts are (the table holds the log-gamma values themselves, so the two
// agree bit for bit).
double log_gamma_of(double x) {
  const double n = x - 1.0;
  // The strict upper bound keeps n + 1, which log_factorial forms as an int, from overflowing. x =
  // 5 gives n = 4 and ln 4! = ln 24; x = 2.5 fails the whole-number test and goes to log_gamma.
  if (n >= 0.0 && n < 2147483647.0 && whole(n)) return log_factorial(static_cast<int>(n));
  return log_gamma(x);
}

// Mean and population variance of the kernel values of `weights`.
struct Moments {
  double mean = 0.0;
  double variance = 0.0;
  double largest = 0.0;
};

// Makes one pass for the mean and a second for the squared deviations from it. No weights give all
// zeros, which kernel_prior turns into its fallback values.
Moments moments(WeightKernel kernel, const std::vector<double>& weights) {
  Moments result;
  if (weights.empty()) return result;
  double total = 0.0;
  for (double w : weights) {
    total += kernel_value(kernel, w);
    // Taken from the raw weight, not the kernel value: only the binomial's number of trials is
    // derived from it.
    result.largest = std::max(result.largest, w);
  }
  result.mean = total / static_cast<double>(weights.size());
  double spread = 0.0;
  for (double w : weights) {
    const double d = kernel_value(kernel, w) - result.mean;
    spread += d * d;
  }
  result.variance = spread / static_cast<double>(weights.size());
  return result;
}

// -ln of the normal-gamma marginal of m values with sum X and sum of squares Q.
double normal_term(const KernelPrior& p, const PairWeight& pair) {
  const double m = static_cast<double>(pair.m);
  // Divides by m, so the pair must have an edge; pair_weight_term returns before this for an empty
  // one.
  const double mean = pair.X / m;
  // Q - X^2/m is a sum of squares; rounding may leave it slightly negative.
  const double spread = std::max(0.0, pair.Q - pair.X * mean);
  const double kappa_n = p.kappa0 + m;
  const double alpha_n = p.alpha0 + 0.5 * m;
  const double shift = mean - p.mu0;
  // Values 1 and 3 under mu0 = 2 and kappa0 = alpha0 = beta0 = 1 have m = 2, X = 4, Q = 10: mean
  // 2, spread 10 - 8 = 2, kappa_n = 3, alpha_n = 2, shift 0 and beta_n = 1 + 1 + 0 = 2.
  const double beta_n = p.beta0 + 0.5 * spread + p.kappa0 * m * shift * shift / (2.0 * kappa_n);
  return 0.5 * m * kLogTwoPi + (log_gamma(p.alpha0) - log_gamma_of(alpha_n)) -
         p.alpha0 * std::log(p.beta0) + alpha_n * std::log(beta_n) +
         0.5 * std::log(kappa_n / p.kappa0);
}

}  // namespace

WeightKernel weight_kernel_named(const std::string& name) {
  if (name == "exponential") return WeightKernel::exponential;
  if (name == "normal") return WeightKernel::normal;
  if (name == "lognormal") return WeightKernel::lognormal;
  if (name == "geometric") return WeightKernel::geometric;
  if (name == "poisson") return WeightKernel::poisson;
  if (name == "binomial") return WeightKernel::binomial;
  throw std::invalid_argument("unknown weight model '" + name +
                              "': expected exponential, normal, lognormal, geometric, poisson "
                              "or binomial");
}

const char* weight_kernel_name(WeightKernel kernel) {
  switch (kernel) {
    case WeightKernel::exponential: return "exponential";
    case WeightKernel::normal: return "normal";
    case WeightKernel::lognormal: return "lognormal";
    case WeightKernel::geometric: return "geometric";
    case WeightKernel::poisson: return "poisson";
    case WeightKernel::binomial: return "binomial";
  }
  return "";
}

bool discrete_kernel(WeightKernel kernel) {
  return kernel == WeightKernel::geometric || kernel == WeightKernel::poisson ||
         kernel == WeightKernel::binomial;
}

double kernel_value(WeightKernel kernel, double weight) {
  return kernel == WeightKernel::lognormal ? std::log(weight) : weight;
}

std::string weight_support_error(WeightKernel kernel, double weight, int trials) {
  if (!std::isfinite(weight)) return "a finite number";
  // Sums of weights and of their squares must stay finite.
  if (std::abs(weight) > kMaxCovariate) return "a number of magnitude at most 1e100";
  switch (kernel) {
    case WeightKernel::normal: return "";
    case WeightKernel::exponential: return weight >= 0.0 ? "" : "a non-negative number";
    case WeightKernel::lognormal: return weight > 0.0 ? "" : "a positive number";
    case WeightKernel::geometric:
    case WeightKernel::poisson:
      return weight >= 0.0 && whole(weight) ? "" : "a whole non-negative number";
    case WeightKernel::binomial:
      // Without a fixed number of trials the limit is the int range, because kernel_prior rounds
      // the largest weight to an int.
      if (weight >= 0.0 && whole(weight) && weight <= (trials > 0 ? trials : kMaxTrials)) return "";
      return "a whole number from 0 to " + std::to_string(trials > 0 ? trials : kMaxTrials);
  }
  return "";
}

KernelPrior kernel_prior(WeightKernel kernel, const std::vector<double>& weights, int trials) {
  KernelPrior prior;
  prior.kernel = kernel;
  const Moments data = moments(kernel, weights);
  switch (kernel) {
    case WeightKernel::normal:
    case WeightKernel::lognormal:
      prior.mu0 = data.mean;
      // A single weight, or equal ones, have variance 0, but normal_term takes ln beta0, so beta0
      // must stay positive.
      prior.beta0 = data.variance > 0.0 ? data.variance : 1.0;
      break;
    case WeightKernel::exponential:
      prior.beta0 = data.mean > 0.0 ? data.mean : 1.0;
      break;
    case WeightKernel::poisson:
      // Weights 2 and 4 have mean 3, so beta0 = 1/3 and the prior's mean rate alpha0 / beta0 is 3.
      // The exponential case stores 3 itself, as its rate is the inverse of the mean.
      prior.beta0 = data.mean > 0.0 ? 1.0 / data.mean : 1.0;
      break;
    case WeightKernel::binomial:
      // At least one trial, even when there are no weights or all are 0.
      prior.trials = trials > 0 ? trials : std::max(1, static_cast<int>(std::lround(data.largest)));
      break;
    case WeightKernel::geometric:
      break;
  }
  return prior;
}

double pair_weight_term(const KernelPrior& p, const PairWeight& pair) {
  if (pair.m <= 0) return 0.0;
  const double m = static_cast<double>(pair.m);
  switch (p.kernel) {
    case WeightKernel::normal:
    case WeightKernel::lognormal:
      return normal_term(p, pair);
    case WeightKernel::exponential:
      // Edges raise the shape and their sum raises the rate. With alpha0 = 1, beta0 = 2, m = 2 and
      // X = 4 this is -ln 2 - ln 2 + 3 ln 6 = ln 54.
      return (log_gamma_of(p.alpha0) - p.alpha0 * std::log(p.beta0)) - log_gamma_of(p.alpha0 + m) +
             (p.alpha0 + m) * std::log(p.beta0 + pair.X);
    case WeightKernel::poisson:
      // The roles of m and X are swapped against the exponential: the summed counts raise the
      // shape and the edges raise the rate.
      return (log_gamma_of(p.alpha0) - p.alpha0 * std::log(p.beta0)) -
             log_gamma_of(p.alpha0 + pair.X) + (p.alpha0 + pair.X) * std::log(p.beta0 + m);
    // m = 2 and X = 3 give ln Gamma(7) - ln Gamma(3) - ln Gamma(4) = ln(720 / 12) = ln 60.
    case WeightKernel::geometric:
      // Beta(1, 1) prior: -ln B(1 + m, 1 + X).
      return log_gamma_of(2.0 + m + pair.X) - log_gamma_of(1.0 + m) - log_gamma_of(1.0 + pair.X);
    case WeightKernel::binomial: {
      // All trials of the pair, multiplied in double so that a large product cannot overflow an
      // int. X must not exceed it, which holds when every weight is at most p.trials.
      const double draws = m * p.trials;
      return log_gamma_of(2.0 + draws) - log_gamma_of(1.0 + pair.X) - log_gamma_of(1.0 + draws - pair.X);
    }
  }
  return 0.0;
}

double edge_weight_term(const KernelPrior& p, double weight) {
  switch (p.kernel) {
    case WeightKernel::poisson: return log_gamma(weight + 1.0);
    // A weight of 2 out of 4 trials gives -ln 6.
    case WeightKernel::binomial: return -log_binom(p.trials, weight);
    case WeightKernel::lognormal: return std::log(weight);
    default: return 0.0;
  }
}

}  // namespace velt::numerics
