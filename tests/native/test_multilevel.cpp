// The multilevel minimiser and its moves: trial merges score what a merge does,
// cold moves only descend, and the minimiser finds planted groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fitting/model_config.hpp"
#include "sampler/hastings_node_move.hpp"
#include "fitting/multilevel_minimiser.hpp"
#include "sampler/descent_moves.hpp"
#include "sampler_support.hpp"

namespace velt::test {
namespace {

Settings fixed_parameters() {
  Settings s;
  s.variation_in_fixed = true;
  s.variation_out_fixed = true;
  s.degree_correction_fixed = true;
  // Given, not derived from the partition, so that two partitions share them.
  s.density_in = 0.3;
  s.density_out = 0.05;
  return s;
}

TEST(MergeChange, EqualsTheChangeOfAFreshScoreAndLeavesTheStateAlone) {
  const Adjacency graph = planted_graph(40, 4, 0.5, 0.05, {1.0, 2.0}, 3);
  MCMC m = make_sampler(graph, random_partition(40, 9, 4), fixed_parameters());
  const std::vector<int> before = m.partition;
  for (int a = 0; a < m.num_groups; ++a) {
    for (int b = a + 1; b < m.num_groups; ++b) {
      const std::vector<int> merged_members = m.group_members[b];
      std::vector<int> merged = m.partition;
      for (int v : merged_members) merged[v] = a;
      // Compact labels: the last group takes b's place.
      for (int& g : merged) g = g == m.num_groups - 1 ? b : g;
      const MCMC fresh = make_sampler(graph, merged, fixed_parameters());
      const double expected = fresh.H_A_b - m.H_A_b;
      const double change = m.merge_change(a, b);
      EXPECT_NEAR(change, expected, 1e-8 * std::fabs(m.H_A_b)) << a << " + " << b;
    }
  }
  // Same groups, possibly under other labels.
  for (int u = 0; u < 40; ++u) {
    for (int v = 0; v < 40; ++v) {
      EXPECT_EQ(before[u] == before[v], m.partition[u] == m.partition[v]);
    }
  }
  expect_consistent(m);
}

TEST(DescentSweep, NeverRaisesTheDescriptionLengthNorChangesTheGroupCount) {
  const Adjacency graph = planted_graph(60, 3, 0.4, 0.05, {1.0, 3.0}, 5);
  MCMC m = make_sampler(graph, random_partition(60, 6, 6), fixed_parameters());
  for (int sweep = 0; sweep < 5; ++sweep) {
    const double before = m.H_A_b;
    const sampler::DescentSweep result = sampler::descent_sweep(m);
    EXPECT_LE(m.H_A_b, before);
    EXPECT_NEAR(before - m.H_A_b, result.gain, 1e-8 * before);
    EXPECT_EQ(m.num_groups, 6);
  }
  expect_consistent(m);
}

TEST(MergeRound, ReachesItsTargetAndKeepsTheBookkeeping) {
  const Adjacency graph = planted_graph(80, 4, 0.4, 0.02, {1.0}, 8);
  std::vector<int> singletons(80);
  for (int i = 0; i < 80; ++i) singletons[i] = i;
  MCMC m = make_sampler(graph, singletons, fixed_parameters());
  EXPECT_GT(sampler::merge_round(m, 53), 0);
  EXPECT_EQ(m.num_groups, 53);
  expect_consistent(m);
}

// The model's default settings with degree correction: variations fixed at 0.5,
// degree correction fixed at 0.5, densities derived from the start.
fitting::ModelConfig model_settings() {
  fitting::ModelConfig config;
  config.degree_correction = 0.5;
  return config;
}

MCMC one_node_per_group(const Adjacency& graph, int seed) {
  std::vector<int> singletons(graph.size());
  for (std::size_t i = 0; i < singletons.size(); ++i) singletons[i] = static_cast<int>(i);
  Settings s;
  s.variation_in_fixed = true;
  s.variation_out_fixed = true;
  s.degree_correction_fixed = true;
  s.seed = seed;
  return make_sampler(graph, singletons, s);
}

TEST(Minimiser, FindsPlantedGroupsAndEndsBelowEveryLevelItKept) {
  const Adjacency graph = planted_graph(120, 4, 0.3, 0.01, {1.0, 2.0}, 11);
  MCMC m = one_node_per_group(graph, 5);
  const double start = m.H_A_b;
  std::vector<int> seen;
  const auto levels = fitting::minimise_description_length(
      m, model_settings(), [&](const fitting::MinimiserLevel& level) {
        seen.push_back(level.num_groups);
      });
  ASSERT_GE(levels.size(), 3u);
  EXPECT_EQ(seen.size(), levels.size());  // every level reported as it ends
  EXPECT_EQ(levels.front().num_groups, 120);
  EXPECT_FALSE(levels.front().search);
  for (const auto& level : levels) EXPECT_LE(m.H_A_b, level.description_length + 1e-9);
  EXPECT_LT(m.H_A_b, start);
  EXPECT_EQ(m.num_groups, 4);
  for (int u = 0; u < 120; ++u) {
    for (int v = 0; v < 120; ++v) ASSERT_EQ(m.partition[u] == m.partition[v], u % 4 == v % 4);
  }
  expect_consistent(m);
}

TEST(Minimiser, TheSamplersEngineDecidesItsPath) {
  const Adjacency graph = planted_graph(90, 6, 0.25, 0.03, {1.0, 3.0}, 2);
  const auto run = [&](int seed) {
    MCMC m = one_node_per_group(graph, seed);
    const auto levels = fitting::minimise_description_length(m, model_settings());
    std::vector<double> trace;
    for (const auto& level : levels) trace.push_back(level.description_length);
    return std::make_pair(m.partition, trace);
  };
  EXPECT_EQ(run(3), run(3));
  EXPECT_NE(run(3).second, run(4).second);
}

// A fit's time limit reaches into its chains' starts: once out of time, the
// search stops after the level it is in, keeps its best state, and starts no
// further run.
TEST(Minimiser, StopsAfterTheCurrentLevelOnceOutOfTimeWithItsBestState) {
  const Adjacency graph = planted_graph(120, 4, 0.3, 0.01, {1.0, 2.0}, 11);
  for (int allowed : {0, 1, 3}) {
    MCMC m = one_node_per_group(graph, 5);
    int checks = 0;
    const auto levels = fitting::minimise_description_length(
        m, model_settings(), [](const fitting::MinimiserLevel&) {},
        [&] { return ++checks > allowed; });
    // The start, then one level per check allowed and the one that ran out.
    EXPECT_EQ(levels.size(), static_cast<std::size_t>(allowed + 2)) << allowed;
    double best = levels.front().description_length;
    for (const auto& level : levels) best = std::min(best, level.description_length);
    EXPECT_LE(m.H_A_b, best + 1e-9);
    expect_consistent(m);
  }
}

TEST(Minimiser, GraphsWithoutEdgesOrNodesEndInOneGroupOrNone) {
  MCMC edgeless = one_node_per_group(Adjacency(5), 1);
  fitting::minimise_description_length(edgeless, model_settings());
  EXPECT_EQ(edgeless.num_groups, 1);
  expect_consistent(edgeless);
  MCMC empty = make_sampler(Adjacency{}, {}, {});
  EXPECT_TRUE(fitting::minimise_description_length(empty, model_settings()).empty());
}

// A block model: group g holds sizes[g] nodes (numbered group by group) and
// each pair of nodes in groups r and s is joined with probability p[r][s].
struct BlockGraph {
  std::vector<int> sizes;
  std::vector<std::vector<double>> p;
  std::vector<int> truth() const {
    std::vector<int> labels;
    for (std::size_t g = 0; g < sizes.size(); ++g) labels.insert(labels.end(), sizes[g], g);
    return labels;
  }
  Adjacency graph(std::uint32_t seed) const {
    const std::vector<int> labels = truth();
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    Edges edges;
    const int n = static_cast<int>(labels.size());
    for (int u = 0; u < n; ++u) {
      for (int v = u + 1; v < n; ++v) {
        if (coin(engine) < p[labels[u]][labels[v]]) edges.emplace_back(u, v, 1.0);
      }
    }
    return adjacency(n, edges);
  }
};

// Two groups whose edges all run between them: one bipartite pair.
const BlockGraph kBipartitePair{{30, 30}, {{0.0, 0.3}, {0.3, 0.0}}};

// Each group of a bipartite pair is offered merges with its own side: the group
// two hops away lies across two edges, and the pair has no edge inside a side.
TEST(TwoHopGroup, LandsOnTheNodesOwnSideOfABipartitePair) {
  const Adjacency graph = kBipartitePair.graph(3);
  // Each side split in two groups: 0 and 1 on the first side, 2 and 3 on the other.
  std::vector<int> partition(60);
  for (int i = 0; i < 60; ++i) partition[i] = 2 * (i / 30) + i % 2;
  MCMC m = make_sampler(graph, partition, fixed_parameters());
  for (int v : {0, 1, 31, 58}) {
    const int side = v / 30;
    std::set<int> reached;
    for (int draw = 0; draw < 200; ++draw) {
      const int g = sampler::two_hop_group(m, v);
      ASSERT_GE(g, 0);
      ASSERT_EQ(g / 2, side) << "node " << v << " reached group " << g;
      reached.insert(g);
    }
    // Both groups of its side, its partner included.
    EXPECT_EQ(reached.size(), 2u) << "node " << v;
    // The sampler's two-hop move: no chance of the other side, some of the partner.
    const int partner = partition[v] ^ 1;
    EXPECT_GT(sampler::two_hop_chances(m, v, partner).forward, 0.0);
    EXPECT_GT(sampler::two_hop_chances(m, v, partner).reverse, 0.0);
    for (int other : {2 * (1 - side), 2 * (1 - side) + 1}) {
      EXPECT_EQ(sampler::two_hop_chances(m, v, other).forward, 0.0) << v << " -> " << other;
    }
  }
}

struct StructureCase {
  std::string name;
  BlockGraph blocks;
};

std::ostream& operator<<(std::ostream& out, const StructureCase& c) { return out << c.name; }

class FindsStructure : public ::testing::TestWithParam<StructureCase> {};

// Groups that link mostly to other groups: merges among neighbours alone join
// the two sides of a pair, and a hub joins every group it touches.
TEST_P(FindsStructure, MinimiserRecoversThePlantedGroups) {
  const BlockGraph& blocks = GetParam().blocks;
  const Adjacency graph = blocks.graph(7);
  const std::vector<int> truth = blocks.truth();
  MCMC m = one_node_per_group(graph, 2);
  fitting::minimise_description_length(m, model_settings());
  EXPECT_EQ(m.num_groups, static_cast<int>(blocks.sizes.size()));
  int misplaced_pairs = 0;
  for (std::size_t u = 0; u < truth.size(); ++u) {
    for (std::size_t v = 0; v < u; ++v) {
      misplaced_pairs += (m.partition[u] == m.partition[v]) != (truth[u] == truth[v]);
    }
  }
  EXPECT_EQ(misplaced_pairs, 0);
  expect_consistent(m);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FindsStructure,
    ::testing::Values(
        StructureCase{"two_bipartite_pairs",
                      {{30, 30, 30, 30},
                       {{0.0, 0.25, 0.01, 0.01},
                        {0.25, 0.0, 0.01, 0.01},
                        {0.01, 0.01, 0.0, 0.25},
                        {0.01, 0.01, 0.25, 0.0}}}},
        StructureCase{"core_and_periphery", {{20, 80}, {{0.6, 0.2}, {0.2, 0.0}}}},
        StructureCase{"hubs_tied_to_every_group",
                      {{30, 30, 30, 6},
                       {{0.3, 0.01, 0.01, 0.5},
                        {0.01, 0.3, 0.01, 0.5},
                        {0.01, 0.01, 0.3, 0.5},
                        {0.5, 0.5, 0.5, 0.3}}}}),
    [](const auto& info) { return info.param.name; });

// Hubs tied to three communities, their group cut in two halves: each half
// shares far more edges with every community than with the other half, so the
// greedy merges of heavily linked groups never offer the halves to each other.
TEST(MergesOfEquals, JoinsTheHalvesOfAGroupThatBarelyLinkToEachOther) {
  const BlockGraph hubs{{30, 30, 30, 8},
                        {{0.3, 0.01, 0.01, 0.5},
                         {0.01, 0.3, 0.01, 0.5},
                         {0.01, 0.01, 0.3, 0.5},
                         {0.5, 0.5, 0.5, 0.3}}};
  const Adjacency graph = hubs.graph(11);
  const std::vector<int> truth = hubs.truth();
  std::vector<int> halves = truth;
  for (int v = 94; v < 98; ++v) halves[v] = 4;
  MCMC m = make_sampler(graph, halves, fixed_parameters());
  m.merge_groups_greedily();
  ASSERT_EQ(m.num_groups, 5);
  const double before = m.H_A_b;
  EXPECT_EQ(sampler::merges_of_equals(m), 1);
  EXPECT_LT(m.H_A_b, before);
  ASSERT_EQ(m.num_groups, 4);
  for (std::size_t u = 0; u < truth.size(); ++u) {
    EXPECT_EQ(m.partition[u] == m.partition[90], truth[u] == 3) << u;
  }
  expect_consistent(m);
}

// Nodes of one side of a bipartite pair placed on the other: all their
// neighbours sit in the group they are in, so a neighbour's group never offers
// them their own side; a sweep offering every group does.
TEST(BestGroupSweep, ReturnsNodesWhoseNeighboursAllSitInTheirWrongGroup) {
  const Adjacency graph = kBipartitePair.graph(13);
  const std::vector<int> truth = kBipartitePair.truth();
  std::vector<int> misplaced = truth;
  for (int v : {2, 11, 25}) misplaced[v] = 1;
  MCMC m = make_sampler(graph, misplaced, fixed_parameters());
  const double before = m.H_A_b;
  EXPECT_EQ(sampler::best_group_sweep(m).moves, 3);
  EXPECT_LT(m.H_A_b, before);
  EXPECT_EQ(m.partition, truth);
  expect_consistent(m);
}

TEST(SplitRound, UndoesAMergeOfTwoRealGroups) {
  const Adjacency graph = planted_graph(60, 2, 0.5, 0.01, {1.0}, 4);
  std::vector<int> merged(60, 0);
  MCMC m = make_sampler(graph, merged, fixed_parameters());
  const double before = m.H_A_b;
  int kept = 0;
  for (int round = 0; round < 5 && kept == 0; ++round) kept = sampler::split_round(m);
  EXPECT_EQ(kept, 1);
  EXPECT_LT(m.H_A_b, before);
  EXPECT_EQ(m.num_groups, 2);
  expect_consistent(m);
}

// A bipartite pair merged into one group: a split by nearness grows both sides
// across the pair's edges and mixes them; one by sides separates them.
TEST(SplitRound, SeparatesTheTwoSidesOfAMergedBipartitePair) {
  const Adjacency graph = kBipartitePair.graph(5);
  MCMC m = make_sampler(graph, std::vector<int>(60, 0), fixed_parameters());
  const double before = m.H_A_b;
  int kept = 0;
  for (int round = 0; round < 5 && kept == 0; ++round) kept = sampler::split_round(m);
  EXPECT_EQ(kept, 1);
  EXPECT_LT(m.H_A_b, before);
  ASSERT_EQ(m.num_groups, 2);
  for (int u = 0; u < 60; ++u) EXPECT_EQ(m.partition[u] == m.partition[0], u < 30) << u;
  expect_consistent(m);
}

// Two bipartite pairs, each merged into one group, with a few edges inside a
// side: the split of every group at once by sides, mended by majority passes,
// gives each side its own group.
TEST(SplitAllBySides, SeparatesEveryMergedBipartitePair) {
  const BlockGraph pairs{{40, 40, 40, 40},
                         {{0.03, 0.3, 0.01, 0.01},
                          {0.3, 0.03, 0.01, 0.01},
                          {0.01, 0.01, 0.03, 0.3},
                          {0.01, 0.01, 0.3, 0.03}}};
  const Adjacency graph = pairs.graph(9);
  const std::vector<int> truth = pairs.truth();
  std::vector<int> merged(truth.size());
  for (std::size_t v = 0; v < truth.size(); ++v) merged[v] = truth[v] / 2;
  MCMC m = make_sampler(graph, merged, fixed_parameters());
  EXPECT_EQ(sampler::split_all_by_sides(m), 2);
  ASSERT_EQ(m.num_groups, 4);
  for (std::size_t u = 0; u < truth.size(); ++u) {
    for (std::size_t v = 0; v < u; ++v) {
      EXPECT_EQ(m.partition[u] == m.partition[v], truth[u] == truth[v]) << u << ", " << v;
    }
  }
  expect_consistent(m);
}

}  // namespace
}  // namespace velt::test
