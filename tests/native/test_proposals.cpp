// Single-node and parameter proposals, the sweep driver, its timing and determinism.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "numerics/diagnostics.hpp"
#include "numerics/random_sources.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/undo_checks.hpp"
#include "sampler_support.hpp"

namespace velt::test {
namespace {

using numerics::uniform_random;

// What a single-node proposal will attempt, read off a copy of the engine in the
// order the proposal draws: u, the group, the member, then the target.
struct Attempt {
  // False when the proposal ends without a change, in which case no acceptance number is drawn.
  bool moves = false;
  bool merge = false;
  int node = -1;
  // Stays -1 when a lone node is left alone and no target is drawn; the value num_groups stands
  // for a new group.
  int target = -1;
  // The state just before the acceptance draw, for checking that a proposal without a move
  // consumed nothing further.
  std::mt19937 engine_after_target;
};

// Both ends are included and lo must not exceed hi, so callers need a non-empty range.
int draw_int(std::mt19937& engine, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(engine);
}

// Repeats the decisions of the proposal without touching the sampler. It has to make the same
// draws in the same order, since one draw more or less would shift all later ones. The sampler
// needs at least one group, and every group at least one member.
Attempt predict_single_site(const MCMC& s) {
  Attempt a;
  std::mt19937 engine = s.engine;
  const int B = s.num_groups;
  const double u = std::uniform_real_distribution<double>(0.0, 1.0)(engine);
  const int r = draw_int(engine, 0, B - 1);
  const int m = s.node_counts[r];
  // The group is drawn first and the member second, so a node in a small group is picked more
  // often than one in a large group.
  a.node = s.group_members[r][draw_int(engine, 0, m - 1)];
  if (m == 1) {
    // With one group the threshold is 0 and nearly every u exceeds it. The test B > 1 then
    // prevents a draw from the empty range 0 to -1.
    if (!s.num_groups_fixed && u > static_cast<double>(B - 1) / s.num_nodes && B > 1) {
      // This is the raw draw over B - 1 values. It can name the node's own group, so callers check
      // a merge by the group count and not by this label.
      a.target = draw_int(engine, 0, B - 2);
      a.moves = a.merge = true;
    }
  } else if (u <= static_cast<double>(B) / s.num_nodes) {
    // Opening a group would change the count, so with a fixed count the proposal ends here, and no
    // target is drawn in either case.
    a.moves = !s.num_groups_fixed;
    a.target = B;
  } else {
    a.target = draw_int(engine, 0, B - 1);
    // The draw includes the node's own group, and drawing that one means staying put.
    a.moves = a.target != r;
  }
  a.engine_after_target = engine;
  return a;
}

Adjacency planted_60() { return planted_graph(60, 3, 0.3, 0.05, {1, 2, 3}, 5); }

class Proposals : public ::testing::Test {
 protected:
  // The switches are shared by the whole process. Resetting them here also covers a test that
  // stops early at a failed ASSERT.
  void TearDown() override {
    numerics::verbose = false;
    numerics::timing = true;
  }
};

TEST_F(Proposals, NumGroupsFixedKeepsTheGroupCount) {
  Settings settings;
  settings.num_groups_fixed = true;
  MCMC s = make_sampler(planted_60(), random_partition(60, 4, 3), settings);
  for (int sweep = 0; sweep < 20; ++sweep) {
    s.MCMC_sweep(sweep % 2 == 0 ? 0.0 : 1.0);
    ASSERT_EQ(s.num_groups, 4);
  }
}

// When every node is alone, each possible change would be a merge, which a fixed count forbids, so
// the labels must come out exactly as they went in.
TEST_F(Proposals, NumGroupsFixedNeverMovesALoneNode) {
  Settings settings;
  settings.num_groups_fixed = true;
  const std::vector<int> singletons = {0, 1, 2, 3, 4};
  MCMC s = make_sampler(adjacency(5, {{0, 1, 1}, {1, 2, 2}, {3, 4, 1}}), singletons,
                        settings);
  for (int sweep = 0; sweep < 50; ++sweep) s.MCMC_sweep(0.0);
  EXPECT_EQ(s.partition, singletons);
}

TEST_F(Proposals, BetaZeroAcceptsEveryProposedNodeMove) {
  MCMC s = make_sampler(planted_60(), random_partition(60, 5, 8));
  s.beta = 0.0;
  int moves = 0, merges = 0;
  for (int step = 0; step < 2000; ++step) {
    // The prediction must come before the proposal, which advances the engine and may change the
    // groups.
    const Attempt a = predict_single_site(s);
    const int groups_before = s.num_groups;
    s.propose_single_site_move();
    if (!a.moves) continue;
    ++moves;
    if (a.merge) {
      ++merges;
      // A merge frees a label and may renumber another group, so only the drop in the group count
      // is checked.
      EXPECT_EQ(s.num_groups, groups_before - 1);
    } else {
      EXPECT_EQ(s.partition[a.node], a.target);
    }
  }
  // Without these floors the test could pass on a run in which hardly anything moved.
  EXPECT_GT(moves, 500);
  EXPECT_GT(merges, 0);
  expect_consistent(s);
}

struct ThresholdCase {
  const char* name;
  std::vector<int> partition;
  double threshold;       // u at or below it: the first branch
  int groups_if_below;    // at beta 0
  int groups_if_above;
};

// Failure messages name the case instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const ThresholdCase& c) { return os << c.name; }

class FourNodeThresholds : public Proposals,
                           public ::testing::WithParamInterface<ThresholdCase> {};

// All singletons: left alone up to (B - 1) / N, merged above. One group: a new
// group up to B / N, above it the target draw can only name the node's own group.
TEST_P(FourNodeThresholds, FollowTheFirstUniformDraw) {
  const ThresholdCase& c = GetParam();
  const Adjacency graph = adjacency(4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 2}});
  int below = 0, above = 0;
  // Each seed gives one first draw; 200 of them make it practically certain that both sides of
  // either threshold occur, which the final counts confirm.
  for (int seed = 0; seed < 200; ++seed) {
    Settings settings;
    settings.seed = seed;
    MCMC s = make_sampler(graph, c.partition, settings);
    s.beta = 0.0;
    std::mt19937 copy = s.engine;
    // The proposal's first draw is this same u, so a copy of the engine shows in advance which
    // branch will be taken.
    const double u = uniform_random(copy);
    const Attempt a = predict_single_site(s);
    s.propose_single_site_move();
    if (u <= c.threshold) {
      ++below;
      EXPECT_EQ(s.num_groups, c.groups_if_below);
    } else {
      ++above;
      EXPECT_EQ(s.num_groups, c.groups_if_above);
      // Only the one-group case gets here: with B = 1 the target is drawn from 0 to 0 and names
      // the group the node is already in.
      if (!a.moves) {
        EXPECT_EQ(s.partition, c.partition);
        // No move, so no acceptance number was drawn.
        EXPECT_TRUE(s.engine == a.engine_after_target);
      }
    }
  }
  EXPECT_GT(below, 0);
  EXPECT_GT(above, 0);
}

