// The merge-split method: its moves sample exp(-H_A_b) exactly, keep the
// bookkeeping, and its sweep drives three kinds of proposal.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "numerics/random_sources.hpp"
#include "sampler/hastings_node_move.hpp"
#include "sampler/merge_split.hpp"
#include "sampler_support.hpp"

namespace velt::test {
namespace {

// Labels by first appearance: one key per set partition.
std::vector<int> canonical(const std::vector<int>& labels) {
  std::map<int, int> relabel;
  std::vector<int> out(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    out[i] = relabel.emplace(labels[i], static_cast<int>(relabel.size())).first->second;
  }
  return out;
}

// Every set partition of n nodes, as canonical label vectors.
void enumerate(int n, std::vector<int>& current, int used, std::vector<std::vector<int>>& out) {
  if (static_cast<int>(current.size()) == n) {
    out.push_back(current);
    return;
  }
  for (int label = 0; label <= used; ++label) {
    current.push_back(label);
    enumerate(n, current, std::max(used, label + 1), out);
    current.pop_back();
  }
}

// Every parameter fixed, so the only moves are those of the partition; the
// densities are given rather than derived, so they do not depend on the start.
Settings fixed_parameters() {
  Settings s;
  s.variation_in = 0.3;
  s.variation_in_fixed = true;
  s.variation_out = 0.6;
  s.variation_out_fixed = true;
  s.degree_correction = 0.5;
  s.degree_correction_fixed = true;
  s.density_in = 0.8;
  s.density_out = 0.3;
  return s;
}

struct ExactCase {
  std::string name;
  int num_nodes;
  Edges edges;
  // Probability of a merge-split proposal per step: 0 node moves only, 1 merge-split only.
  double merge_split_share;
  // Variation between groups: 0 takes the moves off the path that scores them
  // from the counts (a Poisson limit), onto the one that applies and undoes them.
  double variation_out = 0.6;
};

std::ostream& operator<<(std::ostream& out, const ExactCase& c) { return out << c.name; }

class ExactTarget : public ::testing::TestWithParam<ExactCase> {};

// Total variation between the visit frequencies of a long run and exp(-H_A_b)
// summed over the B! labellings of every set partition, at a fixed seed. These
// runs land between 0.001 and 0.014; the same moves without their proposal
// ratios land between 0.24 and 0.73.
TEST_P(ExactTarget, VisitFrequenciesMatchTheFullDescriptionLength) {
  const ExactCase& c = GetParam();
  const Adjacency graph = adjacency(c.num_nodes, c.edges);
  Settings settings = fixed_parameters();
  settings.variation_out = c.variation_out;

  std::vector<std::vector<int>> partitions;
  std::vector<int> current;
  enumerate(c.num_nodes, current, 0, partitions);
  std::map<std::vector<int>, std::size_t> index;
  std::vector<double> log_weight(partitions.size());
  for (std::size_t k = 0; k < partitions.size(); ++k) {
    index[partitions[k]] = k;
    const MCMC scored = make_sampler(graph, partitions[k], settings);
    log_weight[k] = std::lgamma(scored.num_groups + 1.0) - scored.H_A_b;
  }
  const double top = *std::max_element(log_weight.begin(), log_weight.end());
  std::vector<double> exact(partitions.size());
  double norm = 0.0;
  for (std::size_t k = 0; k < exact.size(); ++k) norm += exact[k] = std::exp(log_weight[k] - top);
  for (double& p : exact) p /= norm;

  MCMC m = make_sampler(graph, std::vector<int>(c.num_nodes, 0), settings);
  ASSERT_EQ(m.quick_single_node_moves(), c.variation_out > 0.0);
  m.beta = 1.0;
  std::mt19937 kinds(7);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  constexpr int kSteps = 400000;
  std::vector<double> visits(partitions.size(), 0.0);
  for (int step = 0; step < kSteps; ++step) {
    if (coin(kinds) < c.merge_split_share) {
      m.propose_merge_split_move();
    } else {
      m.propose_hastings_node_move();
    }
    visits[index.at(canonical(m.partition))] += 1.0;
  }
  expect_consistent(m);

  double total_variation = 0.0;
  for (std::size_t k = 0; k < exact.size(); ++k) {
    total_variation += 0.5 * std::fabs(visits[k] / kSteps - exact[k]);
  }
  EXPECT_LT(total_variation, 0.03);
}

const Edges kFiveNodes = {{0, 1, 2.0}, {1, 2, 1.0}, {0, 2, 1.0}, {2, 3, 1.0},
                          {3, 4, 3.0}, {4, 4, 1.0}, {1, 4, 1.0}};
const Edges kFourNodes = {{0, 1, 1.0}, {2, 3, 2.0}, {1, 2, 1.0}};

INSTANTIATE_TEST_SUITE_P(
    Moves, ExactTarget,
    ::testing::Values(ExactCase{"node_moves_five_nodes", 5, kFiveNodes, 0.0},
                      ExactCase{"merge_split_five_nodes", 5, kFiveNodes, 1.0},
                      ExactCase{"mixed_five_nodes", 5, kFiveNodes, 0.3},
                      ExactCase{"mixed_three_nodes_no_edges", 3, {}, 0.5},
                      ExactCase{"node_moves_four_nodes", 4, kFourNodes, 0.0},
                      ExactCase{"mixed_five_nodes_applied_moves", 5, kFiveNodes, 0.3, 0.0}),
    [](const auto& info) { return info.param.name; });

TEST(NodeTargetProbability, SumsToOneOverTheGroups) {
  // Weights 3, 1, 0 towards three groups; none towards a fourth.
  const double weights[] = {3.0, 1.0, 0.0, 0.0};
  double total = 0.0;
  for (double w : weights) total += sampler::node_target_probability(w, 4.0, 4);
  EXPECT_NEAR(total, 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(sampler::node_target_probability(0.0, 0.0, 4), 0.25);
  EXPECT_GT(sampler::node_target_probability(0.0, 4.0, 4), 0.0);
}

class MergeSplitSweep : public ::testing::Test {
 protected:
  Adjacency graph = planted_graph(40, 4, 0.6, 0.05, {1.0, 2.0}, 3);
};

TEST_F(MergeSplitSweep, RunsThreeKindsAndAdvancesTheirTimers) {
  MCMC m = make_sampler(graph, std::vector<int>(40, 0));
  for (int k = 0; k < 20; ++k) m.merge_split_sweep(1.0);  // ends with the audit
  expect_consistent(m);
  EXPECT_EQ(m.move_weights.size(), 3u);
  EXPECT_DOUBLE_EQ(m.move_weights.at("merge_split_move"), sampler::merge_split_weight(40));
  EXPECT_GT(m.time_single_site_proposals, 0.0);
  EXPECT_GT(m.time_parameter_proposals, 0.0);
  EXPECT_GT(m.time_merge_proposals, 0.0);
  EXPECT_GT(m.time_split_proposals, 0.0);
  // From one group the splits have built structure.
  EXPECT_GE(m.num_groups, 4);
}

TEST_F(MergeSplitSweep, NumGroupsFixedKeepsTheGroupCount) {
  Settings s;
  s.num_groups_fixed = true;
  MCMC m = make_sampler(graph, random_partition(40, 3, 5), s);
  for (int k = 0; k < 10; ++k) {
    m.merge_split_sweep(1.0);
    ASSERT_EQ(m.num_groups, 3);
  }
  EXPECT_EQ(m.time_merge_proposals + m.time_split_proposals, 0.0);
}

TEST_F(MergeSplitSweep, HighBetaNeverRaisesTheDescriptionLength) {
  MCMC m = make_sampler(graph, random_partition(40, 6, 2), fixed_parameters());
  m.beta = 1e6;
  double last = m.H_A_b;
  for (int step = 0; step < 2000; ++step) {
    if (step % 4 == 0) {
      m.propose_merge_split_move();
    } else {
      m.propose_hastings_node_move();
    }
    // Rejected moves come back within rounding; accepted ones only go down.
    ASSERT_LE(m.H_A_b, last + 1e-6);
    last = m.H_A_b;
  }
  expect_consistent(m);
}

TEST_F(MergeSplitSweep, SameSeedSameChain) {
  const auto run = [&] {
    MCMC m = make_sampler(graph, std::vector<int>(40, 0));
    for (int k = 0; k < 5; ++k) m.merge_split_sweep(1.0);
    return m.partition;
  };
  EXPECT_EQ(run(), run());
}

TEST(MergeSplitEdges, TinyGraphsMakeNoImpossibleMove) {
  for (int n : {1, 2}) {
    MCMC m = make_sampler(adjacency(n, {}), std::vector<int>(n, 0));
    for (int k = 0; k < 50; ++k) m.merge_split_sweep(1.0);
    EXPECT_LE(m.num_groups, n);
  }
}

}  // namespace
}  // namespace velt::test
