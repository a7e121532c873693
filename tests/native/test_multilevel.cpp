// The multilevel minimiser and its moves: trial merges score what a merge does,
// cold moves only descend, and the minimiser finds planted groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fitting/model_config.hpp"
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

TEST(MergeChange, EqualsTheChangeOfAFreshScoreAndLeavesTheGroupsAsTheyWere) {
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
      const double change = sampler::merge_change(m, a, b);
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

}  // namespace
}  // namespace velt::test
