// flip_nodes and swap_groups: bookkeeping, labels and terms after node moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "numerics/diagnostics.hpp"
#include "sampler/mcmc.hpp"
#include "sampler_support.hpp"

namespace velt::test {
namespace {

// Seven nodes with mixed weights and a self-loop on node 3.
Adjacency seven_node_graph() {
  // Each triple is two end nodes and a weight. The self-loop {3, 3, 1} is stored as 2, which
  // matches an ordinary edge inside a group adding its weight to the diagonal from both ends.
  return adjacency(7, {{0, 1, 1},
                            {0, 2, 2},
                            {1, 2, 1},
                            {2, 3, 1},
                            {3, 4, 3},
                            {4, 5, 1},
                            {5, 6, 2},
                            {4, 6, 1},
                            {1, 5, 1},
                            {3, 3, 1},
                            {6, 0, 1}});
}

// Reads the group labels printed, one to a line, under a heading of flip_nodes' narration. Both
// headings are matched as whole lines and left out. A missing `from` gives an empty set, a missing
// `to` reads on to the end, and std::stoi throws on a line that does not start with a number.
std::set<int> lines_between(const std::vector<std::string>& lines, const std::string& from,
                            const std::string& to) {
  // A set, so neither the printed order of the labels nor a repeat affects the comparison.
  std::set<int> labels;
  auto it = std::find(lines.begin(), lines.end(), from);
  if (it == lines.end()) return labels;
  for (++it; it != lines.end() && *it != to; ++it) labels.insert(std::stoi(*it));
  return labels;
}

// numerics::verbose is global to the test binary. Resetting it here also covers a test that leaves
// early through a failed ASSERT, which would otherwise leave later tests narrating.
class NodeMoves : public ::testing::Test {
 protected:
  void TearDown() override { numerics::verbose = false; }
};

// Pins the exact member order, not just the membership: node 0 leaves slot 0 of {0, 1, 2}, the
// last member 2 drops into that slot, and the list shrinks to {2, 1}. The moved node is appended
// to its new group.
TEST_F(NodeMoves, MoveToExistingGroupFillsTheOldSlotWithTheLastMember) {
  MCMC s = make_sampler(seven_node_graph(), {0, 0, 0, 1, 1, 2, 2});
  ASSERT_EQ(s.group_members[0], (std::vector<int>{0, 1, 2}));
  s.flip_nodes({0}, 1);
  EXPECT_EQ(s.num_groups, 3);
  EXPECT_EQ(s.node_counts, (std::vector<int>{2, 3, 2}));
  EXPECT_EQ(s.group_members[0], (std::vector<int>{2, 1}));
  EXPECT_EQ(s.group_members[1].back(), 0);
  EXPECT_EQ(s.partition[0], 1);
  expect_consistent(s);
}

// Labels run from 0 to num_groups - 1, so with three groups the target 3 is the first free label
// and asks for a new group. The edge counts must gain a row along with it.
TEST_F(NodeMoves, MoveToLabelBOpensAGroupHoldingOnlyThatNode) {
  MCMC s = make_sampler(seven_node_graph(), {0, 0, 0, 1, 1, 2, 2});
  s.flip_nodes({3}, 3);
  EXPECT_EQ(s.num_groups, 4);
  EXPECT_EQ(s.group_members[3], (std::vector<int>{3}));
  EXPECT_EQ(s.node_counts, (std::vector<int>{3, 1, 2, 1}));
  ASSERT_EQ(s.edge_counts.size(), 4u);
  expect_consistent(s);
}

// One move of a node that is alone in its group, so that the group disappears. The label sets are
// those narrated before and after the merge; partition_after fixes which label the last group ends
// up with.
struct MergeCase {
  const char* name;
  std::vector<int> partition;
  int node;
  int target;
  std::string merge_line;
  std::set<int> initial_groups;
  std::set<int> final_groups;
  std::vector<int> partition_after;
};

// Failure messages name the case instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const MergeCase& c) { return os << c.name; }

// Inherits NodeMoves for its TearDown, since these tests switch the narration on.
class SingletonMerge : public NodeMoves, public ::testing::WithParamInterface<MergeCase> {};

// Checks both what the merge does to the labels and what it reports. The impacted groups matter
// because a label that changes hands has to be accounted for as well as the two groups that join.
TEST_P(SingletonMerge, RelabelsCompactlyAndNamesTheImpactedGroups) {
  const MergeCase& c = GetParam();
  MCMC s = make_sampler(seven_node_graph(), c.partition);
  // Switched on after the sampler is built, so that the first captured line comes from flip_nodes
  // and can be compared with merge_line.
  numerics::verbose = true;
  const auto lines = captured_lines([&] { s.flip_nodes({c.node}, c.target); });
  numerics::verbose = false;

  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), c.merge_line);
  // "Computed Entropies:" is printed twice by a move; the scan for the final groups stops at the
  // first one after its own heading.
  EXPECT_EQ(lines_between(lines, "Initial impacted groups:", "Final impacted groups:"),
            c.initial_groups);
  EXPECT_EQ(lines_between(lines, "Final impacted groups:", "Computed Entropies:"), c.final_groups);
  EXPECT_EQ(s.partition, c.partition_after);
  // Each case starts with four groups and loses one.
  EXPECT_EQ(s.num_groups, 3);
  expect_consistent(s);
}

