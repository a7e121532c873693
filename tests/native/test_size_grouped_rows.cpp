// The pair sums by size that single-node proposals read: kept through long runs
// of scored, flipped and whole-group moves (merges and new groups included) equal
// to a fresh recount, and the H_M change scored from them equal to the change
// flip_nodes finds by walking the two rows.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <tuple>
#include <vector>

#include "counts/size_grouped_rows.hpp"
#include "sampler/mcmc.hpp"
#include "sampler_builders.hpp"

namespace velt::testing_support {
namespace {

using sampler::SizeGroupedRows;

struct WalkCase {
  const char* name;
  int num_nodes;
  int num_groups;
  int edges_per_node;
  double max_weight;
};

std::ostream& operator<<(std::ostream& os, const WalkCase& c) { return os << c.name; }

MCMC random_sampler(const WalkCase& c, std::mt19937& engine) {
  std::vector<std::tuple<int, int, double>> edges;
  std::uniform_int_distribution<int> node(0, c.num_nodes - 1);
  std::uniform_real_distribution<double> weight(1.0, c.max_weight);
  for (int k = 0; k < c.edges_per_node * c.num_nodes; ++k) {
    const int u = node(engine);
    const int v = k % 11 == 0 ? u : node(engine);
    edges.emplace_back(u, v, std::round(weight(engine)));
  }
  std::vector<int> partition(c.num_nodes);
  for (int i = 0; i < c.num_nodes; ++i) partition[i] = i % c.num_groups;
  std::shuffle(partition.begin(), partition.end(), engine);
  SamplerArgs args{adjacency(c.num_nodes, edges), partition, c.num_groups};
  args.variation_in = 0.6;
  args.variation_out = 0.8;
  return build(args);
}

void expect_fresh_sums(const MCMC& s, int step) {
  SizeGroupedRows fresh;
  fresh.rebuild(s.edge_counts, s.node_counts);
  EXPECT_TRUE(s.rows_by_size.same_as(fresh, s.edge_counts, s.num_groups)) << "step " << step;
}

class SizeSumsWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(SizeSumsWalk, StayEqualToARecountAndScoreAsTheRowWalk) {
  const WalkCase& c = GetParam();
  std::mt19937 engine(23);
  MCMC s = random_sampler(c, engine);
  ASSERT_TRUE(s.quick_single_node_moves());
  s.rows_by_size.rebuild(s.edge_counts, s.node_counts);  // kept from here on
  expect_fresh_sums(s, -1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int merges = 0;
  int new_groups = 0;
  int whole_groups = 0;
  for (int step = 0; step < 600; ++step) {
    if (s.num_groups > 1 && unit(engine) < 0.03) {
      // A whole group joins another in one flip_nodes call.
      const int r = std::uniform_int_distribution<int>(0, s.num_groups - 1)(engine);
      int t = std::uniform_int_distribution<int>(0, s.num_groups - 2)(engine);
      if (t >= r) ++t;
      const std::vector<int> members = s.group_members[r];
      s.flip_nodes(members, t);
      ++whole_groups;
      expect_fresh_sums(s, step);
      continue;
    }
    const int r = std::uniform_int_distribution<int>(0, s.num_groups - 1)(engine);
    const int i = s.group_members[r][std::uniform_int_distribution<int>(
        0, s.node_counts[r] - 1)(engine)];
    const bool alone = s.node_counts[r] == 1;
    if (alone && s.num_groups == 1) continue;
    // New groups a tenth of the time, so that the walk keeps a spread of sizes.
    int t = !alone && unit(engine) < 0.1
                ? s.num_groups
                : std::uniform_int_distribution<int>(0, s.num_groups - 1)(engine);
    if (t == r && !alone) continue;
    const int resolved = alone && t == r ? s.num_groups - 1 : t;
    if (alone && resolved == r) continue;
    merges += alone;
    new_groups += resolved == s.num_groups;

    const sampler::TermChanges changes = s.single_node_move_delta(i, r, resolved);
    MCMC flipped = s;
    flipped.flip_nodes({i}, t);
    const double scale = std::fabs(s.H_M) + std::fabs(flipped.H_M) + 1.0;
    EXPECT_NEAR(changes.H_M, flipped.H_M - s.H_M, 1e-12 * scale)
        << "step " << step << " node " << i << " from " << r << " to " << resolved;
    // Made by either path, the move leaves sums equal to a recount.
    if (unit(engine) < 0.5) {
      s.apply_scored_single_node_move(i, t, changes);
    } else {
      s = flipped;
    }
    ASSERT_TRUE(s.rows_by_size.kept());
    expect_fresh_sums(s, step);
  }
  s.check_state_bookkeeping(true);
  EXPECT_GT(merges, 0);
  EXPECT_GT(new_groups, 0);
  EXPECT_GT(whole_groups, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizeSumsWalk,
    ::testing::Values(WalkCase{"FewLargeGroups", 400, 6, 4, 3.0},
                      WalkCase{"ManySmallGroups", 300, 120, 3, 2.0},
                      WalkCase{"DenseUnitWeights", 120, 30, 8, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The audit keeps the sums while few proposals are made into moves, drops them
// when many are, and waits for enough proposals before choosing again.
TEST(SizeSumsChoice, FollowsTheShareOfProposalsMade) {
  std::mt19937 engine(3);
  MCMC s = random_sampler(WalkCase{"Choice", 60, 6, 3, 1.0}, engine);
  EXPECT_FALSE(s.rows_by_size.kept());  // no proposals seen yet: rows are walked
  const auto after = [&s](int proposals, int moves) {
    for (int k = 0; k < proposals; ++k) s.rows_by_size.note_proposal();
    for (int k = 0; k < moves; ++k) s.rows_by_size.note_move();
    s.check_state_bookkeeping(true);
    return s.rows_by_size.kept();
  };
  EXPECT_TRUE(after(1000, 10));
  expect_fresh_sums(s, 0);
  EXPECT_TRUE(after(100, 100));  // too few proposals to choose again: counted on
  EXPECT_FALSE(after(1000, 200));
  EXPECT_TRUE(after(600, 0));  // the counts start afresh after each choice
  expect_fresh_sums(s, 1);
}

}  // namespace
}  // namespace velt::testing_support
