// Each description-length term, as the sampler computes it (from scratch, from
// the histograms node moves keep, and incrementally), against the plain
// evaluation of its formula pair by pair in the written order, on random states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "counts/flat_counter.hpp"
#include "numerics/log_combinatorics.hpp"
#include "sampler/mcmc.hpp"
#include "sampler_builders.hpp"

namespace velt::testing_support {
namespace {

using numerics::log_binom;
using numerics::log_factorial;
using numerics::log_factorial2;
using numerics::log_neg_binom;

// A value and the sum of the absolute values of its parts.
struct Reference {
  double value = 0.0;
  double parts = 0.0;
  void add(double part) {
    value += part;
    parts += std::fabs(part);
  }
};

// The sum of the absolute values of the pieces log_neg_binom adds: its own
// rounding is relative to these, not to the (often much smaller) result.
double neg_binom_parts(int k, double mean, double c) {
  if (mean == 0.0) return 0.0;
  if (c < 1e-12) c = 1e-12;
  if (c > 1e12) return std::fabs(k * std::log(mean)) + mean + log_factorial(k);
  return std::fabs(k * std::log(mean)) + std::fabs(log_binom(c + k - 1, k)) +
         std::fabs(c * std::log(c)) + std::fabs((c + k) * std::log(mean + c));
}

// The formulas pair by pair over the dense matrix, in the written order.
Reference written_H_M(const MCMC& s) {
  const auto e = s.edge_counts.dense(s.num_groups);
  Reference h;
  const auto add_pair = [&h](int k, double mean, double c) {
    h.value -= log_neg_binom(k, mean, c);
    h.parts += neg_binom_parts(k, mean, c);
  };
  for (int r = 0; r < s.num_groups; ++r) {
    const double n_r = s.node_counts[r];
    add_pair(e[r][r] / 2, n_r * n_r * s.density_in * 0.5, s.concentration_in);
    for (int t = r + 1; t < s.num_groups; ++t) {
      add_pair(e[r][t], n_r * s.density_out * s.node_counts[t], s.concentration_out);
    }
  }
  return h;
}

Reference written_H_k(const MCMC& s) {
  Reference h;
  const double c_dc = s.degree_correction_concentration;
  if (c_dc < 1e8) {
    const double c = std::max(c_dc, 1e-12);
    for (int r = 0; r < s.num_groups; ++r) {
      h.add(log_binom(s.edge_counts_sum[r] + s.node_counts[r] * c - 1, s.node_counts[r] * c - 1));
    }
    for (int i = 0; i < s.num_nodes; ++i) h.add(-log_binom(s.degrees[i] + c - 1, c - 1));
  } else {
    for (int r = 0; r < s.num_groups; ++r) {
      h.add(s.edge_counts_sum[r] * std::log(s.node_counts[r]) -
            log_factorial(s.edge_counts_sum[r]));
    }
    for (int i = 0; i < s.num_nodes; ++i) h.add(log_factorial(s.degrees[i]));
  }
  return h;
}

Reference written_H_A_G_k_M_b(const MCMC& s) {
  const auto e = s.edge_counts.dense(s.num_groups);
  Reference h;
  for (int i = 0; i < s.num_nodes; ++i) {
    for (const auto& [j, w] : s.neighbors[i]) {
      if (j > i) h.add(log_factorial(sampler::round_weight(w)));
      if (j == i) h.add(log_factorial2(sampler::round_weight(w)));
    }
    h.add(-log_factorial(s.degrees[i]));
  }
  for (int r = 0; r < s.num_groups; ++r) {
    int total = 0;
    for (int t = 0; t < s.num_groups; ++t) total += e[r][t];
    h.add(log_factorial(total));
  }
  for (int r = 0; r < s.num_groups; ++r) {
    h.add(-log_factorial2(e[r][r]));
    for (int t = r + 1; t < s.num_groups; ++t) h.add(-log_factorial(e[r][t]));
  }
  return h;
}

Reference written_H_b(const MCMC& s) {
  Reference h;
  h.add(std::log(s.num_nodes));
  h.add(log_binom(s.num_nodes - 1, s.num_groups - 1));
  h.add(log_factorial(s.num_nodes));
  for (int r = 0; r < s.num_groups; ++r) h.add(-log_factorial(s.node_counts[r]));
  return h;
}

// Partition, member lists and their order, and block counts equal.
void expect_same_layout(const MCMC& actual, const MCMC& expected) {
  EXPECT_EQ(actual.partition, expected.partition);
  EXPECT_EQ(actual.group_members, expected.group_members);
  EXPECT_EQ(actual.member_positions, expected.member_positions);
  EXPECT_EQ(actual.edge_counts, expected.edge_counts);
}

// Within `factor` of the magnitude of the parts (plus the same absolutely).
::testing::AssertionResult agrees(const Reference& expected, double actual, double factor,
                                  const std::string& name) {
  if (std::isinf(expected.value) && expected.value == actual) return ::testing::AssertionSuccess();
  const double tolerance = factor * expected.parts + factor;
  if (std::fabs(expected.value - actual) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << ": " << actual << " vs written "
                                       << expected.value << " (parts " << expected.parts << ")";
}

struct StateCase {
  const char* name;
  int num_nodes;
  int num_groups;  // of the random start; num_nodes gives all singletons
  double variation_in;
  double variation_out;
  double degree_correction;
  double max_weight;
};

// A sampler on 3N random edges (every `loop_every`-th a self-loop, weights
// rounded from 1 ... max_weight) with the nodes dealt round-robin into the case's
// groups and shuffled; `engine` goes on to drive the test.
MCMC random_state(const StateCase& c, std::mt19937& engine, int loop_every) {
  std::vector<std::tuple<int, int, double>> edges;
  std::uniform_int_distribution<int> node(0, c.num_nodes - 1);
  std::uniform_real_distribution<double> weight(1.0, c.max_weight);
  for (int k = 0; k < 3 * c.num_nodes; ++k) {
    const int u = node(engine);
    const int v = k % loop_every == 0 ? u : node(engine);
    edges.emplace_back(u, v, std::round(weight(engine)));
  }
  std::vector<int> partition(c.num_nodes);
  for (int i = 0; i < c.num_nodes; ++i) partition[i] = i % c.num_groups;
  std::shuffle(partition.begin(), partition.end(), engine);
  SamplerArgs args{adjacency(c.num_nodes, edges), partition, c.num_groups};
  args.variation_in = c.variation_in;
  args.variation_out = c.variation_out;
  args.degree_correction = c.degree_correction;
  return build(args);
}

class RandomStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(RandomStates, EveryTermAgreesWithTheWrittenFormula) {
  const StateCase& c = GetParam();
  std::mt19937 engine(7);
  MCMC s = random_state(c, engine, 17);

  const auto check_all = [&](MCMC& state, double stored_factor) {
    const Reference H_M = written_H_M(state);
    const Reference H_k = written_H_k(state);
    const Reference H_A = written_H_A_G_k_M_b(state);
    EXPECT_TRUE(agrees(H_M, state.calculate_H_M(), 1e-12, "calculate_H_M"));
    EXPECT_TRUE(agrees(H_k, state.calculate_H_k(), 1e-12, "calculate_H_k"));
    EXPECT_TRUE(agrees(H_A, state.calculate_H_A_G_k_M_b(), 1e-12, "calculate_H_A_G_k_M_b"));
    EXPECT_TRUE(agrees(H_M,
                       sampler::evaluate_H_M(state.statistics, state.density_in, state.density_out,
                                             state.concentration_in, state.concentration_out)
                           .value,
                       1e-12, "H_M from kept statistics"));
    EXPECT_TRUE(agrees(
        H_k, sampler::evaluate_H_k(state.statistics, state.degree_correction_concentration).value,
        1e-12, "H_k from kept statistics"));
    // Stored terms carry the rounding of every move since the last audit.
    EXPECT_TRUE(agrees(H_M, state.H_M, stored_factor, "stored H_M"));
    EXPECT_TRUE(agrees(H_k, state.H_k, stored_factor, "stored H_k"));
    EXPECT_TRUE(agrees(H_A, state.H_A_G_k_M_b, stored_factor, "stored H_A_G_k_M_b"));
    EXPECT_TRUE(agrees(written_H_b(state), state.H_b, stored_factor, "stored H_b"));
  };
  check_all(s, 1e-12);

  // Random moves: single nodes, several nodes of one group at once, new groups
  // and merges, so that groups empty and open throughout.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int step = 0; step < 400; ++step) {
    const int r = std::uniform_int_distribution<int>(0, s.num_groups - 1)(engine);
    const auto& members = s.group_members[r];
    const int n_r = static_cast<int>(members.size());
    int take = 1;
    if (n_r > 2 && unit(engine) < 0.3) take = std::uniform_int_distribution<int>(2, n_r - 1)(engine);
    std::vector<int> nodes(members.begin(), members.begin() + take);
    int target = std::uniform_int_distribution<int>(0, s.num_groups)(engine);
    if (take == n_r && target == s.num_groups) target = r;  // a whole group merges instead
    if (take == n_r && r == s.num_groups - 1 && target == r) continue;
    if (target == r && take < n_r) continue;
    s.flip_nodes(nodes, target);
    if (step % 50 == 0) check_all(s, 1e-10);
  }
  check_all(s, 1e-10);
  s.check_state_bookkeeping(true);
  check_all(s, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    States, RandomStates,
    ::testing::Values(StateCase{"FewGroups", 60, 4, 0.5, 0.7, 0.6, 3},
                      StateCase{"ManySmallGroups", 80, 60, 0.5, 0.7, 0.6, 3},
                      StateCase{"AllSingletons", 50, 50, 0.8, 0.3, 0.2, 5},
                      StateCase{"OneGroup", 30, 1, 0.5, 0.5, 0.5, 3},
                      StateCase{"PoissonCounts", 60, 20, 0.0, 0.0, 0.6, 3},
                      StateCase{"UniformDegrees", 60, 20, 0.5, 0.7, 0.0, 3},
                      StateCase{"LargeWeights", 40, 30, 0.5, 0.7, 0.6, 1e6},
                      // Sizes and size products on either side of the memo's
                      // dense rows (4 096) and the direct product table (2^22),
                      // which large graphs reach: 1 400 x 1 400 falls inside
                      // both, 4 500 x 4 500 outside.
                      StateCase{"GroupsInsideTheDirectTables", 4200, 3, 0.5, 0.7, 0.6, 3},
                      StateCase{"GroupsBeyondTheDirectTables", 9000, 2, 0.5, 0.7, 0.6, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The change a single-node proposal is scored by, read from the counts without
// moving anything, against the written formulas before and after the move made
// by flip_nodes; and a rejected proposal leaves what a move and its undo leave.
TEST_P(RandomStates, SingleNodeMoveDeltaAgreesWithTheWrittenFormula) {
  const StateCase& c = GetParam();
  std::mt19937 engine(11);
  MCMC s = random_state(c, engine, 13);
  if (!s.quick_single_node_moves()) {
    // Outside the general form of the negative binomial every proposal is a flip.
    EXPECT_GT(s.concentration_out, 1e12);
    return;
  }

  const auto written_total = [](const MCMC& state) {
    Reference total;
    for (const Reference& part :
         {written_H_M(state), written_H_k(state), written_H_A_G_k_M_b(state)}) {
      total.value += part.value;
      total.parts += part.parts;
    }
    return total;
  };

  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int merges = 0;
  int new_groups = 0;
  for (int step = 0; step < 300; ++step) {
    const int r = std::uniform_int_distribution<int>(0, s.num_groups - 1)(engine);
    const int i = s.group_members[r][std::uniform_int_distribution<int>(
        0, s.node_counts[r] - 1)(engine)];
    const bool alone = s.node_counts[r] == 1;
    if (alone && s.num_groups == 1) continue;
    int t = alone ? std::uniform_int_distribution<int>(0, s.num_groups - 2)(engine)
                  : std::uniform_int_distribution<int>(0, s.num_groups)(engine);
    if (!alone && t == r) continue;
    const int resolved = alone && t == r ? s.num_groups - 1 : t;
    merges += alone;
    new_groups += resolved == s.num_groups;

    const Reference before = written_total(s);
    MCMC untouched = s;
    const sampler::TermChanges changes = s.single_node_move_delta(i, r, resolved);
    EXPECT_EQ(s.partition, untouched.partition);
    EXPECT_EQ(s.edge_counts, untouched.edge_counts);
    EXPECT_EQ(s.H_A_G_b, untouched.H_A_G_b);

    MCMC moved = s;
    moved.flip_nodes({i}, t);
    const Reference after = written_total(moved);
    Reference expected{after.value - before.value, after.parts + before.parts};
    EXPECT_TRUE(agrees(expected, changes.H_A_G_b(), 1e-12, "single_node_move_delta"))
        << "step " << step << " node " << i << " from " << r << " to " << resolved;

    // Applied with its scored changes, the move leaves the state flip_nodes leaves.
    MCMC applied = s;
    applied.apply_scored_single_node_move(i, t, changes);
    expect_same_layout(applied, moved);
    EXPECT_EQ(applied.node_counts_norm_2, moved.node_counts_norm_2);
    EXPECT_NEAR(applied.H_b, moved.H_b, 1e-12 * (1.0 + std::fabs(moved.H_b)));
    // The kept statistics: the sizes, and every term evaluated from them.
    std::vector<int> applied_sizes = applied.statistics.sizes.sizes();
    std::vector<int> moved_sizes = moved.statistics.sizes.sizes();
    std::sort(applied_sizes.begin(), applied_sizes.end());
    std::sort(moved_sizes.begin(), moved_sizes.end());
    EXPECT_EQ(applied_sizes, moved_sizes);
    for (int z : moved_sizes) {
      EXPECT_EQ(applied.statistics.sizes.groups_of(z), moved.statistics.sizes.groups_of(z));
    }
    const auto from_statistics = [](const MCMC& state) {
      return sampler::evaluate_H_M(state.statistics, state.density_in, state.density_out,
                                   state.concentration_in, state.concentration_out)
                 .value +
             sampler::evaluate_H_k(state.statistics, state.degree_correction_concentration).value;
    };
    EXPECT_NEAR(from_statistics(applied), from_statistics(moved),
                1e-10 * (after.parts + before.parts));
    for (double stored : {applied.H_M, applied.H_k, applied.H_A_G_k_M_b, applied.H_A_G_b,
                          applied.H_A_b}) {
      EXPECT_TRUE(std::isfinite(stored));
    }
    EXPECT_NEAR(applied.H_A_b, moved.H_A_b, 1e-9 * (after.parts + before.parts));
    applied.check_state_bookkeeping(true);

    // A rejected proposal against flip_nodes and its undo.
    MCMC undone = moved;
    if (alone) {
      undone.flip_nodes({i}, undone.num_groups);
    } else {
      undone.flip_nodes({i}, r);
    }
    MCMC rejected = s;
    rejected.keep_rejected_move_order(i, r, alone);
    expect_same_layout(rejected, undone);
    EXPECT_EQ(rejected.edge_counts_sum, undone.edge_counts_sum);

    // Walk on: keep the move half of the time.
    if (unit(engine) < 0.5) s = moved;
  }
  if (c.num_groups > 1 && c.num_groups < c.num_nodes) {
    EXPECT_GT(new_groups, 0);
  }
  if (c.num_groups > 4) {
    EXPECT_GT(merges, 0);
  }
}

// 3N edges of one weight between nodes drawn uniformly from `seed`, self-loops
// included; the two tests of very large concentrations share it.
std::vector<std::tuple<int, int, double>> uniform_edges(unsigned seed, int num_nodes,
                                                        double weight) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> node(0, num_nodes - 1);
  std::vector<std::tuple<int, int, double>> edges;
  for (int k = 0; k < 3 * num_nodes; ++k) edges.emplace_back(node(engine), node(engine), weight);
  return edges;
}

// With a concentration near 1e11 each empty pair's c ln c - c ln(mu + c) is a
// difference of two numbers near 1e12, rounded to about 1e-4. Scored moves must
// round every pair as the audit's recomputation does, or the stored H_M walks
// away from it by that much per pair and the end-of-sweep check ends the process.
TEST(ScoredMoves, LargeConcentrationsKeepTheStoredTermsWithTheRecomputation) {
  const int num_nodes = 300;
  const auto edges = uniform_edges(5, num_nodes, 1.0);
  std::vector<int> singletons(num_nodes);
  for (int i = 0; i < num_nodes; ++i) singletons[i] = i;
  SamplerArgs args{adjacency(num_nodes, edges), singletons, num_nodes};
  args.variation_in = 3e-6;
  args.variation_in_fixed = true;
  args.variation_out = 3e-6;
  args.variation_out_fixed = true;
  MCMC s = build(args);
  ASSERT_GT(s.concentration_out, 1e10);
  ASSERT_TRUE(s.quick_single_node_moves());
  for (int sweep = 0; sweep < 40; ++sweep) s.MCMC_sweep(1.0);  // each sweep ends with the check
  EXPECT_NEAR(s.H_M, s.calculate_H_M(), 1e-3);
}

// The same for the groups' own pairs: under a concentration_in near 1e11 the
// diagonal term's ln C(c + k - 1, k) and c ln c are near 1e12 as well. Every
// move, scored or applied, must group them as the recomputation does, with
// either sweep, or the check at the end of a sweep ends the process.
class DiagonalUnderLargeConcentration : public ::testing::TestWithParam<bool> {};

TEST_P(DiagonalUnderLargeConcentration, SweepsKeepTheStoredTermsWithTheRecomputation) {
  const bool merge_split = GetParam();
  const int num_nodes = 30;
  const auto edges = uniform_edges(11, num_nodes, 2.0);
  std::vector<int> thirds(num_nodes);
  for (int i = 0; i < num_nodes; ++i) thirds[i] = i % 3;
  for (int seed = 0; seed < 20; ++seed) {
    SamplerArgs args{adjacency(num_nodes, edges), thirds, 3};
    args.variation_in = 1e-6;
    args.variation_in_fixed = true;
    args.variation_out = 0.5;
    args.seed = seed;
    MCMC s = build(args);
    ASSERT_GT(s.concentration_in, 1e10);
    for (int sweep = 0; sweep < 20; ++sweep) {  // each sweep ends with the check
      if (merge_split) {
        s.merge_split_sweep(1.0);
      } else {
        s.MCMC_sweep(1.0);
      }
    }
    EXPECT_NEAR(s.H_M, s.calculate_H_M(), 1e-3);
  }
}

INSTANTIATE_TEST_SUITE_P(BothSweeps, DiagonalUnderLargeConcentration, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "MergeSplit" : "SingleNode";
                         });

// One row's excess with its logarithms shared per neighbour size, against the
// pair-by-pair differences of log_neg_binom, through every special case.
struct RowCase {
  const char* name;
  double scaled_density;
  double concentration;
};

class RowExcessCases : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowExcessCases, MatchesThePairByPairSum) {
  const RowCase c = GetParam();
  // (count, size, weight): repeated sizes share logarithms, halves mark pairs
  // with another changed group.
  const std::vector<std::tuple<int, int, double>> entries{
      {1, 3, 1.0}, {4, 3, 0.5}, {2, 1, 1.0}, {7, 12, 1.0}, {1, 12, 1.0}, {5000, 3, 1.0}};
  velt::sampler::RowExcess row;
  Reference expected;
  for (int pass = 0; pass < 2; ++pass) {  // the scratch must come back clean
    row.begin(c.concentration);
    expected = {};
    for (const auto& [count, size, weight] : entries) {
      row.add(count, size, weight);
      const double mean = c.scaled_density * size;
      expected.value += weight * (log_neg_binom(count, mean, c.concentration) -
                                  log_neg_binom(0, mean, c.concentration));
      expected.parts += weight * (neg_binom_parts(count, mean, c.concentration) +
                                  neg_binom_parts(0, mean, c.concentration));
    }
    const double actual = row.finish(c.scaled_density);
    if (std::isinf(expected.value)) {
      EXPECT_EQ(actual, expected.value);
    } else {
      EXPECT_NEAR(actual, expected.value, 1e-12 * expected.parts + 1e-12);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Concentrations, RowExcessCases,
                         ::testing::Values(RowCase{"Typical", 0.02, 0.7},
                                           RowCase{"Large", 3.5, 40.0},
                                           RowCase{"BelowTheFloor", 0.02, 1e-15},
                                           RowCase{"PoissonLimit", 0.02, 2e12},
                                           RowCase{"ZeroMean", 0.0, 0.7}),
                         [](const auto& info) { return std::string(info.param.name); });

// Node moves leave a dead key behind with nearly every change of a histogram; a
// rehash must drop them instead of doubling the table every reader walks, and
// keep each live total.
TEST(FlatCounterRehash, DropsDeadKeysAndKeepsLiveTotals) {
  sampler::FlatCounter counter;
  for (std::int64_t key = 0; key < 100000; ++key) {
    counter.add(key, 1, key);
    if (key % 1000 != 0) counter.add(key, -1, -key);
  }
  std::int64_t keys = 0;
  std::int64_t firsts = 0;
  std::int64_t seconds = 0;
  for (const sampler::CounterSlot& slot : counter.slots()) {
    if (!slot.used || (slot.first == 0 && slot.second == 0)) continue;
    EXPECT_EQ(slot.key % 1000, 0);
    ++keys;
    firsts += slot.first;
    seconds += slot.second;
  }
  EXPECT_EQ(keys, 100);
  EXPECT_EQ(firsts, 100);
  EXPECT_EQ(seconds, 1000 * (99 * 100 / 2));
  EXPECT_LE(counter.slots().size(), 4096u);  // a table that only doubled holds 2^18
}

// Weights below 1/2 round to 0 and add nothing to the block counts, while
// duplicate edges sum to weights that do: sweeps over such a graph audit
// themselves after each sweep and must leave the counts the sums of the
// rounded weights.
TEST(FractionalWeights, SweepsKeepTheCountsTheAuditRebuilds) {
  std::mt19937 rng(5);
  const double weights[] = {0.2, 0.3, 0.6, 1.4, 2.7};
  std::vector<std::tuple<int, int, double>> edges;
  for (int k = 0; k < 120; ++k) {
    // No self-loops: a doubled fractional loop may round to an odd count.
    const int u = static_cast<int>(rng() % 30);
    const int v = (u + 1 + static_cast<int>(rng() % 29)) % 30;
    edges.emplace_back(u, v, weights[rng() % 5]);
  }
  SamplerArgs args;
  args.neighbors = adjacency(30, edges);
  for (int i = 0; i < 30; ++i) args.partition.push_back(i % 6);
  args.num_groups = 6;
  MCMC s = build(args);
  for (int sweep = 0; sweep < 20; ++sweep) s.MCMC_sweep(1.0);

  std::vector<std::vector<int>> expected(static_cast<std::size_t>(s.num_groups),
                                         std::vector<int>(static_cast<std::size_t>(s.num_groups)));
  for (int i = 0; i < 30; ++i) {
    for (const auto& [j, w] : args.neighbors[i]) {
      expected[s.partition[i]][s.partition[j]] += sampler::round_weight(w);
    }
  }
  EXPECT_EQ(s.edge_counts.dense(s.num_groups), expected);
}

}  // namespace
}  // namespace velt::testing_support