// Traced for the first case: node 0 joins group 1, giving {1, 1, 1, 2, 2, 3, 3}; label 0 is now
// free, so group 3 takes it and the partition becomes {1, 1, 1, 2, 2, 0, 0}. Group 3 is therefore
// among the initial groups, though no node of it moved, and is gone from the final ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingletonMerge,
    ::testing::Values(
        // r < B - 1 into t < B - 1: the last group takes over label r.
        MergeCase{"IntoAnotherGroup", {0, 1, 1, 2, 2, 3, 3}, 0, 1, "Merging groups 0 and 1",
                  {0, 1, 3}, {0, 1}, {1, 1, 1, 2, 2, 0, 0}},
        // target = r stands for the last group; the merged group ends up as r.
        MergeCase{"OntoItsOwnLabel", {0, 1, 1, 2, 2, 3, 3}, 0, 0, "Merging groups 0 and 3",
                  {0, 3}, {0}, {0, 1, 1, 2, 2, 0, 0}},
        // r = B - 1: nothing is relabelled.
        MergeCase{"LastGroup", {1, 1, 0, 0, 2, 2, 3}, 6, 1, "Merging groups 3 and 1", {1, 3},
                  {1}, {1, 1, 0, 0, 2, 2, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NodeMoves, SelfLoopCountsOnceOnEachDiagonal) {
  // Node 3 carries only a self-loop of weight 2 (stored as 4) and one edge to node 2.
  MCMC s = make_sampler(adjacency(4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 3, 2}}),
                        {0, 0, 1, 1});
  // A dense copy taken before the move, since flip_nodes changes the counts in place.
  const auto before = s.edge_counts.dense(s.num_groups);
  s.flip_nodes({3}, 0);
  // Group 1's diagonal starts at 6: 4 for the self-loop and 2 for edge 2-3, counted from both
  // ends. Both leave with node 3, so it ends at 0. The self-loop reappears whole on group 0's
  // diagonal, from 2 to 6, while edge 2-3 now runs between the groups and adds 1 to their count,
  // from 1 to 2.
  EXPECT_EQ(s.edge_counts.get(1, 1), before[1][1] - 4 - 2);
  EXPECT_EQ(s.edge_counts.get(0, 0), before[0][0] + 4);
  EXPECT_EQ(s.edge_counts.get(0, 1), before[0][1] + 1);
  expect_consistent(s);
}

// An edge between two nodes of the moved set changes group at both ends at once, so it must go
// from diagonal to diagonal without leaving a trace between source and target.
TEST_F(NodeMoves, TwoAdjacentNodesMovedTogetherKeepTheirEdgeOnTheTargetDiagonal) {
  // Nodes 3 and 4 share an edge of weight 3; node 5 stays behind in group 1.
  MCMC s = make_sampler(seven_node_graph(), {0, 0, 0, 1, 1, 1, 2});
  // Node 6 is alone in group 2 and has no self-loop, so this diagonal starts at 0 and should end
  // at 6 + 2 + 2 = 10.
  const auto before = s.edge_counts.dense(s.num_groups);
  s.flip_nodes({3, 4}, 2);
  // 3-4 lands there as 2 * 3; 4-6 (weight 1) joins it as 2 * 1, and the self-loop of
  // node 3 (stored as 2) comes along once.
  EXPECT_EQ(s.edge_counts.get(2, 2), before[2][2] + 2 * 3 + 2 * 1 + 2);
  EXPECT_EQ(s.node_counts, (std::vector<int>{3, 1, 3}));
  expect_consistent(s);
}

