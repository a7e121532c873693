/*
 * Checks the numeric helpers against closed forms, replays of their random draws and longer
 * general expressions. For the random helpers, two engines start from one seed: the helper runs on
 * one while the test steps the other by hand, so the value and, in places, the number of outputs
 * consumed can be compared. Results that must match bit for bit use exact equality, the rest a
 * tolerance. Calls that end the process on bad input run as death tests, and the line search is
 * given a counting function that notices evaluations outside its range.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "counts/count_log_binoms.hpp"
#include "numerics/concentration.hpp"
#include "numerics/diagnostics.hpp"
#include "numerics/limits.hpp"
#include "numerics/line_search.hpp"
#include "numerics/log_combinatorics.hpp"
#include "numerics/proposals.hpp"
#include "numerics/random_sources.hpp"
#include "numerics/value_check.hpp"

namespace {

using namespace velt::numerics;

constexpr double kInf = std::numeric_limits<double>::infinity();

// actual is already computed when the case list is built, so the test body only compares two
// numbers.
struct LogCase {
  const char* name;
  double actual;
  double expected;
};

class LogValues : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogValues, MatchesClosedForm) {
  const LogCase& c = GetParam();
  // The difference of two equal infinities is NaN, which no tolerance accepts, so infinite results
  // are compared exactly, sign included.
  if (std::isinf(c.expected)) {
    EXPECT_EQ(c.actual, c.expected);
  } else {
    EXPECT_NEAR(c.actual, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)));
  }
}

// Worked values: 6!! = 6 * 4 * 2 = 48; the geometric case has mu = 3, so 1 / (1 + mu) = 0.25 and
// mu / (1 + mu) = 0.75, taken twice for k = 2. With k = 0 the binomial must be 0 in logs even for
// a NaN n.
INSTANTIATE_TEST_SUITE_P(
    SpecialCases, LogValues,
    ::testing::Values(
        LogCase{"binom_k_zero", log_binom(7.5, 0), 0.0},
        LogCase{"binom_k_zero_nan_n", log_binom(std::nan(""), 0), 0.0},
        LogCase{"binom_5_2", log_binom(5, 2), std::log(10.0)},
        LogCase{"binom_2_3", log_binom(2, 3), -kInf},
        LogCase{"factorial_0", log_factorial(0), 0.0},
        LogCase{"factorial_5", log_factorial(5), std::log(120.0)},
        LogCase{"factorial_minus_1", log_factorial(-1), kInf},
        LogCase{"factorial2_0", log_factorial2(0), 0.0},
        LogCase{"factorial2_6", log_factorial2(6), std::log(48.0)},
        LogCase{"neg_binom_zero_mean_zero_count", log_neg_binom(0, 0.0, 3.0), 0.0},
        LogCase{"neg_binom_zero_mean_positive_count", log_neg_binom(2, 0.0, 3.0), -kInf},
        LogCase{"neg_binom_negative_count", log_neg_binom(-1, 2.0, 3.0), -kInf},
        LogCase{"neg_binom_real_negative_count", log_neg_binom(-0.5, 2.0, 3.0), -kInf},
        LogCase{"neg_binom_zero_concentration_floors",
                log_neg_binom(3, 2.0, 0.0), log_neg_binom(3, 2.0, 1e-12)},
        // Poisson limit: k ln mu - mu - ln k!
        LogCase{"neg_binom_poisson_limit", log_neg_binom(3, 2.0, 2e12),
                3 * std::log(2.0) - 2.0 - std::log(6.0)},
        LogCase{"neg_binom_real_poisson_limit", log_neg_binom(3.0, 2.0, 2e12),
                3 * std::log(2.0) - 2.0 - std::lgamma(4.0)},
        // r = 1 is geometric: P(k) = (1/(1+mu)) (mu/(1+mu))^k
        LogCase{"neg_binom_geometric", log_neg_binom(2, 3.0, 1.0),
                std::log(0.25) + 2 * std::log(0.75)},
        LogCase{"neg_binom_forms_agree", log_neg_binom(4.0, 1.5, 2.5), log_neg_binom(4, 1.5, 2.5)}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

TEST(LogFactorial2, OddArgumentThrowsWithItsValue) {
  // The negative odd number matters because -3 % 2 is -1 in C++, so a test for a remainder of 1
  // would let it through.
  for (int n : {3, -3, 1}) {
    try {
      log_factorial2(n);
      FAIL() << "no exception for " << n;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "log_factorial2 called with odd integer: " + std::to_string(n));
    }
  }
}

TEST(Concentration, ToVariationSpecialValues) {
  EXPECT_EQ(concentration_to_variation(0.0), 1.0);
  EXPECT_NEAR(concentration_to_variation(1.0), 0.5, 1e-15);
  EXPECT_NEAR(concentration_to_variation(0.5), 2.0 / M_PI, 1e-15);
  EXPECT_EQ(concentration_to_variation(kInf), 0.0);
}

TEST(Concentration, VariationToConcentrationBisection) {
  EXPECT_NEAR(variation_to_concentration(0.5, 1e-8, 100), 1.0, 1e-7);
  // No closed form is used here; the answer only has to fall between the neighbouring integers 31
  // and 32.
  const double c = variation_to_concentration(0.1, 1e-8, 100);
  EXPECT_GT(c, 31.0);
  EXPECT_LT(c, 32.0);
  EXPECT_EQ(variation_to_concentration(0.0, 1e-8, 100), kInf);
  EXPECT_EQ(variation_to_concentration(1.0, 1e-8, 100), 0.0);
  // Below the variation of 2^40 there is no bracket.
  EXPECT_EQ(variation_to_concentration(1e-7, 1e-8, 100), 1.0);
  // No iterations: the midpoint of the first bracket [1e-12, 1].
  EXPECT_EQ(variation_to_concentration(0.5, 1e-8, 0), (1e-12 + 1.0) * 0.5);
}

TEST(ConcentrationDeathTest, OutOfDomainEndsTheProcess) {
  // The call runs in a child process and the pattern is matched against its standard error as a
  // regular expression, hence the escaped brackets further down.
  EXPECT_EXIT(concentration_to_variation(-1.0), ::testing::ExitedWithCode(1),
              "^Error: Concentration parameter cannot be negative.\n$");
  EXPECT_EXIT(variation_to_concentration(1.5, 1e-8, 100), ::testing::ExitedWithCode(1),
              "^Error: Variation parameter must be in \\[0, 1\\].\n$");
  EXPECT_EXIT(variation_to_concentration(-0.1, 1e-8, 100), ::testing::ExitedWithCode(1),
              "Variation parameter");
}

TEST(ValueCheck, RelativeAboveOneAbsoluteBelow) {
  // The relative error is 2e-8 / 3, about 6.7e-9, which is inside 1e-8 although the absolute
  // difference is not. With the flag false, the first argument comes back whatever the second is.
  EXPECT_EQ(value_check(3.0, 3.0 + 2e-8, 1e-8, true, "H_b"), 3.0);
  EXPECT_EQ(value_check(0.5, 0.9, 1e-8, false, "H_b"), 0.5);
  EXPECT_TRUE(std::isnan(value_check(std::nan(""), 1.0, 1e-8, false, "H_b")));
}

TEST(ValueCheckDeathTest, MismatchAndNaNEndTheProcess) {
  EXPECT_EXIT(value_check(0.5, 0.5 + 2e-8, 1e-8, true, "H_b"), ::testing::ExitedWithCode(1),
              "^Error: H_b does not match the actual value.\nH_b: 0.5, H_b_actual: 0.5\n$");
  // The message prints the second argument under the plain name and the first as the actual value,
  // so NaN shows up last.
  EXPECT_EXIT(value_check(std::nan(""), 1.0, 1e-8, true, "H_M"), ::testing::ExitedWithCode(1),
              "^Error: H_M does not match the actual value.\nH_M: 1, H_M_actual: nan\n$");
}

TEST(RandomSources, CanonicalDrawTakesTwoOutputsFirstOneLow) {
  std::mt19937 a(42), b(42);
  const double x1 = a(), x2 = a();
  // The divisors are 2^32 and 2^64: the second output supplies the high 32 bits of a 64-bit
  // number, which is then scaled to the unit interval.
  const double expected = (x1 + x2 * 4294967296.0) / 18446744073709551616.0;
  EXPECT_EQ(canonical_draw(b), expected);
  EXPECT_EQ(b(), a());  // exactly two outputs consumed
}

TEST(RandomSources, UniformRandomIsZeroPlusCanonical) {
  std::mt19937 a(7), b(7);
  EXPECT_EQ(uniform_random(a), 0.0 + 1.0 * canonical_draw(b));
}

TEST(RandomSources, NormalDrawIsPolarMethodWithCompanionDropped) {
  std::mt19937 a(3), b(3);
  double expected = 0;
  for (;;) {
    const double x = 2.0 * canonical_draw(a) - 1.0;
    const double y = 2.0 * canonical_draw(a) - 1.0;
    const double r2 = x * x + y * y;
    // Points outside the unit circle are redrawn, and so is the origin, where the logarithm and
    // the division below would break down.
    if (r2 > 1.0 || r2 == 0.0) continue;
    expected = y * std::sqrt(-2.0 * std::log(r2) / r2);
    break;
  }
  EXPECT_EQ(standard_normal_draw(b), expected);
  // Matching next outputs show that the draw used the same number of attempts, at four engine
  // outputs an attempt, and nothing more.
  EXPECT_EQ(b(), a());
}

TEST(RandomSources, SameSeedSameDraws) {
  // The engine is taken by value, so drawing does not advance the caller's copy.
  auto draws = [](std::mt19937 engine) {
    std::vector<double> out;
    for (int i = 0; i < 5; ++i) out.push_back(uniform_random(engine));
    out.push_back(uniform_int_draw(engine, 0, 9));
    return out;
  };
  EXPECT_EQ(draws(std::mt19937(2024u)), draws(std::mt19937(2024u)));
}

// The walk goes to x + z_times_step and is reflected at 0 and 1 until it lies inside. For example
// 0.5 - 2.7 = -2.2 becomes 2.2, then 2 - 2.2 = -0.2, then 0.2.
struct FoldCase {
  double x;
  double z_times_step;
  double expected;
};

TEST(Proposals, UniformProposalFoldsIntoUnitInterval) {
  // Replays the proposal's own normal draw to place the walk where the case asks;
  // walks below -2 fold by the same reflection.
  for (const FoldCase c : {FoldCase{0.02, -0.05, 0.03}, FoldCase{0.99, 0.05, 0.96},
                           FoldCase{0.5, -2.7, 0.2}, FoldCase{0.5, -3.2, 0.7}}) {
    std::mt19937 engine(5u);
    std::mt19937 copy = engine;
    const double z = standard_normal_draw(copy);
    // Dividing by the known draw makes z * step equal the wanted displacement. Since z is the same
    // in every case, displacements of both signs mean that step is sometimes negative.
    const double step = c.z_times_step / z;
    const double result = uniform_proposal(engine, c.x, step);
    EXPECT_NEAR(result, c.expected, 1e-12) << "x=" << c.x << " dz=" << c.z_times_step;
    EXPECT_GE(result, 0.0);
    EXPECT_LE(result, 1.0);
  }
}

TEST(Proposals, StayInSupport) {
  std::mt19937 engine(1u);
  for (int i = 0; i < 2000; ++i) {
    // Starting at 0.02 with a step of 0.05 sends many walks below 0, so the lower bound is
    // exercised often.
    const double u = uniform_proposal(engine, 0.02, 0.05);
    EXPECT_GE(u, 0.0);
    EXPECT_LE(u, 1.0);
    EXPECT_GE(exponential_proposal(engine, -1.0, 1.0, 0.05), 0.0);
  }
}

TEST(Proposals, ExponentialDistributionFunctions) {
  EXPECT_EQ(exponential_cdf(-1.0, 1.0), 0.0);
  EXPECT_EQ(exponential_cdf(0.0, 1.0), 0.0);
  // The second argument is the mean, not the rate: a rate of 2 would give 1 - exp(-4) here.
  EXPECT_DOUBLE_EQ(exponential_cdf(2.0, 2.0), 1 - std::exp(-1.0));
  EXPECT_EQ(exponential_inv_cdf(0.0, 3.0), 0.0);
  EXPECT_EQ(exponential_inv_cdf(1.0, 3.0), kInf);
  EXPECT_DOUBLE_EQ(exponential_inv_cdf(exponential_cdf(0.7, 1.0), 1.0), 0.7);
}

TEST(Diagnostics, SwitchesAtLoadAndPrintFormats) {
  // The switches are shared by the whole process, so this holds only while tests that change them
  // put them back.
  EXPECT_FALSE(verbose);
  EXPECT_TRUE(timing);
  ::testing::internal::CaptureStdout();
  print(std::vector<std::vector<int>>{{0, 2}, {2, 4}});
  // An empty matrix must print nothing, not even a newline.
  print(std::vector<std::vector<int>>{});
  print(std::string("H_b: ") + format_real(0.5));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "0 2 \n2 4 \nH_b: 0.500000\n");
}

}  // namespace

namespace {

// The shortcut for empty blocks must round exactly like the general expression.
TEST(LogNegBinom, EmptyBlockShortcutIsBitIdenticalToTheFullExpression) {
  std::mt19937 engine(8);
  std::uniform_real_distribution<double> exponent(-12.0, 12.0);
  for (int i = 0; i < 20000; ++i) {
    const double mean = std::pow(10.0, exponent(engine));
    const double r = std::pow(10.0, exponent(engine));
    const double k = 0.0;
    // k stays in the formula although it is 0, so every operation rounds as it does in the general
    // case.
    const double full = k * std::log(mean) + (log_binom(r + k - 1, k) + r * std::log(r)) -
                        (r + k) * std::log(mean + r);
    ASSERT_EQ(log_neg_binom(0, mean, r), full) << "mean=" << mean << " r=" << r;
    ASSERT_EQ(log_neg_binom(0.0, mean, r), full) << "mean=" << mean << " r=" << r;
  }
  // 0 * ln(inf) is NaN in the general expression, and the shortcut must not replace that with a
  // number.
  EXPECT_TRUE(std::isnan(log_neg_binom(0, std::numeric_limits<double>::infinity(), 2.0)));
}

TEST(LogNegBinom, TabledCountPartIsBitIdentical) {
  std::mt19937 engine(9);
  // The range runs past 1e-12 and 1e12 on both sides, so very small and very large concentrations
  // are drawn as well as ordinary ones.
  std::uniform_real_distribution<double> exponent(-14.0, 14.0);
  std::uniform_int_distribution<int> count(-1, 5000);
  // One table serves all draws, so anything it keeps from an earlier call must not leak into a
  // call with another count or concentration.
  velt::sampler::CountLogBinoms table;
  for (int i = 0; i < 20000; ++i) {
    const double mean = i % 500 == 0 ? 0.0 : std::pow(10.0, exponent(engine));
    const double r = std::pow(10.0, exponent(engine));
    const int k = count(engine);
    ASSERT_EQ(velt::sampler::log_neg_binom_tabled(table, k, mean, r), log_neg_binom(k, mean, r))
        << "k=" << k << " mean=" << mean << " r=" << r;
  }
}

// Where c + k - 1 keeps c, the count term is log_binom's own bits; where c is
// lost in the sum (large counts at the smallest concentration), it stays finite,
// at its small-c limit ln c - ln k within rounding, instead of -inf.
TEST(LogNegBinom, CountTermSurvivesAConcentrationLostInTheSum) {
  // At 1e-12 the count 16383 is about the last that works: doubles just below 16384 are 2^-39,
  // about 1.8e-12, apart, so adding 1e-12 still rounds up. From 16384 on the spacing doubles and
  // the addend vanishes.
  for (const double c : {1e-12, 1e-6, 0.5, 3.0, 1e6}) {
    for (const double k : {1.0, 7.0, 4096.0, 16383.0}) {
      EXPECT_EQ(log_binom_of_count(c, k), log_binom(c + k - 1, k)) << "c=" << c << " k=" << k;
    }
  }
  for (const double k : {16385.0, 20000.0, 1e9}) {
    ASSERT_EQ(log_binom(kMinConcentration + k - 1, k), -kInf) << "k=" << k;
    const double term = log_binom_of_count(kMinConcentration, k);
    // The allowance grows with ln k!, because rounding errors in log-gamma values scale with their
    // size; at k = 1e9 it is about 2e-4.
    const double rounding = 1e-14 * std::lgamma(k + 1) + 1e-9;
    EXPECT_NEAR(term, std::log(kMinConcentration) - std::log(k), rounding) << "k=" << k;
    EXPECT_TRUE(std::isfinite(log_neg_binom(k, 2.0 * k, 0.0))) << "k=" << k;
    EXPECT_TRUE(std::isfinite(log_neg_binom_split(k, 2.0 * k, 0.0))) << "k=" << k;
  }
}

struct NearCase {
  const char* name;
  double minimum;  // of (x - minimum)^2, clamped to the range below
  double start;
  double lo;
  double hi;
};

class MinimiseNear : public ::testing::TestWithParam<NearCase> {};

TEST_P(MinimiseNear, FindsTheMinimumInsideTheRange) {
  const NearCase& c = GetParam();
  // Counts evaluations outside the range, which must not happen even when the minimum itself lies
  // past a bound.
  int outside = 0;
  const auto f = [&](double x) {
    if (x < c.lo || x > c.hi) ++outside;
    return (x - c.minimum) * (x - c.minimum);
  };
  const LineMinimum found = minimise_near(f, c.start, f(c.start), c.lo, c.hi, 0.1, 1e-6);
  EXPECT_EQ(outside, 0);
  EXPECT_NEAR(found.x, std::clamp(c.minimum, c.lo, c.hi), 1e-5);
  // The reported value must belong to the reported point. This extra evaluation comes after the
  // check of the counter, so it cannot disturb it.
  EXPECT_EQ(found.value, f(found.x));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinimiseNear,
    ::testing::Values(NearCase{"at_start", 0.3, 0.3, 0.0, 1.0},
                      NearCase{"near_start", 0.37, 0.3, 0.0, 1.0},
                      NearCase{"far_below", -7.5, 4.0, -12.0, 12.0},
                      NearCase{"past_the_upper_bound", 3.0, 0.2, 0.0, 1.0},
                      NearCase{"past_the_lower_bound", -1.0, 0.9, 0.0, 1.0}),
    [](const ::testing::TestParamInfo<NearCase>& info) { return info.param.name; });

}  // namespace