// With N = 4, four singletons give (4 - 1) / 4 = 0.75 and a merge leaves 3 groups; one group gives
// 1 / 4 = 0.25 and a new group makes 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, FourNodeThresholds,
    ::testing::Values(ThresholdCase{"AllSingletons", {0, 1, 2, 3}, 0.75, 4, 3},
                      ThresholdCase{"OneGroup", {0, 0, 0, 0}, 0.25, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Proposals, RejectedMergeLeavesTwoLabelsExchanged) {
  // Node 0 is alone in group 0 with a heavy self-loop; any merge raises H_A_G_b a lot.
  Edges edges = {{0, 0, 5}};
  // Nodes 1 to 4 and 5 to 8 form two fully linked blocks, since (u - 1) / 4 is 0 for the first
  // four and 1 for the rest. Node 0 has no edge to either.
  for (int u = 1; u < 9; ++u) {
    for (int v = u + 1; v < 9; ++v) {
      if ((u - 1) / 4 == (v - 1) / 4) edges.emplace_back(u, v, 1);
    }
  }
  const Adjacency graph = adjacency(9, edges);
  const std::vector<int> partition = {0, 1, 1, 1, 1, 2, 2, 2, 2};
  bool found = false;
  // The draws cannot be set directly, so seeds are tried until one proposes the wanted merge.
  for (int seed = 0; seed < 400 && !found; ++seed) {
    Settings settings;
    settings.seed = seed;
    MCMC s = make_sampler(graph, partition, settings);
    // At this beta even a small rise in the score makes acceptance practically impossible.
    s.beta = 1e6;
    const Attempt a = predict_single_site(s);
    // A merge of node 0 into group 1 (a target of 0 would redirect to the last group).
    if (!a.merge || a.target != 1) continue;
    // The merge is tried on a copy first, to make sure that it raises the score and that the
    // sampler will have to refuse it.
    MCMC trial = s;
    trial.flip_nodes({0}, 1);
    ASSERT_GT(trial.H_A_G_b, s.H_A_G_b);
    const double H_A_G_b_before = s.H_A_G_b;
    s.propose_single_site_move();
    found = true;
    EXPECT_EQ(s.num_groups, 3);
    // The merge empties label 0 and the last group, 2, takes it over. Undoing the merge puts node
    // 0 into a new last group, so labels 0 and 2 end up swapped while the grouping is the same.
    EXPECT_EQ(s.partition, (std::vector<int>{2, 1, 1, 1, 1, 0, 0, 0, 0}));
    // The score is compared with a tolerance because doing and undoing a move can leave rounding
    // differences.
    EXPECT_TRUE(near_value(H_A_G_b_before, s.H_A_G_b, "H_A_G_b"));
    expect_consistent(s);
  }
  EXPECT_TRUE(found) << "no seed drew the merge";
}

TEST_F(Proposals, RepeatedSweepsKeepLabelsCompact) {
  MCMC s = make_sampler(planted_60(), random_partition(60, 6, 4));
  for (int sweep = 0; sweep < 30; ++sweep) {
    s.MCMC_sweep(sweep < 10 ? 0.0 : 1.0);
    std::vector<int> sizes(s.num_groups, 0);
    for (int label : s.partition) {
      // These bounds have to be asserted before the label indexes sizes; a failed ASSERT leaves
      // the test at once.
      ASSERT_GE(label, 0);
      ASSERT_LT(label, s.num_groups);
      ++sizes[label];
    }
    // No label below num_groups may be empty, because the proposal draws a group first and then
    // one of its members.
    for (int size : sizes) ASSERT_GT(size, 0);
  }
  expect_consistent(s);
}

// The pointers to members let one test body serve five parameters: the value that is moved, the
// concentration derived from it, and the score term that is rescored.
struct ParameterCase {
  const char* name;
  double MCMC::*parameter;
  double MCMC::*concentration;  // nullptr for the densities
  double MCMC::*term;
};

// Failure messages name the case instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const ParameterCase& c) { return os << c.name; }

class ParameterMoves : public Proposals, public ::testing::WithParamInterface<ParameterCase> {};

// Each call either keeps its proposal, with the totals moved by the change of the
// one rescored term, or leaves every bit of the sampler's values as they were.
TEST_P(ParameterMoves, AcceptOrRestoreExactly) {
  const ParameterCase& c = GetParam();
  MCMC s = make_sampler(planted_60(), random_partition(60, 3, 2));
  // Leaving one free parameter means every call proposes a change to the one under test.
  s.free_parameters = {c.name};
  s.beta = 20.0;
  int accepted = 0, rejected = 0;
  for (int call = 0; call < 300; ++call) {
    const MCMC before = s;
    s.propose_parameter_move();
    // The bytes are compared because a restored value must be identical, not just equal. An
    // unchanged parameter is taken as the sign of a rejection.
    const bool same = std::memcmp(&(s.*c.parameter), &(before.*c.parameter), sizeof(double)) == 0;
    if (same) {
      ++rejected;
      if (c.concentration != nullptr) {
        EXPECT_EQ(std::memcmp(&(s.*c.concentration), &(before.*c.concentration), sizeof(double)),
                  0);
      }
      EXPECT_EQ(std::memcmp(&s.H_M, &before.H_M, sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(&s.H_k, &before.H_k, sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(&s.H_A_G_b, &before.H_A_G_b, sizeof(double)), 0);
      EXPECT_EQ(s.density_out, before.density_out);
    } else {
      ++accepted;
      const double delta = s.*c.term - before.*c.term;
      // Exact equality demands that the totals are updated by adding the change of the term;
      // summing all terms afresh could round differently.
      EXPECT_EQ(s.H_A_G_b, before.H_A_G_b + delta);
      EXPECT_EQ(s.H_A_b, before.H_A_b + delta);
      // A parameter of the diagonal alone moves H_M by the change of its diagonal
      // part, so the stored term matches the recomputation up to rounding.
      const double recomputed = c.term == &MCMC::H_k ? s.calculate_H_k() : s.calculate_H_M();
      EXPECT_NEAR(s.*c.term, recomputed, 1e-12 * std::max(1.0, std::fabs(recomputed)));
      // A parameter with a concentration is a variation confined to [0, 1], while a density has
      // only the lower bound 0.
      if (c.concentration != nullptr) {
        EXPECT_GE(s.*c.parameter, 0.0);
        EXPECT_LE(s.*c.parameter, 1.0);
      } else {
        EXPECT_GE(s.*c.parameter, 0.0);
      }
    }
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(rejected, 0);
  expect_consistent(s);
}

// The degree correction acts on H_k, while the variations and densities act on H_M.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterMoves,
    ::testing::Values(
        ParameterCase{"variation_in", &MCMC::variation_in, &MCMC::concentration_in, &MCMC::H_M},
        ParameterCase{"variation_out", &MCMC::variation_out, &MCMC::concentration_out,
                      &MCMC::H_M},
        ParameterCase{"degree_correction", &MCMC::degree_correction,
                      &MCMC::degree_correction_concentration, &MCMC::H_k},
        ParameterCase{"density_in", &MCMC::density_in, nullptr, &MCMC::H_M},
        ParameterCase{"density_out", &MCMC::density_out, nullptr, &MCMC::H_M}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Proposals, NotAssortativeDensityMoveCarriesDensityOut) {
  Settings settings;
  settings.assortative = false;
  MCMC s = make_sampler(planted_60(), random_partition(60, 3, 2), settings);
  s.beta = 1.0;
  // Without assortativity density_out is not a free parameter of its own, so density_in closes the
  // list.
  ASSERT_EQ(s.free_parameters.back(), "density_in");
  s.free_parameters = {"density_in"};
  for (int call = 0; call < 100; ++call) {
    s.propose_parameter_move();
    // The model has one density here, so the two fields must agree after accepted and rejected
    // moves alike.
    ASSERT_EQ(s.density_out, s.density_in);
  }
  expect_consistent(s);
}

TEST_F(Proposals, NoFreeParameterDrawsNothing) {
  MCMC s = make_sampler(planted_60(), random_partition(60, 3, 2));
  s.free_parameters.clear();
  const std::mt19937 before = s.engine;
  const double H_A_b = s.H_A_b;
  s.propose_parameter_move();
  // An untouched engine means that a sampler with everything fixed keeps the same random sequence
  // for its node moves.
  EXPECT_TRUE(s.engine == before);
  EXPECT_EQ(s.H_A_b, H_A_b);
}

struct WeightCase {
  const char* name;
  Settings settings;
  double parameter_weight;  // for N = 25
};

// Failure messages name the case instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const WeightCase& c) { return os << c.name; }

class MoveWeights : public Proposals, public ::testing::WithParamInterface<WeightCase> {};

TEST_P(MoveWeights, HoldNodeCountAndRootNTimesFreeParameters) {
  const WeightCase& c = GetParam();
  MCMC s = make_sampler(planted_graph(25, 2, 0.4, 0.1, {1, 2}, 3), random_partition(25, 2, 1),
                        c.settings);
  EXPECT_TRUE(s.move_weights.empty());
  s.MCMC_sweep(1.0);
  // The second sweep shows that the weights are set anew and not added up: the node weight must
  // still be 25, not 50.
  s.MCMC_sweep(1.0);
  ASSERT_EQ(s.move_weights.size(), 2u);
  EXPECT_EQ(s.move_weights.at("single_site_move"), 25.0);
  EXPECT_EQ(s.move_weights.at("parameter_move"), c.parameter_weight);
}

// Leaves one free parameter: three are fixed, and without assortativity density_out follows
// density_in.
Settings only_density_in() {
  Settings s;
  s.variation_in_fixed = s.variation_out_fixed = s.degree_correction_fixed = true;
  s.assortative = false;
  return s;
}

// The root of N = 25 is 5, so five free parameters weigh 5 * 5 = 25 and a single one weighs 5.
INSTANTIATE_TEST_SUITE_P(Cases, MoveWeights,
                         ::testing::Values(WeightCase{"AllFree", Settings{}, 25.0},
                                           WeightCase{"OnlyDensityIn", only_density_in(), 5.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Proposals, TimingOnSplitsProposalTimeAndTermTime) {
  MCMC s = make_sampler(planted_60(), random_partition(60, 4, 6));
  for (int sweep = 0; sweep < 5; ++sweep) s.MCMC_sweep(1.0);
  // Plain sweeps make single-node and parameter proposals only, so the merge and split timers must
  // stay at zero.
  EXPECT_EQ(s.time_merge_proposals, 0.0);
  EXPECT_EQ(s.time_split_proposals, 0.0);
  EXPECT_GT(s.time_H_M, 0.0);
  EXPECT_GT(s.time_H_A_G_k_M_b, 0.0);
  EXPECT_GT(s.time_parameter_proposals, 0.0);
  // Term timings are taken inside node moves, which lie inside single-node proposals.
  EXPECT_GE(s.time_single_site_proposals, s.time_H_k + s.time_H_M + s.time_H_A_G_k_M_b);
}

TEST_F(Proposals, TimingOffLeavesTheTermTimersAtZero) {
  // The flag governs only the timers of the score terms; the timers around whole proposals keep
  // running, as the last two checks require.
  numerics::timing = false;
  MCMC s = make_sampler(planted_60(), random_partition(60, 4, 6));
  for (int sweep = 0; sweep < 5; ++sweep) s.MCMC_sweep(1.0);
  EXPECT_EQ(s.time_H_k, 0.0);
  EXPECT_EQ(s.time_H_M, 0.0);
  EXPECT_EQ(s.time_H_A_G_k_M_b, 0.0);
  EXPECT_GT(s.time_single_site_proposals, 0.0);
  EXPECT_GT(s.time_parameter_proposals, 0.0);
}

TEST_F(Proposals, SameSeedSameChainOtherSeedOtherChain) {
  const Adjacency graph = planted_60();
  // Everything but the seed is held constant, including the graph and the starting partition, so
  // any difference between runs comes from the engine.
  const auto run = [&](int seed) {
    Settings settings;
    settings.seed = seed;
    MCMC s = make_sampler(graph, random_partition(60, 5, 9), settings);
    for (int sweep = 0; sweep < 15; ++sweep) s.MCMC_sweep(1.0);
    return s;
  };
  const MCMC first = run(42);
  const MCMC second = run(42);
  const MCMC other = run(43);
  EXPECT_EQ(first.partition, second.partition);
  EXPECT_EQ(std::memcmp(&first.H_A_b, &second.H_A_b, sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&first.H_M, &second.H_M, sizeof(double)), 0);
  EXPECT_EQ(first.density_in, second.density_in);
  EXPECT_EQ(first.variation_out, second.variation_out);
  // Two chains could reach the same partition by chance, so a difference in either the partition
  // or the score is enough.
  EXPECT_TRUE(first.partition != other.partition || first.H_A_b != other.H_A_b);
}

TEST_F(Proposals, SingleNodeGraphMakesNoMove) {
  // The lone node has no other group to merge into.
  MCMC s = make_sampler(Adjacency(1), {0});
  // One node in one group can neither merge nor split off, as either would give back the same
  // partition.
  for (int sweep = 0; sweep < 20; ++sweep) s.MCMC_sweep(1.0);
  EXPECT_EQ(s.partition, std::vector<int>{0});
  EXPECT_EQ(s.num_groups, 1);
}

TEST_F(Proposals, EmptyGraphSweepMakesNoProposal) {
  // With no nodes there is no group to draw from, so the sweep has to stop before its first
  // proposal, and both proposal timers show that it did.
  MCMC s = make_sampler(Adjacency{}, {});
  s.MCMC_sweep(1.0);
  EXPECT_EQ(s.num_groups, 0);
  EXPECT_EQ(s.time_single_site_proposals, 0.0);
  EXPECT_EQ(s.time_parameter_proposals, 0.0);
  EXPECT_EQ(s.H_A_b, 0.0);
}

TEST_F(Proposals, VerboseSweepAnnouncesEachProposalBeforeIt) {
  // The sampler is built before verbose is switched on, so the captured lines come from the sweep
  // alone.
  MCMC s = make_sampler(adjacency(2, {{0, 1, 1}}), {0, 1});
  numerics::verbose = true;
  const auto lines = captured_lines([&] { s.MCMC_sweep(1.0); });
  numerics::verbose = false;
  // This has to be an ASSERT, since front() and back() below are undefined on an empty list.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "MCMC sweep proposal 1 of 2");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "MCMC sweep proposal 2 of 2"), 1);
  EXPECT_EQ(lines.back(), "Bookkeeping check passed successfully.");
}

TEST_F(Proposals, QuietByDefault) {
  MCMC s = make_sampler(planted_60(), random_partition(60, 4, 6));
  const auto lines = captured_lines([&] { s.MCMC_sweep(1.0); });
  EXPECT_TRUE(lines.empty());
}

using UndoChecksDeathTest = Proposals;

// The undo messages go to standard output; the child sends that to standard error
// so the death test can match them.
TEST_F(UndoChecksDeathTest, NodeNotBackInItsGroupEndsTheProcess) {
  MCMC s = make_sampler(adjacency(3, {{0, 1, 1}}), {0, 0, 1});
  // The passing call runs in the test process itself; if the check wrongly failed, it would end
  // the whole test run and not just this test.
  sampler::require_undone_move(s, 0, 0);  // back where it was: passes
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        sampler::require_undone_move(s, 0, 1);
      },
      ::testing::ExitedWithCode(1),
      testing_support::literal("Error: failed to undo move. Node is not back in its original "
                               "group after flip_nodes."));
}

TEST_F(UndoChecksDeathTest, MergeNotUndoneIntoALoneLastGroupEndsTheProcess) {
  const std::string message = testing_support::literal(
      "Error: failed to undo merge move. Node is not in its own singleton group after "
      "flip_nodes.");
  // Node 2 is alone in the last group and passes. Node 0 shares group 0 with node 1, so the same
  // check must end the process for it.
  MCMC lone_last = make_sampler(adjacency(3, {{0, 1, 1}}), {0, 0, 1});
  sampler::require_undone_merge(lone_last, 2);  // alone in the last group: passes
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        sampler::require_undone_merge(lone_last, 0);
      },
      ::testing::ExitedWithCode(1), message);
  // Here node 2 is in the last group but shares it with node 1, so being in the last group is not
  // enough; the node must also be alone there.
  MCMC shared_last = make_sampler(adjacency(3, {{0, 1, 1}}), {0, 1, 1});
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        sampler::require_undone_merge(shared_last, 2);
      },
      ::testing::ExitedWithCode(1), message);
}

}  // namespace
}  // namespace velt::test