// The tie between the densities depends on the number of groups, so flip_nodes has to apply it
// when a move takes the state from one group to two, not just when the sampler is built.
TEST_F(NodeMoves, NonAssortativeModelTiesDensityOutOnceTwoGroupsExist) {
  Settings settings;
  settings.assortative = false;
  settings.density_in = 0.3;
  settings.density_out = 0.7;
  MCMC s = make_sampler(seven_node_graph(), {0, 0, 0, 0, 0, 0, 0}, settings);
  ASSERT_EQ(s.density_out, 0.7);  // one group: nothing ties the two yet
  // Label 1 equals num_groups here, so the move opens the second group.
  s.flip_nodes({2}, 1);
  EXPECT_EQ(s.density_out, s.density_in);
  expect_consistent(s);
}

// A single-node move to be undone by a second one; whether it is a merge is worked out from the
// partition in the test.
struct ReverseCase {
  const char* name;
  std::vector<int> partition;
  int node;
  int target;
};

// Failure messages name the case instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const ReverseCase& c) { return os << c.name; }

class MoveAndReverse : public NodeMoves, public ::testing::WithParamInterface<ReverseCase> {};

// Moves a node away and back and expects the description length terms to return to their start,
// which would show up an update that adds for a move something other than what it removes for the
// reverse.
TEST_P(MoveAndReverse, RestoresCountsAndTerms) {
  const ReverseCase& c = GetParam();
  MCMC s = make_sampler(seven_node_graph(), c.partition);
  // A full copy, as both moves change s in place.
  const MCMC before = s;
  const int source = s.partition[c.node];
  // Has to be read before the first move: afterwards the source group may be gone and its label
  // may belong to another group.
  const bool merge = s.node_counts[source] == 1;
  s.flip_nodes({c.node}, c.target);
  // A merge is undone by sending the node to a group of its own.
  s.flip_nodes({c.node}, merge ? s.num_groups : source);

  EXPECT_EQ(s.num_groups, before.num_groups);
  EXPECT_TRUE(near_value(before.H_b, s.H_b, "H_b"));
  EXPECT_TRUE(near_value(before.H_k, s.H_k, "H_k"));
  EXPECT_TRUE(near_value(before.H_M, s.H_M, "H_M"));
  EXPECT_TRUE(near_value(before.H_A_G_k_M_b, s.H_A_G_k_M_b, "H_A_G_k_M_b"));
  EXPECT_TRUE(near_value(before.H_A_G_b, s.H_A_G_b, "H_A_G_b"));
  EXPECT_TRUE(near_value(before.H_A_b, s.H_A_b, "H_A_b"));
  EXPECT_EQ(s.node_counts_norm_2, before.node_counts_norm_2);
  // In the Merge case {0, 1, 1, 2, 2, 3, 3} becomes {2, 1, 1, 2, 2, 0, 0}, and sending node 0 to
  // the new label 3 gives {3, 1, 1, 2, 2, 0, 0}: the same groups with labels 0 and 3 exchanged.
  if (merge) {
    // Labels may come back permuted: compare the groups as sets of nodes.
    std::set<std::set<int>> groups_before, groups_after;
    for (const auto& g : before.group_members) groups_before.emplace(g.begin(), g.end());
    for (const auto& g : s.group_members) groups_after.emplace(g.begin(), g.end());
    EXPECT_EQ(groups_after, groups_before);
  } else {
    // Without a merge the source keeps its label, so everything must match label by label. In
    // ToNewGroup the way back closes group 3, which is the last, so nothing is relabelled there
    // either.
    EXPECT_EQ(s.partition, before.partition);
    EXPECT_EQ(s.node_counts, before.node_counts);
    EXPECT_EQ(s.edge_counts, before.edge_counts);
    EXPECT_EQ(s.edge_counts_sum, before.edge_counts_sum);
  }
  expect_consistent(s);
}

