// ln C(c + k - 1, k), the part of log_neg_binom in a pair's count alone, for small
// counts k under the concentration last set. Node moves and the evaluations of
// H_M ask for the same few counts under one concentration over and over; the
// values are log_binom's own.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "numerics/limits.hpp"
#include "numerics/log_combinatorics.hpp"

namespace velt::sampler {

class CountLogBinoms {
 public:
  void use(double concentration) {
    if (concentration == concentration_) return;
    concentration_ = concentration;
    values_.assign(kCounts, std::nan(""));
  }
  bool holds(double concentration) const { return concentration == concentration_; }
  double get(std::int64_t count) {
    if (count < 0 || count >= kCounts) return slow(count);
    double& value = values_[static_cast<std::size_t>(count)];
    if (std::isnan(value)) value = slow(count);
    return value;
  }

 private:
  static constexpr std::int64_t kCounts = 4096;
  double slow(std::int64_t count) const {
    const auto k = static_cast<double>(count);
    return numerics::log_binom_of_count(concentration_, k);
  }
  std::vector<double> values_;
  double concentration_ = std::nan("");
};

// numerics::log_neg_binom(k, mean, concentration), the same bits, with ln C(r +
// k - 1, k) read from `table` for r, the concentration as log_neg_binom clamps
// it: the merge scores take a term for every pair of two rows, and the three
// log-gammas of each were most of their cost.
inline double log_neg_binom_tabled(CountLogBinoms& table, int k, double mean,
                                   double concentration) {
  if (k <= 0 || mean == 0.0 || concentration > numerics::kPoissonConcentration) {
    return numerics::log_neg_binom(k, mean, concentration);
  }
  const double r = concentration < numerics::kMinConcentration ? numerics::kMinConcentration
                                                                : concentration;
  table.use(r);
  return k * std::log(mean) + (table.get(k) + r * std::log(r)) - (r + k) * std::log(mean + r);
}

}  // namespace velt::sampler
