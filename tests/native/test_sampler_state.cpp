/*
 * Checks the state a sampler holds straight after construction, plus the rounding and adjacency
 * checks that state rests on. Most cases write a small graph and partition by hand, pass them
 * through build, and compare counts, densities and terms with values that can be worked out on
 * paper. Parameterized suites cover the free-parameter switches, the densities derived from data
 * and the rejected adjacencies. Tests share no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "numerics/random_sources.hpp"
#include "sampler/mcmc.hpp"
#include "sampler_builders.hpp"

using namespace velt::testing_support;
using velt::sampler::round_weight;
using velt::sampler::validate_adjacency;

namespace {

// The lists and the positions must be inverses of each other. Since a listed node has to give back
// both its group r and its place p, no node can be listed twice. A failed ASSERT leaves only this
// helper, before the loops index by sizes that do not match; the calling test goes on.
void expect_consistent_members(const MCMC& s) {
  ASSERT_EQ(s.group_members.size(), static_cast<std::size_t>(s.num_groups));
  ASSERT_EQ(s.member_positions.size(), static_cast<std::size_t>(s.num_nodes));
  for (int r = 0; r < s.num_groups; ++r) {
    EXPECT_EQ(static_cast<int>(s.group_members[r].size()), s.node_counts[r]);
    for (std::size_t p = 0; p < s.group_members[r].size(); ++p) {
      const int node = s.group_members[r][p];
      EXPECT_EQ(s.partition[node], r);
      EXPECT_EQ(s.member_positions[node], static_cast<int>(p));
    }
  }
}

}  // namespace

TEST(RoundWeight, HalvesGoAwayFromZero) {
  // Rounding halves to the even neighbour would give 0 here and 2 for 2.5, so these two lines tell
  // the rules apart.
  EXPECT_EQ(round_weight(0.5), 1);
  EXPECT_EQ(round_weight(1.5), 2);
  EXPECT_EQ(round_weight(2.5), 3);
  EXPECT_EQ(round_weight(2.49), 2);
  EXPECT_EQ(round_weight(0.0), 0);
}

TEST(Construction, GroupCountIsLargestLabelPlusOne) {
  // The group count passed in is 10, but the largest label is 1, so two groups are expected and no
  // empty ones are kept.
  MCMC s = build({adjacency(3, {{0, 1, 1}, {1, 2, 1}}), {0, 0, 1}, 10});
  EXPECT_EQ(s.num_groups, 2);
  EXPECT_EQ(s.node_counts, (std::vector<int>{2, 1}));
  EXPECT_EQ(s.group_members, (std::vector<std::vector<int>>{{0, 1}, {2}}));
  // An edge inside a group is counted from both ends: 0-1 puts 2 on the diagonal, while 1-2 puts 1
  // in each of the two mirrored cells. The row sums are then 3 and 1.
  EXPECT_EQ(s.edge_counts.dense(2), (std::vector<std::vector<int>>{{2, 1}, {1, 0}}));
  EXPECT_EQ(s.edge_counts_sum, (std::vector<int>{3, 1}));
  // The sum of squared group sizes, 2 * 2 + 1 * 1.
  EXPECT_DOUBLE_EQ(s.node_counts_norm_2, 5.0);
  expect_consistent_members(s);
}

TEST(Construction, HalfWeightRoundsAwayFromZeroInEdgeTotalAndDegrees) {
  MCMC s = build({{{{1, 0.5}}, {{0, 0.5}}}, {0, 0}, 1});
  EXPECT_EQ(s.num_edges, 1);
  EXPECT_EQ(s.degrees, (std::vector<int>{1, 1}));
}

TEST(Construction, DegreeRoundsEachWeightBeforeSumming) {
  MCMC s = build({adjacency(3, {{0, 1, 0.5}, {0, 2, 1.5}}), {0, 0, 0}, 1});
  // Node 0 has weights 0.5 and 1.5, which round to 1 + 2 = 3; summing first would give 2. The edge
  // total is half the degree sum, (3 + 1 + 2) / 2 = 3.
  EXPECT_EQ(s.degrees, (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(s.num_edges, 3);
}

// Regression: a weight of 1.5 was added as floor(w) and taken away as ceil(w) by
// moves, so block counts drifted negative; weights are now whole numbers.
TEST(Construction, WeightsAreStoredAsWholeNumbers) {
  MCMC s = build({adjacency(3, {{0, 1, 1.5}, {1, 2, 0.4}, {0, 0, 0.75}}), {0, 1, 1}, 2});
  EXPECT_EQ(s.neighbors[0].at(1), 2.0);
  EXPECT_EQ(s.neighbors[1].at(0), 2.0);
  EXPECT_EQ(s.neighbors[1].at(2), 0.0);
  EXPECT_EQ(s.neighbors[0].at(0), 2.0);  // self-loop entry 1.5
  // Node 0 is alone in group 0, so the diagonal 2 is its rounded self-loop entry. The edge 1-2
  // inside group 1 rounds to 0 and leaves that diagonal at 0.
  EXPECT_EQ(s.edge_counts.dense(2), (std::vector<std::vector<int>>{{2, 2}, {2, 0}}));
  EXPECT_EQ(s.degrees, (std::vector<int>{4, 2, 0}));
  EXPECT_EQ(s.num_edges, 3);
}

TEST(Construction, StartsAtZeroBetaWithEmptyMoveTableAndZeroTimings) {
  MCMC s = build({adjacency(2, {{0, 1, 1}}), {0, 1}, 2});
  EXPECT_EQ(s.beta, 0.0);
  EXPECT_TRUE(s.move_weights.empty());
  for (double t : {s.time_H_k, s.time_H_M, s.time_H_A_G_k_M_b, s.time_single_site_proposals,
                   s.time_merge_proposals, s.time_split_proposals, s.time_parameter_proposals}) {
    EXPECT_EQ(t, 0.0);
  }
}

TEST(Construction, SameSeedSeedsTheEngineAlike) {
  // Takes the sampler by value, so the draws advance the engine of a copy.
  auto draws = [](MCMC s) {
    std::vector<unsigned> out;
    for (int i = 0; i < 5; ++i) out.push_back(s.engine());
    return out;
  };
  const auto first = draws(
      build({adjacency(2, {{0, 1, 1}}), {0, 1}, 2, false, true, 1, false, 1, false, 1, false, 42}));
  // Another graph and partition with the same seed 42: the stream must depend on the seed alone.
  EXPECT_EQ(draws(build({adjacency(3, {}), {0, 0, 0}, 1, false, true, 1, false, 1, false, 1, false,
                         42})),
            first);
  std::mt19937 reference(42);
  // Equality with the first draw of a fresh engine shows that construction consumes no random
  // numbers.
  EXPECT_EQ(first.front(), reference());
}

// Regression: a sampler without nodes had no defined state; a fit with no
// nodes relies on B = 0 and all terms 0.
TEST(Construction, EmptyPartitionHasNoGroupsAndZeroTerms) {
  MCMC s = build({{}, {}, 3});
  EXPECT_EQ(s.num_nodes, 0);
  EXPECT_EQ(s.num_groups, 0);
  EXPECT_TRUE(s.node_counts.empty());
  EXPECT_TRUE(s.edge_counts.empty());
  for (double term : {s.H_b, s.H_M, s.H_k, s.H_A_G_k_M_b, s.H_A_G_b, s.H_A_b}) {
    EXPECT_EQ(term, 0.0);
  }
  // The audit recomputes the terms, so a logarithm of zero nodes or groups would show up here even
  // if construction had skipped it.
  s.check_state_bookkeeping(true);
  EXPECT_EQ(s.H_A_b, 0.0);
}

TEST(Construction, SingleNodeWithoutEdges) {
  MCMC s = build({{{}}, {0}, 1});
  EXPECT_EQ(s.num_groups, 1);
  EXPECT_EQ(s.H_b, 0.0);  // ln 1
  // Without edges there is nothing to estimate from, and the density is 1 instead of 0, as in the
  // EdgelessGraph case below.
  EXPECT_EQ(s.density_in, 1.0);
  EXPECT_TRUE(std::isfinite(s.H_A_b));
}

// The label becomes part of the test name, so it must be unique in its suite and hold only
// letters, digits and underscores.
struct FreeParameterCase {
  const char* label;
  bool variation_in_fixed, variation_out_fixed, degree_correction_fixed, assortative;
  std::vector<std::string> expected;
};

class FreeParameters : public ::testing::TestWithParam<FreeParameterCase> {};

TEST_P(FreeParameters, FollowTheSwitchesInFixedOrder) {
  const auto& c = GetParam();
  SamplerArgs args{adjacency(2, {{0, 1, 1}}), {0, 1}, 2};
  args.variation_in_fixed = c.variation_in_fixed;
  args.variation_out_fixed = c.variation_out_fixed;
  args.degree_correction_fixed = c.degree_correction_fixed;
  args.assortative = c.assortative;
  // Comparing vectors checks the order as well as the names.
  EXPECT_EQ(build(args).free_parameters, c.expected);
}

// The densities have no switch of their own here. Without assortativity density_out drops out of
// the list, because it is tied to density_in.
INSTANTIATE_TEST_SUITE_P(
    Switches, FreeParameters,
    ::testing::Values(
        FreeParameterCase{"Defaults", false, false, false, true,
                          {"variation_in", "variation_out", "degree_correction", "density_in",
                           "density_out"}},
        FreeParameterCase{"AllFixedNotAssortative", true, true, true, false, {"density_in"}},
        FreeParameterCase{"OnlyDegreeCorrectionFree", true, true, false, true,
                          {"degree_correction", "density_in", "density_out"}}),
    [](const auto& info) { return std::string(info.param.label); });

struct DensityCase {
  const char* label;
  int num_nodes;
  std::vector<std::tuple<int, int, double>> edges;
  std::vector<int> partition;
  bool assortative;
  double density_in, density_out;
};

class DataDerivedDensities : public ::testing::TestWithParam<DensityCase> {};

TEST_P(DataDerivedDensities, AreSetByTheInitialPass) {
  const auto& c = GetParam();
  // The densities are left unset so that construction derives them. The group count of 1 is
  // overridden by the labels, as some cases have two or three groups.
  SamplerArgs args{adjacency(c.num_nodes, c.edges), c.partition, 1};
  args.assortative = c.assortative;
  MCMC s = build(args);
  EXPECT_DOUBLE_EQ(s.density_in, c.density_in);
  EXPECT_DOUBLE_EQ(s.density_out, c.density_out);
}

// Two pairs {0,1} and {2,3}, each joined inside, and one edge 1-2 between them.
const std::vector<std::tuple<int, int, double>> kTwoPairs = {{0, 1, 1}, {2, 3, 1}, {1, 2, 1}};

// Where no edge runs between groups, density_out is expected at a tenth of density_in instead of
// zero: 0.05 beside 0.5, and 0.1 beside 1.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataDerivedDensities,
    ::testing::Values(
        // within: (2 + 2) / 2 over (4 + 4) / 2; between: 1 over 2 * 2
        DensityCase{"AssortativeTwoGroups", 4, kTwoPairs, {0, 0, 1, 1}, true, 0.5, 0.25},
        DensityCase{"NoEdgesBetweenGroups", 4, {{0, 1, 1}, {2, 3, 1}}, {0, 0, 1, 1}, true, 0.5,
                    0.05},
        // one group: num_edges / (N^2 / 2) = 3 / 8 for both
        DensityCase{"OneGroup", 4, kTwoPairs, {0, 0, 0, 0}, true, 0.375, 0.375},
        DensityCase{"NotAssortative", 4, kTwoPairs, {0, 0, 1, 1}, false, 0.375, 0.375},
        DensityCase{"EdgelessGraph", 3, {}, {0, 1, 2}, true, 1.0, 0.1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Construction, GivenDensitiesAreKeptAndTiedWhenNotAssortative) {
  SamplerArgs args{adjacency(4, kTwoPairs), {0, 0, 1, 1}, 2};
  args.density_in = 0.7;
  args.density_out = 0.2;
  EXPECT_EQ(build(args).density_out, 0.2);
  args.assortative = false;
  EXPECT_EQ(build(args).density_out, 0.7);
}

TEST(Construction, OddSelfLoopEntryThrowsRuntimeError) {
  // The map is written out directly because adjacency() doubles a self-loop's weight, which would
  // make the entry even.
  SamplerArgs args{{{{0, 3.0}}}, {0}, 1};
  try {
    build(args);
    FAIL() << "expected std::runtime_error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "log_factorial2 called with odd integer: 3");
  }
}

TEST(Construction, NonFiniteInitialTermsAreRejected) {
  // Both nodes share one group, so the mean is 2 * 2 * 1e308 / 2 = 2e308, above the largest double
  // of about 1.8e308.
  SamplerArgs args{adjacency(2, {}), {0, 0}, 1};
  args.density_in = 1e308;  // the mean of the diagonal count overflows
  args.density_out = 1e308;
  EXPECT_THROW(build(args), std::invalid_argument);
}

struct AdjacencyCase {
  const char* label;
  Adjacency neighbors;
  int num_nodes;
  std::string message;
};

class AdjacencyValidation : public ::testing::TestWithParam<AdjacencyCase> {};

TEST_P(AdjacencyValidation, RejectsWithClearMessage) {
  const auto& c = GetParam();
  try {
    validate_adjacency(c.neighbors, c.num_nodes);
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(e.what(), c.message);
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN differs even from itself, so a symmetry comparison would reject it too; the message expected
// below requires finiteness to be reported first.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bad weights are mirrored in both directions so that symmetry is not what fails. In
// TotalBeyondInt each entry of 2e9 fits an int, but their sum of 4e9 does not. A missing reverse
// entry gets the same message as a differing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdjacencyValidation,
    ::testing::Values(
        AdjacencyCase{"FewerMapsThanNodes", {{}}, 2,
                      "neighbors must hold one map per node (got 1 for 2 nodes)"},
        AdjacencyCase{"IndexOutOfRange", {{{2, 1.0}}, {}}, 2,
                      "neighbor index 2 of node 0 is outside [0, 2)"},
        AdjacencyCase{"NegativeIndex", {{{-1, 1.0}}, {}}, 2,
                      "neighbor index -1 of node 0 is outside [0, 2)"},
        AdjacencyCase{"NegativeWeight", {{{1, -1.0}}, {{0, -1.0}}}, 2,
                      "edge weight must be non-negative"},
        AdjacencyCase{"InfiniteWeight", {{{1, kInf}}, {{0, kInf}}}, 2,
                      "edge weight must be finite"},
        AdjacencyCase{"NaNWeight", {{{1, kNaN}}, {{0, kNaN}}}, 2, "edge weight must be finite"},
        AdjacencyCase{"Asymmetric", {{{1, 1.0}}, {{0, 2.0}}}, 2,
                      "adjacency must be symmetric: weight of 0 -> 1 differs from 1 -> 0"},
        AdjacencyCase{"MissingReverse", {{{1, 1.0}}, {}}, 2,
                      "adjacency must be symmetric: weight of 0 -> 1 differs from 1 -> 0"},
        AdjacencyCase{"TotalBeyondInt", {{{1, 2e9}}, {{0, 2e9}}}, 2,
                      "total edge weight is too large for 32-bit counts"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(AdjacencyValidation, AcceptsExtraEmptyMapsAndTheLargestTotal) {
  // Three maps for two nodes pass because the spare one is empty; only too few maps are an error.
  EXPECT_NO_THROW(validate_adjacency({{}, {}, {}}, 2));
  // 2^31 - 2 in all: the largest total whose ln n! still forms n + 1 in int.
  EXPECT_NO_THROW(validate_adjacency({{{1, 1073741823.0}}, {{0, 1073741823.0}}}, 2));
  // Each weight rounds up to 1073741824, making 2^31 in all. Even unrounded the sum is 2^31 - 1,
  // one above the largest total accepted.
  EXPECT_THROW(validate_adjacency({{{1, 1073741823.5}}, {{0, 1073741823.5}}}, 2),
               std::invalid_argument);
}