// SelfLoopNode takes node 3 because its loop must travel between diagonals in both directions.
// MergeOfLast empties the last group, the case in which a merge moves no other label.
INSTANTIATE_TEST_SUITE_P(Cases, MoveAndReverse,
                         ::testing::Values(ReverseCase{"Within", {0, 0, 0, 1, 1, 2, 2}, 1, 2},
                                           ReverseCase{"ToNewGroup", {0, 0, 0, 1, 1, 2, 2}, 4, 3},
                                           ReverseCase{"SelfLoopNode", {0, 0, 1, 1, 1, 2, 2}, 3, 0},
                                           ReverseCase{"Merge", {0, 1, 1, 2, 2, 3, 3}, 0, 2},
                                           ReverseCase{"MergeOfLast", {1, 1, 0, 0, 2, 2, 3}, 6, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// An exchange of labels changes no group, so the description length is compared for exact equality
// rather than within a tolerance. The counts must follow in both row and column: the new (0, 1) is
// the old (2, 1).
TEST_F(NodeMoves, SwapGroupsExchangesLabelsAndLeavesTermsAlone) {
  MCMC s = make_sampler(seven_node_graph(), {0, 0, 0, 1, 1, 2, 2});
  const MCMC before = s;
  s.swap_groups(0, 2);
  EXPECT_EQ(s.partition, (std::vector<int>{2, 2, 2, 1, 1, 0, 0}));
  EXPECT_EQ(s.edge_counts.get(0, 0), before.edge_counts.get(2, 2));
  EXPECT_EQ(s.edge_counts.get(0, 1), before.edge_counts.get(2, 1));
  EXPECT_EQ(s.edge_counts.get(1, 2), before.edge_counts.get(1, 0));
  EXPECT_EQ(s.H_A_b, before.H_A_b);
  expect_consistent(s);
}

TEST_F(NodeMoves, VerboseNarratesInTheWrittenOrder) {
  MCMC s = make_sampler(seven_node_graph(), {0, 0, 0, 1, 1, 2, 2});
  // Saved before the move because the narration quotes the value H_M had before any term was
  // removed.
  const double H_M_before = s.H_M;
  numerics::verbose = true;
  const auto lines = captured_lines([&] { s.flip_nodes({0}, 1); });
  numerics::verbose = false;

  const std::vector<std::string> headings = {
      "Initial impacted groups:", "Final impacted groups:", "Computed Entropies:",
      "Initial H(M): ", "H(M) after removing initial terms: ", "Initial H(A|k,M,b): ",
      "H(A|k,M,b) after removing initial terms: ", "H(A|k,M,b) after adding final terms: ",
      "Old Entropies:", "Computed Entropies:", "H_b_delta: ", "H_k_delta: ", "H_M_delta: ",
      "H_A_G_k_M_b_delta: ", "M:", "Updated partition:"};
  // Moves only forward, so finding the headings one after another proves their order. It also lets
  // "Computed Entropies:" stand twice in the list, each time matching a later line. Headings match
  // as prefixes because several are followed by a value on the same line.
  std::size_t at = 0;
  for (const std::string& heading : headings) {
    while (at < lines.size() && lines[at].rfind(heading, 0) != 0) ++at;
    ASSERT_LT(at, lines.size()) << "missing or out of order: " << heading;
    ++at;
  }
  // `at` is now one past "Updated partition:", so exactly two lines must remain: the new partition
  // and an empty line.
  ASSERT_EQ(lines.size(), at + 2);
  EXPECT_EQ(lines[at], "1 0 0 1 1 2 2 ");
  EXPECT_EQ(lines[at + 1], "");
  const auto m = std::find(lines.begin(), lines.end(), "M:");
  // The first row under "M:" shows the counts after the move, so it is rebuilt from the current
  // state. Each number is followed by a space, the last one too.
  EXPECT_EQ(*(m + 1), [&] {
    std::string row;
    const auto matrix = s.edge_counts.dense(s.num_groups);
    for (int value : matrix[0]) row += std::to_string(value) + " ";
    return row;
  }());
  const std::string initial_H_M =
      "Initial H(M): " + numerics::format_real(H_M_before) + " before removing terms";
  EXPECT_NE(std::find(lines.begin(), lines.end(), initial_H_M), lines.end());
}

// The graph and settings for one random run. edge_probability is used as given and again divided
// by 4 for the second probability of planted_graph, so 0.0 yields a graph without edges.
struct SequenceCase {
  const char* name;
  std::vector<double> weights;
  double degree_correction;
  bool assortative;
  double edge_probability;
};

// Failure messages name the case instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const SequenceCase& c) { return os << c.name; }

class RandomSequence : public NodeMoves, public ::testing::WithParamInterface<SequenceCase> {};

// Random calls within the contract: single nodes and subsets of a group, into
// existing groups, new groups and merges, checked against a recomputation.
TEST_P(RandomSequence, KeepsEveryValueEqualToItsRecomputation) {
  const SequenceCase& c = GetParam();
  Settings settings;
  settings.degree_correction = c.degree_correction;
  settings.assortative = c.assortative;
  MCMC s = make_sampler(planted_graph(30, 3, c.edge_probability, c.edge_probability / 4,
                                      c.weights, 7),
                        random_partition(30, 4, 11), settings);
  // A fixed seed makes the sequence of calls repeatable, so the call number in a failure message
  // is enough to find it again.
  std::mt19937 engine(2024);
  const auto draw = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(engine);
  };
  int calls = 0;
  while (calls < 600) {
    // Taking the group of a random node rather than a random label guarantees a group with
    // members, and favours large groups.
    const int r = s.partition[draw(0, s.num_nodes - 1)];
    // A copy, since flip_nodes edits group_members while it reads its argument. Shuffling and then
    // cutting to k gives a random subset of one group, as the calls need a common source.
    std::vector<int> members = s.group_members[r];
    std::shuffle(members.begin(), members.end(), engine);
    // About one call in three moves a subset of random size, possibly the whole group; the rest
    // move one node.
    const int k = draw(0, 2) == 0 ? draw(1, static_cast<int>(members.size())) : 1;
    members.resize(k);
    // The upper bound is inclusive: num_groups itself asks for a new group.
    const int target = draw(0, s.num_groups);
    const bool whole = k == s.node_counts[r];
    // Skips two requests that leave nothing to do: a whole group sent to a new group, and the last
    // group sent to its own label, which would stand for merging it with itself. Skipped draws do
    // not count towards the 600 calls.
    if (whole && (target == s.num_groups || (r == s.num_groups - 1 && target == r))) continue;
    s.flip_nodes(members, target);
    ++calls;
    // Recomputing everything is costly, so it happens on every tenth call. Stopping at the first
    // failure keeps later calls from repeating it and places the fault within the last ten.
    if (calls % 10 == 0) {
      expect_consistent(s);
      if (HasFailure()) FAIL() << "after call " << calls;
    }
  }
  s.check_state_bookkeeping(true);
  expect_consistent(s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RandomSequence,
    ::testing::Values(SequenceCase{"WholeWeights", {1, 2, 3}, 0.5, true, 0.4},
                      SequenceCase{"FractionalWeights", {0.5, 1.5, 2.5}, 0.5, true, 0.4},
                      SequenceCase{"DefaultDegreeCorrection", {1, 2, 3}, 1.0, true, 0.4},
                      SequenceCase{"NoDegreeCorrection", {1, 2}, 0.0, true, 0.4},
                      SequenceCase{"NotAssortative", {1.5, 2.5}, 0.5, false, 0.4},
                      SequenceCase{"Edgeless", {1}, 0.5, true, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The sparse counts against a dense matrix through random label exchanges,
// count changes, new groups and closed groups: labels exchanged by swapping ids
// must read back, through get, dense, labelled and ==, as the dense matrix does.
TEST(BlockCountsLabels, FollowADenseMatrixThroughSwapsAndNewAndClosedGroups) {
  std::mt19937 engine(3);
  // The reference starts as six empty groups and receives each change in step with `counts`. It
  // stays symmetric, which the removals below rely on.
  std::vector<std::vector<int>> dense(6, std::vector<int>(6, 0));
  sampler::BlockCounts counts = sampler::BlockCounts::from_dense(dense);
  const auto size = [&dense] { return static_cast<int>(dense.size()); };
  const auto pick = [&engine](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(engine);
  };
  for (int step = 0; step < 3000; ++step) {
    const int kind = pick(10);
    // Half the steps change a count, three in ten exchange labels, and the rest open or close a
    // group. The limits keep the size between 2 and 12; closing at size 2 falls through and
    // changes nothing.
    if (kind < 5) {
      const int r = pick(size());
      const int c = pick(size());
      // A removal is capped at the count present, so entries reach zero but do not go below: a
      // count of 2 with a draw of 3 gives -2 and empties the entry. A shift by 0 occurs when the
      // count is already 0.
      const int w = pick(2) == 0 ? 1 + pick(3) : -std::min(dense[r][c], 1 + pick(3));
      dense[r][c] += w;
      counts.shift(r, c, w);
      // The mirror entry gets the same change; on the diagonal it is the same cell and would be
      // counted twice.
      if (r != c) {
        dense[c][r] += w;
        counts.shift(c, r, w);
      }
    } else if (kind < 8) {
      const int a = pick(size());
      const int b = pick(size());
      counts.swap_labels(a, b);
      std::swap(dense[a], dense[b]);
      for (auto& row : dense) std::swap(row[a], row[b]);
    } else if (kind == 8 && size() < 12) {
      counts.add_row();
      for (auto& row : dense) row.push_back(0);
      // Existing rows have just been widened, but dense.size() is still the old number of rows, so
      // the new row needs one more entry than that.
      dense.emplace_back(dense.size() + 1, 0);
    } else if (size() > 2) {
      // Close the last group once its row and column are emptied.
      const int last = size() - 1;
      // The diagonal cell belongs to both the last row and the last column, so it is emptied once,
      // through the row. `dense` is only read here and is cut down after the counts.
      for (int c = 0; c < size(); ++c) {
        counts.shift(last, c, -dense[last][c]);
        if (c != last) counts.shift(c, last, -dense[c][last]);
      }
      counts.remove_last_row();
      dense.pop_back();
      for (auto& row : dense) row.pop_back();
    }
    ASSERT_EQ(counts.dense(size()), dense) << "step " << step;
    const int r = pick(size());
    const int c = pick(size());
    ASSERT_EQ(counts.get(r, c), dense[r][c]);
    // from_dense starts without any swaps, so this holds only if == compares by label and not by
    // the ids the rows are stored under.
    ASSERT_EQ(counts, sampler::BlockCounts::from_dense(dense));
    ASSERT_EQ(counts.labelled().rows, sampler::BlockCounts::from_dense(dense).rows);
  }
}

// Long rows are searched from an interpolated guess: every column, present or
// not, must read back and take a shift where a dense matrix says, whether the
// row's ids are spread evenly, bunched at its ends or far from even.
struct LongRowCase {
  const char* name;
  std::vector<int> (*ids)(std::mt19937&);  // the columns holding a count
};

class LongRows : public ::testing::TestWithParam<LongRowCase> {};

TEST_P(LongRows, FindEveryColumnAndTakeShiftsAnywhere) {
  std::mt19937 engine(5);
  constexpr int kColumns = 4000;
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<int> row(kColumns, 0);
    // A single row is enough: it holds thousands of columns that have no rows of their own, and
    // shifts touch it without a mirror entry.
    sampler::BlockCounts counts;
    counts.add_row();
    // The ids may repeat; the weights then add up in one entry, in the dense row as in the sparse
    // one.
    for (int c : GetParam().ids(engine)) {
      const int w = 1 + static_cast<int>(engine() % 3);
      row[static_cast<std::size_t>(c)] += w;
      counts.shift(0, c, w);
    }
    for (int c = 0; c < kColumns; ++c) ASSERT_EQ(counts.get(0, c), row[c]) << "column " << c;
    // Shifts that add, empty and create entries at random columns.
    for (int step = 0; step < 400; ++step) {
      const int c = static_cast<int>(engine() % kColumns);
      // Where a count exists, half the draws remove it entirely, which must delete the entry; the
      // others add 1 to 3, creating the entry if it was absent.
      const int w = row[c] > 0 && engine() % 2 == 0 ? -row[c] : 1 + static_cast<int>(engine() % 3);
      row[c] += w;
      counts.shift(0, c, w);
      // Reads a column unrelated to the shift, to catch neighbours lost or displaced by an
      // insertion or removal.
      const int probe = static_cast<int>(engine() % kColumns);
      ASSERT_EQ(counts.get(0, probe), row[probe]) << "trial " << trial << " step " << step;
    }
    // Compares the stored row itself: ascending columns, no repeats and no entries left at zero,
    // which reading through get alone would not reveal.
    std::vector<sampler::BlockEntry> expected;
    for (int c = 0; c < kColumns; ++c) {
      if (row[c] != 0) expected.push_back({c, row[c]});
    }
    ASSERT_EQ(counts.rows[0], expected) << "trial " << trial;
  }
}

// OneFarColumn is hardest on a guess in proportion to the column: with about 60 entries between 0
// and 3999, column 59 would be guessed at index 0 or 1, while its entry sits close to the end of
// the row.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LongRows,
    ::testing::Values(
        LongRowCase{"Even",
                    [](std::mt19937& engine) {
                      std::vector<int> ids;
                      for (int k = 0; k < 1500; ++k) ids.push_back(static_cast<int>(engine() % 4000));
                      return ids;
                    }},
        LongRowCase{"BunchedAtBothEnds",
                    [](std::mt19937& engine) {
                      std::vector<int> ids;
                      for (int k = 0; k < 300; ++k) ids.push_back(static_cast<int>(engine() % 100));
                      for (int k = 0; k < 300; ++k) {
                        ids.push_back(3900 + static_cast<int>(engine() % 100));
                      }
                      return ids;
                    }},
        LongRowCase{"OneFarColumn",
                    [](std::mt19937& engine) {
                      std::vector<int> ids{3999};
                      for (int k = 0; k < 200; ++k) ids.push_back(static_cast<int>(engine() % 60));
                      return ids;
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// The batched column update against the same changes made one shift at a
// time: long and empty rows, more rows than one batch searches, ids that are
// not labels, and columns present, absent or emptied by the change.
struct ColumnMoveCase {
  const char* name;
  int groups;
  int max_row;       // entries drawn per row, at most
  bool swap_labels;  // exchange labels first, so that ids differ from labels
};

class MoveColumnWeight : public ::testing::TestWithParam<ColumnMoveCase> {};

TEST_P(MoveColumnWeight, LeavesTheRowsAsShiftsOneByOneDo) {
  const ColumnMoveCase& c = GetParam();
  std::mt19937 engine(11);
  const auto pick = [&engine](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(engine);
  };
  for (int trial = 0; trial < 200; ++trial) {
    sampler::BlockCounts counts;
    for (int g = 0; g < c.groups; ++g) counts.add_row();
    for (int g = 0; g < c.groups; ++g) {
      const int entries = pick(c.max_row + 1);
      // Rows are filled without mirror entries, so these counts are not symmetric. Repeated
      // columns add up, so a row can hold fewer entries than were drawn.
      for (int e = 0; e < entries; ++e) counts.shift(g, pick(c.groups), 1 + pick(3));
    }
    if (c.swap_labels) {
      for (int k = 0; k < c.groups; ++k) counts.swap_labels(pick(c.groups), pick(c.groups));
    }
    const int from = pick(c.groups);
    // Draws a column other than `from` with equal chances: with 6 groups and from = 2, the draws 0
    // to 4 become 0, 1, 3, 4, 5.
    int to = pick(c.groups - 1);
    if (to >= from) ++to;
    std::vector<sampler::BlockCounts::ColumnMove> moves;
    for (int g = 0; g < c.groups; ++g) {
      // Leaves out about a third of the rows, which must come through unchanged. A row appears at
      // most once among the moves.
      if (pick(3) == 0) continue;
      // Mostly the whole count at `from`, so that entries are emptied, else any.
      const int held = counts.get(g, from);
      // The other weights run from -3 to 3 whatever the row holds. A negative one moves weight
      // from `to` to `from`, and counts may drop below zero; what matters is that both ways of
      // applying it agree.
      const int weight = held > 0 && pick(2) == 0 ? held : pick(7) - 3;
      if (weight != 0) moves.push_back({g, weight});
    }
    // The moves arrive in no particular row order, so the batched update cannot lean on one.
    std::shuffle(moves.begin(), moves.end(), engine);
    // Copied after the label swaps, so both sides store their rows under the same ids and can be
    // compared as raw rows, without going through labels.
    sampler::BlockCounts expected = counts;
    for (const auto& move : moves) {
      expected.shift(move.row, from, -move.weight);
      expected.shift(move.row, to, move.weight);
    }
    counts.move_column_weight(moves, from, to);
    ASSERT_EQ(counts.rows, expected.rows) << "trial " << trial;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MoveColumnWeight,
    ::testing::Values(ColumnMoveCase{"ShortRows", 6, 4, false},
                      ColumnMoveCase{"LongRowsManyBatches", 60, 90, false},
                      ColumnMoveCase{"SwappedLabels", 40, 50, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velt::test
