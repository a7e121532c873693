/*
 * Checks the terms of the sampler's description length against closed forms and plain sums, then
 * checks check_state_bookkeeping in its two modes. Term tests build a small sampler, may overwrite
 * a field, and call a calculate_ method, which reads the fields as they now stand. Audit tests
 * damage a built sampler: with true the check has to report and exit with status 1, with false it
 * has to rebuild the state without output. The exits happen in death-test child processes, so the
 * test program itself goes on.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "numerics/diagnostics.hpp"
#include "numerics/log_combinatorics.hpp"
#include "sampler/mcmc.hpp"
#include "sampler_builders.hpp"

using namespace velt::testing_support;
using velt::numerics::log_binom;
using velt::numerics::log_factorial;
using velt::numerics::log_neg_binom;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Two nodes joined by one edge, one group; every prior in its limit form
// (Poisson block counts, uniform degrees), so each term has a closed form.
MCMC one_edge_in_one_group() {
  // Only the first three fields are given; the densities stay at -1 and are computed from the
  // graph. The zeros below replace defaults of 1.0.
  SamplerArgs args{adjacency(2, {{0, 1, 1}}), {0, 0}, 1};
  args.variation_in = 0.0;
  args.variation_out = 0.0;
  args.degree_correction = 0.0;
  return build(args);
}

}  // namespace

TEST(Terms, OneEdgeInOneGroupHasClosedForms) {
  MCMC s = one_edge_in_one_group();
  EXPECT_DOUBLE_EQ(s.density_in, 0.5);             // 1 edge / (2 * 2 / 2)
  EXPECT_DOUBLE_EQ(s.H_b, std::log(2.0));          // B = 1: only ln N remains
  EXPECT_DOUBLE_EQ(s.H_M, 1.0);                    // Poisson: mu = 1, m = 1
  EXPECT_DOUBLE_EQ(s.H_k, std::log(2.0));          // 2 ln 2 - ln 2! + 2 ln 1!
  // An absolute bound, because EXPECT_DOUBLE_EQ allows only four units in the last place, which
  // around zero leaves no room for a rounding residue.
  EXPECT_NEAR(s.H_A_G_k_M_b, 0.0, 1e-15);          // ln 2! - ln 2!!
  // The totals nest: H_A_G_b is H_M + H_k + H_A_G_k_M_b = 1 + ln 2 + 0, and H_A_b adds H_b,
  // another ln 2.
  EXPECT_DOUBLE_EQ(s.H_A_G_b, 1.0 + std::log(2.0));
  EXPECT_DOUBLE_EQ(s.H_A_b, 1.0 + 2 * std::log(2.0));
}

TEST(Terms, SingleGroupHasOnlyTheDiagonalBlockTerm) {
  MCMC s = build({adjacency(4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}), {0, 0, 0, 0}, 1});
  EXPECT_DOUBLE_EQ(s.H_b, std::log(4.0));
  // The diagonal count holds both ends of each edge, 6 here, and is scored as 3 edges. The density
  // is 3 / (4 * 4 / 2) = 0.375, so the mean 16 * 0.375 * 0.5 is also 3.
  EXPECT_DOUBLE_EQ(s.H_M, -log_neg_binom(3, 16 * s.density_in * 0.5, s.concentration_in));
}

// `dirichlet` selects which of the two formulas the test expects at this concentration.
struct DegreePriorCase {
  const char* label;
  double concentration;
  bool dirichlet;
};

class DegreePriorForm : public ::testing::TestWithParam<DegreePriorCase> {};

// Two nodes, one edge, one group: e_0 = 2, n_0 = 2, k = (1, 1).
TEST_P(DegreePriorForm, SwitchesAtExactly1e8) {
  const auto& c = GetParam();
  MCMC s = one_edge_in_one_group();
  // Set after construction, so s.H_k still holds the value for the old concentration; the test has
  // to call calculate_H_k.
  s.degree_correction_concentration = c.concentration;
  const double x = c.concentration;
  // For this graph the Dirichlet form simplifies to ln(2 + 1/x): ln 3 at x = 1, falling towards ln
  // 2, which is what the limit form gives. The two therefore meet as the concentration grows.
  const double expected =
      c.dirichlet ? log_binom(2 + 2 * x - 1, 2 * x - 1) - log_binom(1 + x - 1, x - 1) -
                        log_binom(1 + x - 1, x - 1)
                  : 2 * std::log(2.0) - log_factorial(2);
  EXPECT_DOUBLE_EQ(s.calculate_H_k(), expected);
}

// The threshold itself belongs to the limit form, and so does NaN. A condition written as "below
// 1e8" is false for NaN and gives that result; "at least 1e8" would also be false and send NaN to
// the Dirichlet form.
INSTANTIATE_TEST_SUITE_P(
    Concentrations, DegreePriorForm,
    ::testing::Values(DegreePriorCase{"JustBelow", 99999999.0, true},
                      DegreePriorCase{"AtThreshold", 1e8, false},
                      DegreePriorCase{"Infinite", kInf, false},
                      DegreePriorCase{"NaN", std::numeric_limits<double>::quiet_NaN(), false},
                      DegreePriorCase{"One", 1.0, true}),
    [](const auto& info) { return std::string(info.param.label); });

// Regression: with degree_correction 1 the concentration is 0 and the
// Dirichlet-multinomial form was NaN; it is evaluated at the 1e-12 floor.
TEST(Terms, ZeroDegreeConcentrationUsesTheFloor) {
  MCMC s = build({adjacency(3, {{0, 1, 2}, {1, 2, 1}}), {0, 0, 1}, 2});
  // The stored concentration stays at 0; the floor is applied only when the term is evaluated.
  EXPECT_EQ(s.degree_correction_concentration, 0.0);
  const double c = 1e-12;
  // e = (5, 1), n = (2, 1), k = (2, 3, 1)
  const double expected = log_binom(5 + 2 * c - 1, 2 * c - 1) + log_binom(1 + c - 1, c - 1) -
                          log_binom(2 + c - 1, c - 1) - log_binom(3 + c - 1, c - 1) -
                          log_binom(1 + c - 1, c - 1);
  EXPECT_TRUE(std::isfinite(s.H_k));
  EXPECT_DOUBLE_EQ(s.H_k, expected);
}

// Empty pairs are scored once per pair of group sizes and filled pairs by their
// excess over empty; the sum must equal the plain pair-by-pair formula within
// 1e-12 of the magnitude of its parts.
TEST(Terms, BlockTermOverManyGroupsMatchesThePlainSum) {
  std::vector<std::tuple<int, int, double>> edges;
  for (int u = 0; u < 300; ++u) {
    // The uneven stride leaves many group pairs empty and others filled, with weights of 1, 2 or
    // 3, so both ways of scoring a pair are used.
    for (int v = u + 1; v < 300; v += 7 + u % 5) edges.emplace_back(u, v, 1.0 + (u + v) % 3);
  }
  std::vector<int> partition(300);
  // Gives one group of 100, one of 70, and 61 small ones: the last 130 nodes cover all residues
  // modulo 61, so 8 of those groups have 3 nodes and 53 have 2. Many pairs thus share the same two
  // sizes.
  for (int i = 0; i < 300; ++i) partition[i] = i < 100 ? 0 : (i < 170 ? 1 : 2 + (i % 61));
  SamplerArgs args{adjacency(300, edges), partition, 0};
  args.variation_in = 0.4;
  args.variation_out = 0.7;
  MCMC s = build(args);
  const auto e = s.edge_counts.dense(s.num_groups);
  double expected = 0.0;
  double parts = 0.0;
  for (int r = 0; r < s.num_groups; ++r) {
    const double n_r = s.node_counts[r];
    // Edges inside a group are counted from both ends, hence e / 2, and the mean is halved to
    // match. A pair of different groups, below, is halved in neither place.
    const double diagonal =
        log_neg_binom(e[r][r] / 2, n_r * n_r * s.density_in * 0.5, s.concentration_in);
    expected -= diagonal;
    parts += std::fabs(diagonal);
    for (int t = r + 1; t < s.num_groups; ++t) {
      const double pair =
          log_neg_binom(e[r][t], n_r * s.density_out * s.node_counts[t], s.concentration_out);
      expected -= pair;
      parts += std::fabs(pair);
    }
  }
  // The first line checks a fresh evaluation, the second the value stored at construction.
  EXPECT_NEAR(s.calculate_H_M(), expected, 1e-12 * parts + 1e-12);
  EXPECT_NEAR(s.H_M, expected, 1e-12 * parts + 1e-12);
}

TEST(Terms, OddDiagonalCountIsHalvedInBlockTermAndThrowsInAdjacencyTerm) {
  MCMC s = one_edge_in_one_group();
  // shift adds to a count, so the difference sets the diagonal to 7. Halving it as an integer
  // gives the 3 edges expected below, with infinite concentration because variation_in is 0.
  s.edge_counts.shift(0, 0, 7 - s.edge_counts.get(0, 0));
  EXPECT_DOUBLE_EQ(s.calculate_H_M(), -log_neg_binom(3, 4 * s.density_in * 0.5, kInf));
  // The adjacency term takes a double factorial of the diagonal count, which it accepts only for
  // even values. FAIL is reached only if nothing was thrown.
  try {
    s.calculate_H_A_G_k_M_b();
    FAIL() << "expected std::runtime_error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "log_factorial2 called with odd integer: 7");
  }
}

TEST(Terms, AdjacencyEntryRoundsWhileAuditTruncatesBlockCounts) {
  MCMC s = build({adjacency(2, {{0, 1, 3}}), {0, 1}, 2});
  const double with_three = s.calculate_H_A_G_k_M_b();
  // Terms and audit read the flat copy of the adjacency; its only edge, both ways.
  s.adjacency = velt::sampler::FlatAdjacency::from(adjacency(2, {{0, 1, 2.5}}));
  // Only the adjacency changed; the block counts still hold 3. Equality therefore means that the
  // entry 2.5 was read as 3, a half rounded up.
  EXPECT_EQ(s.calculate_H_A_G_k_M_b(), with_three);
  // The initialising audit sums the block counts again from the adjacency, where 2.5 is cut to 2.
  s.check_state_bookkeeping(false);
  EXPECT_EQ(s.edge_counts.get(0, 1), 2);
}

TEST(Terms, ZeroDensityBetweenGroupsIsInfiniteOnlyWithEdgesBetween) {
  SamplerArgs args{adjacency(4, {{0, 1, 1}, {2, 3, 1}, {1, 2, 1}}), {0, 0, 1, 1}, 2};
  MCMC joined = build(args);
  joined.density_out = 0.0;
  // Edge (1, 2) joins the two groups. A positive count under mean 0 has probability 0, so its
  // negative logarithm is infinite.
  EXPECT_EQ(joined.calculate_H_M(), kInf);

  args.neighbors = adjacency(4, {{0, 1, 1}, {2, 3, 1}});
  MCMC apart = build(args);
  apart.density_out = 0.0;
  // Without that edge, a count of 0 under mean 0 has probability 1 and adds nothing. What remains
  // is one diagonal part per group, each with one edge and mean 4 * density_in * 0.5.
  const double diagonal_only =
      -log_neg_binom(1, 4 * apart.density_in * 0.5, apart.concentration_in) -
      log_neg_binom(1, 4 * apart.density_in * 0.5, apart.concentration_in);
  EXPECT_DOUBLE_EQ(apart.calculate_H_M(), diagonal_only);
}

// ---------------------------------------------------------------- the audit

namespace {

// Five nodes in three groups {0,1}, {2,3}, {4}, with a self-loop on node 4.
SamplerArgs three_groups(bool assortative = true) {
  // The audit messages below quote numbers from this graph. Sizes 2, 2, 1 give node_counts_norm_2
  // = 4 + 4 + 1 = 9. The self-loop counts 2, so each diagonal count is 2; between groups the
  // counts are 1 for (0, 1), 2 for (0, 2) and 1 for (1, 2). Group 0 totals 2 + 1 + 2 = 5.
  SamplerArgs args{adjacency(5, {{0, 1, 1}, {2, 3, 1}, {1, 2, 1}, {3, 4, 1}, {0, 4, 2}, {4, 4, 1}}),
                   {0, 0, 1, 1, 2},
                   3};
  args.assortative = assortative;
  args.variation_in = 0.5;
  args.degree_correction = 0.3;
  return args;
}

// Doubles are compared exactly on purpose: a repair has to recompute each value the way
// construction does, not adjust the damaged one, so the bits must agree.
void expect_same_bookkeeping(const MCMC& a, const MCMC& b) {
  EXPECT_EQ(a.num_groups, b.num_groups);
  EXPECT_EQ(a.node_counts, b.node_counts);
  EXPECT_EQ(a.group_members, b.group_members);
  EXPECT_EQ(a.member_positions, b.member_positions);
  EXPECT_EQ(a.edge_counts, b.edge_counts);
  EXPECT_EQ(a.edge_counts_sum, b.edge_counts_sum);
  EXPECT_EQ(a.node_counts_norm_2, b.node_counts_norm_2);
  EXPECT_EQ(a.density_in, b.density_in);
  EXPECT_EQ(a.density_out, b.density_out);
  EXPECT_EQ(a.concentration_in, b.concentration_in);
  EXPECT_EQ(a.degree_correction_concentration, b.degree_correction_concentration);
  EXPECT_EQ(a.H_b, b.H_b);
  EXPECT_EQ(a.H_M, b.H_M);
  EXPECT_EQ(a.H_k, b.H_k);
  EXPECT_EQ(a.H_A_G_k_M_b, b.H_A_G_k_M_b);
  EXPECT_EQ(a.H_A_G_b, b.H_A_G_b);
  EXPECT_EQ(a.H_A_b, b.H_A_b);
}

// Membership messages go to standard output; death tests match standard error.
void check_with_stdout_on_stderr(MCMC& s) {
  // Flushing first keeps text already buffered for standard output from ending up on standard
  // error. The redirection is never undone, so this belongs in a death-test child process.
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  s.check_state_bookkeeping(true);
}

}  // namespace

// `corrupt` damages a freshly built sampler, and `message` is the literal text the check must
// print. Only the density_out case turns `assortative` off.
struct AuditCase {
  const char* label;
  std::function<void(MCMC&)> corrupt;
  std::string message;
  bool assortative = true;
};

class AuditMismatch : public ::testing::TestWithParam<AuditCase> {};

TEST_P(AuditMismatch, CheckModeReportsAndExitsWithStatus1) {
  const auto& c = GetParam();
  MCMC s = build(three_groups(c.assortative));
  c.corrupt(s);
  // The pattern is searched for anywhere in the output, so `message` may be just part of it.
  // literal escapes the brackets and dots, which a regular expression would otherwise interpret.
  EXPECT_EXIT(check_with_stdout_on_stderr(s), ::testing::ExitedWithCode(1), literal(c.message));
}

TEST_P(AuditMismatch, InitialisationModeRepairsSilently) {
  const auto& c = GetParam();
  const MCMC fresh = build(three_groups(c.assortative));
  // Damaging a copy keeps `fresh` as the reference, with the same partition and parameters.
  MCMC s = fresh;
  c.corrupt(s);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  s.check_state_bookkeeping(false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  expect_same_bookkeeping(s, fresh);
  s.check_state_bookkeeping(true);  // consistent again
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AuditMismatch,
    ::testing::Values(
        AuditCase{"GroupCount", [](MCMC& s) { s.num_groups = 4; },
                  "Error: num_groups does not match the actual value.\n"
                  "num_groups: 4, num_groups_actual: 3\n"},
        AuditCase{"NodeCount", [](MCMC& s) { s.node_counts[1] = 3; },
                  "Error: node_counts does not match the actual value.\n"
                  "node_counts[1]: 3, node_counts_actual[1]: 2\n"},
        AuditCase{"NodeCountsShort", [](MCMC& s) { s.node_counts.pop_back(); },
                  "Error: node_counts is not of correct length.\n"},
        AuditCase{"MemberMissingFromStoredList",
                  [](MCMC& s) {
                    // Node 3 keeps label 1 in partition and disappears only from the stored list.
                    // The position of node 2 matches the shortened list, which leaves the missing
                    // member as the one thing wrong.
                    s.group_members[1] = {2};
                    s.member_positions[2] = 0;
                  },
                  "Error: student 3 from actual group 1 not found in bookkeeping "
                  "group_members[1]\n"},
        AuditCase{"StrayMemberInStoredList", [](MCMC& s) { s.group_members[2].push_back(0); },
                  "Error: student 0 from bookkeeping group 2 not found in the actual "
                  "group_members[2]\n"},
        AuditCase{"GroupMembersShort", [](MCMC& s) { s.group_members.pop_back(); },
                  "Error: group_members is not of correct length.\n"},
        AuditCase{"SizeTerm", [](MCMC& s) { s.node_counts_norm_2 += 1; },
                  "Error: node_counts_norm_2 does not match the actual value.\n"
                  "node_counts_norm_2: 10, node_counts_norm_2_actual: 9\n"},
        AuditCase{"BlockCountOffByOne", [](MCMC& s) { s.edge_counts.shift(1, 2, 1); },
                  "Error: edge_counts[1][2] does not match the actual value.\n"
                  "edge_counts[1][2]: 2, edge_counts[1][2]_actual: 1\n"},
        AuditCase{"BlockEntryDropped", [](MCMC& s) { s.edge_counts.shift(1, 2, -1); },
                  "Error: edge_counts[1][2] does not match the actual value.\n"
                  "edge_counts[1][2]: 0, edge_counts[1][2]_actual: 1\n"},
        AuditCase{"BlockRowMissing", [](MCMC& s) { s.edge_counts.rows.pop_back(); },
                  "Error: edge_counts is not of correct length.\n"},
        AuditCase{"GroupTotal", [](MCMC& s) { s.edge_counts_sum[0] -= 1; },
                  "Error: edge_counts_sum[0] does not match the actual value.\n"
                  "edge_counts_sum[0]: 4, edge_counts_sum[0]_actual: 5\n"},
        AuditCase{"GroupTotalsShort", [](MCMC& s) { s.edge_counts_sum.pop_back(); },
                  "Error: edge_counts_sum is not of correct length.\n"},
        AuditCase{"ExtraBlockRow", [](MCMC& s) { s.edge_counts.add_row(); },
                  "Error: edge_counts dimensions do not match num_groups.\n"},
        AuditCase{"ExtraBlockColumn", [](MCMC& s) { s.edge_counts.rows[0].push_back({3, 1}); },
                  "Error: edge_counts dimensions do not match num_groups.\n"},
        AuditCase{"UntiedDensities", [](MCMC& s) { s.density_out = s.density_in * 2; },
                  "Error: density_out does not match the actual value.\n", false},
        AuditCase{"Concentration", [](MCMC& s) { s.concentration_in += 1e-3; },
                  "Error: concentration_in does not match the actual value.\n"},
        AuditCase{"DegreeConcentration",
                  [](MCMC& s) { s.degree_correction_concentration *= 2; },
                  "Error: degree_correction_concentration does not match the actual value.\n"},
        AuditCase{"PartitionTerm", [](MCMC& s) { s.H_b += 1e-3; },
                  "Error: H_b does not match the actual value.\n"},
        AuditCase{"DegreeTerm", [](MCMC& s) { s.H_k -= 1e-3; },
                  "Error: H_k does not match the actual value.\n"},
        AuditCase{"AdjacencyTerm", [](MCMC& s) { s.H_A_G_k_M_b += 1e-3; },
                  "Error: H_A_G_k_M_b does not match the actual value.\n"},
        AuditCase{"Total", [](MCMC& s) { s.H_A_b += 1e-3; },
                  "Error: H_A_b does not match the actual value.\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// `offset` is added to a correct H_M, and `passes` says whether the audit should accept the
// result.
struct ToleranceCase {
  const char* label;
  double density_in;  // gives H_M = density_in * 2 for two nodes, no edges, one group
  double offset;
  bool passes;
};

class AuditTolerance : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(AuditTolerance, IsRelativeAboveMagnitudeOne) {
  const auto& c = GetParam();
  SamplerArgs args{adjacency(2, {}), {0, 0}, 1};
  args.variation_in = 0.0;  // Poisson block count: H_M = mean
  // Both densities are given because the graph has no edges to compute them from. With one group
  // there is no pair for density_out to act on.
  args.density_in = c.density_in;
  args.density_out = 1.0;
  MCMC s = build(args);
  // The offsets are chosen for an H_M of 0.3 or 1000, so the test stops here if the term has
  // another size.
  ASSERT_NEAR(s.H_M, 2 * c.density_in, 1e-9);
  const double recomputed = s.H_M;
  s.H_M += c.offset;
  if (c.passes) {
    s.check_state_bookkeeping(true);
    // A passing audit also replaces the stored term with the recomputed one, so small drift does
    // not build up from one audit to the next.
    EXPECT_EQ(s.H_M, recomputed);
  } else {
    EXPECT_EXIT(s.check_state_bookkeeping(true), ::testing::ExitedWithCode(1),
                literal("Error: H_M does not match the actual value.\n"));
  }
}

// A bound of 1e-6 * max(1, H_M) fits the four cases. For H_M = 0.3 it is 1e-6, between 5e-7 and
// 2e-6; for H_M = 1000 it is 1e-3, between 5e-4 and 2e-3.
INSTANTIATE_TEST_SUITE_P(Offsets, AuditTolerance,
                         ::testing::Values(ToleranceCase{"SmallWithin", 0.15, 5e-7, true},
                                           ToleranceCase{"SmallBeyond", 0.15, 2e-6, false},
                                           ToleranceCase{"LargeWithin", 500, 5e-4, true},
                                           ToleranceCase{"LargeBeyond", 500, 2e-3, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Audit, PassLeavesMemberListsAscendingWithMatchingPositions) {
  MCMC s = build(three_groups());
  // A valid state in another order: node 0 is second in {1, 0}, so its position is 1. The audit
  // has to accept this and leave the lists sorted, with positions to match.
  s.group_members[0] = {1, 0};
  s.group_members[1] = {3, 2};
  s.member_positions = {1, 0, 1, 0, 0};
  s.check_state_bookkeeping(true);
  EXPECT_EQ(s.group_members, (std::vector<std::vector<int>>{{0, 1}, {2, 3}, {4}}));
  EXPECT_EQ(s.member_positions, (std::vector<int>{0, 1, 0, 1, 0}));
}

TEST(Audit, QuietWhenVerboseIsOff) {
  MCMC s = build(three_groups());
  ::testing::internal::CaptureStdout();
  s.check_state_bookkeeping(true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(Audit, VerboseNarratesInitialisationAndCheck) {
  // Switched on before the build, since the constructor already runs the initialising audit whose
  // text is captured.
  velt::numerics::verbose = true;
  ::testing::internal::CaptureStdout();
  MCMC s = build({adjacency(3, {{0, 1, 1}, {1, 2, 1}}), {0, 0, 1}, 2});
  const std::string construction = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  s.check_state_bookkeeping(true);
  const std::string check = ::testing::internal::GetCapturedStdout();
  // The flag is global to the test program and goes back to false before the assertions; the tests
  // that expect no output depend on it.
  velt::numerics::verbose = false;

  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(construction.rfind(
                "Checking state bookkeeping consistency, current partition:\n0 0 1 \n\n", 0),
            0u);
  // Sizes 2 and 1 give 4 + 1 = 5. On the path 0-1-2 the degrees are 1, 2, 1, so the groups total 1
  // + 2 = 3 and 1.
  EXPECT_NE(construction.find("node_counts_norm_2: 5.000000\nn: 3\n"), std::string::npos);
  EXPECT_NE(construction.find("Degrees k_i:\n1 2 1 \nedge_counts_sum[r]:\n3 1 \n"),
            std::string::npos);
  const std::string tail = "Bookkeeping initialized.\n";
  // Compares the end of the text. If the text were shorter than `tail`, the offset would wrap
  // around and substr would throw, which fails the test as well.
  EXPECT_EQ(construction.substr(construction.size() - tail.size()), tail);
  const std::string passed = "Bookkeeping check passed successfully.\n";
  EXPECT_EQ(check.substr(check.size() - passed.size()), passed);
}

// Regression: near-singleton partitions of a heavy graph cancel ln w! parts of
// about 1e10 to H_A_G_k_M_b = 0, and their rounding error ended the process at
// the first end-of-sweep audit.
TEST(AuditTolerance, HeavyWeightsOnSingletonsPass) {
  // By Stirling's formula ln (5e8)! is about 5e8 * (20.03 - 1), or 9.5e9. Neighbouring doubles of
  // that size lie about 1.9e-6 apart, so a single rounding step already exceeds an absolute bound
  // of 1e-6, although the parts cancel to 0.
  SamplerArgs args{adjacency(2, {{0, 1, 5e8}}), {0, 1}, 2};
  args.variation_in = args.variation_out = args.degree_correction = 0.5;
  MCMC s = build(args);
  for (int sweep = 0; sweep < 20; ++sweep) s.MCMC_sweep(1.0);
  s.check_state_bookkeeping(true);
  // A failed audit would have ended the process, so reaching this line is the real result.
  EXPECT_EQ(s.num_nodes, 2);
}

