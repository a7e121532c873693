/*
 * Exercises the queries made on a set of partition samples: lowest description length, consensus,
 * coincidence, summary moments, the sample table and held-out edge scores. Small builders turn
 * literal partitions and block tables into SampleState values that go into a FitResult, and the
 * scoring tests also attach training degrees before asking for a score. Expected results come from
 * hand-worked numbers, from slow reference versions written here, or from a second route to the
 * same number, such as the point predictive against a one-sample FitResult. The random tests use
 * fixed seeds, so adding or removing a draw changes the trials after it. Many floating-point
 * comparisons are exact, so reordering arithmetic in the tested code can fail them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "results/coincidence.hpp"
#include "results/consensus.hpp"
#include "results/fit_result.hpp"
#include "results/point_predictive.hpp"
#include "results/summary.hpp"

using velt::fitting::SampleState;
using velt::results::coincidence_between_groups;
using velt::results::coincidence_rows;
using velt::results::Column;
using velt::results::consensus_index;
using velt::results::ConsensusPass;
using velt::results::SparseCoincidence;
using velt::results::FitResult;
using velt::results::log_posterior_predictive_at_point;
using velt::results::summary;
using velt::results::samples_table;
using velt::results::TestEdge;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kLn2 = std::log(2.0);

// Builds a sample without block counts. The group count is stored as passed and not derived from
// the partition, so the two may disagree; the summary and table tests depend on that freedom.
SampleState sample(std::vector<int> partition, double description_length = 0.0,
                   int num_groups = 1) {
  SampleState s;
  s.partition = std::move(partition);
  s.description_length = description_length;
  s.num_groups = num_groups;
  return s;
}

// A sample carrying the block data the predictive score reads.
SampleState scored_sample(std::vector<int> partition, std::vector<int> node_counts,
                          std::vector<std::vector<int>> edge_counts, double density_in,
                          double density_out, double concentration_in, double concentration_out,
                          double degree_concentration) {
  SampleState s;
  s.partition = std::move(partition);
  // Read the size before the next line moves node_counts away; in the other order the group count
  // could come from an emptied vector.
  s.num_groups = static_cast<int>(node_counts.size());
  s.node_counts = std::move(node_counts);
  s.edge_counts = velt::sampler::BlockCounts::from_dense(edge_counts);
  s.density_in = density_in;
  s.density_out = density_out;
  s.concentration_in = concentration_in;
  s.concentration_out = concentration_out;
  s.degree_correction_concentration = degree_concentration;
  return s;
}

// Wraps samples in a FitResult with training degrees set, which the predictive tests need. Without
// explicit degrees every node gets 0.0, which suits tests that expect an early return, an error or
// NaN rather than a finite score.
FitResult result_of(int num_nodes, std::vector<SampleState> samples,
                    std::vector<double> degrees = {}) {
  FitResult r(num_nodes, std::move(samples));
  if (degrees.empty()) degrees.assign(static_cast<std::size_t>(num_nodes), 0.0);
  r.set_training_degrees(degrees);
  return r;
}

// Two groups of two nodes, edges (0,1), (2,3), (1,2): every term is non-trivial.
SampleState two_group_sample(double degree_concentration = 2.0) {
  // The diagonal counts each inside edge twice: edge (0,1) gives 2 for group 0, (2,3) gives 2 for
  // group 1, and (1,2) gives 1 in each off-diagonal cell. The table sums to 6, twice the three
  // edges.
  return scored_sample({0, 0, 1, 1}, {2, 2}, {{2, 1}, {1, 2}}, 0.7, 0.3, 1.5, 0.8,
                       degree_concentration);
}
// Edge ends per node for the same three edges: nodes 1 and 2 each touch two edges, nodes 0 and 3
// one. Must change together with the table in two_group_sample.
const std::vector<double> kTwoGroupDegrees = {1, 2, 2, 1};

// Requires both the exception type and its exact text. std::invalid_argument derives from
// logic_error, so it is not caught here and fails the test as an unexpected exception. The helper
// returns void because FAIL() expands to a plain return.
void expect_runtime_error(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    FAIL() << "expected std::runtime_error: " << message;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

}  // namespace

// ---------------------------------------------------------------- MDL queries

TEST(FitResultMdl, EarliestOfEqualMinimaWins) {
  // Samples 1 and 2 tie at 3.0. Index 1 is expected, so the search must replace its best on a
  // strictly smaller value and not on an equal one.
  FitResult r(2, {sample({0, 0}, 5.0), sample({0, 1}, 3.0), sample({1, 1}, 3.0)});
  EXPECT_EQ(r.best_index(), 1u);
  EXPECT_EQ(r.mdl_value(), 3.0);
  EXPECT_EQ(r.mdl_partition(), (std::vector<int>{0, 1}));
}

TEST(FitResultMdl, CandidateWinsOnlyWhenStrictlyLowerAndStaysOutOfTheSamples) {
  FitResult r(2, {sample({0, 0}, 5.0), sample({0, 0}, 4.0)});
  // The candidate's 4.0 equals the best sample's 4.0, so the sample's partition {0, 0} is kept.
  r.mdl_candidates = {sample({0, 1}, 4.0)};
  EXPECT_EQ(r.mdl_partition(), (std::vector<int>{0, 0}));
  // The 6.0 candidate loses to the samples and the 2.0 one beats them. mdl_value and mdl_partition
  // follow the candidate, while best_index, the consensus and the summary still see just the two
  // samples, hence index 1 and a best length of 4.0.
  r.mdl_candidates = {sample({1, 1}, 6.0), sample({0, 1}, 2.0)};
  EXPECT_EQ(r.mdl_value(), 2.0);
  EXPECT_EQ(r.mdl_partition(), (std::vector<int>{0, 1}));
  EXPECT_EQ(r.best_index(), 1u);
  EXPECT_EQ(r.consensus_partition(), (std::vector<int>{0, 0}));
  EXPECT_EQ(summary(r).best_description_length, 4.0);

  // With no samples at all, a candidate alone still supplies the minimum.
  FitResult only_candidate(1, {});
  only_candidate.mdl_candidates = {sample({0}, 1.0)};
  EXPECT_EQ(only_candidate.mdl_value(), 1.0);
}

// Every ordered comparison with NaN is false, so a search that took the NaN entry as its current
// best could not leave it again. The NaN sits between two finite lengths to check that 2.0 is
// still reached.
TEST(FitResultMdl, NanDescriptionLengthIsNeverBest) {
  FitResult r(1, {sample({0}, 4.0), sample({1}, kNaN), sample({2}, 2.0)});
  EXPECT_EQ(r.best_index(), 2u);
}

// An empty result answers without throwing: index 0 is a placeholder and not a valid sample, the
// value is NaN, the partitions are empty, and the matrix keeps its 3 x 3 shape filled with zeros,
// diagonal included.
TEST(FitResultQueries, NoSamples) {
  FitResult r(3, {});
  EXPECT_EQ(r.best_index(), 0u);
  EXPECT_TRUE(std::isnan(r.mdl_value()));
  EXPECT_TRUE(r.mdl_partition().empty());
  EXPECT_TRUE(r.consensus_partition().empty());
  EXPECT_EQ(r.coincidence_matrix(), std::vector<double>(9, 0.0));
}

// Two samples over zero nodes: each partition is a valid empty vector, so the queries run their
// normal path and return empty results.
TEST(FitResultQueries, NoNodes) {
  FitResult r(0, {sample({}, 0.0, 0), sample({}, 0.0, 0)});
  EXPECT_TRUE(r.coincidence_matrix().empty());
  EXPECT_TRUE(r.consensus_partition().empty());
  EXPECT_TRUE(r.mdl_partition().empty());
}

TEST(FitResultQueries, ImpossibleMatrixSizeIsALengthError) {
  // INT_MAX squared is about 4.6e18 entries, beyond what a vector of doubles can hold on a 64-bit
  // platform. The error must surface before the empty partition is read.
  FitResult r(INT_MAX, {sample({})});
  EXPECT_THROW(r.coincidence_matrix(), std::length_error);
}

// The consensus once read a partition shorter than num_nodes out of range.
TEST(FitResultQueries, PartitionOfTheWrongLengthIsRefused) {
  // With INT_MAX nodes and an empty partition, the mismatch has to be reported as an invalid
  // argument; an allocation error from work sized by the node count would fail here.
  FitResult r(INT_MAX, {sample({})});
  EXPECT_THROW(r.consensus_partition(), std::invalid_argument);
  // The first partition has the right length and the second is one label short, so checking the
  // first sample alone is not enough.
  FitResult short_one(3, {sample({0, 0, 1}), sample({0, 1})});
  EXPECT_THROW(short_one.consensus_partition(), std::invalid_argument);
  EXPECT_THROW(coincidence_rows(short_one), std::invalid_argument);
  EXPECT_THROW(coincidence_between_groups(short_one, {0, 0, 0}, 1), std::invalid_argument);
}

// ---------------------------------------------------------------- consensus

struct ConsensusCase {
  // GoogleTest appends this to the test name, so it must be unique within the suite, non-empty and
  // made of letters and digits.
  const char* name;
  std::vector<std::vector<int>> partitions;
  std::size_t expected;  // index of the chosen sample
};

// Parameterised cases are registered as Cases/Consensus, which keeps them apart from the plain
// TEST(Consensus, ...) tests below that share the word but not this fixture.
class Consensus : public ::testing::TestWithParam<ConsensusCase> {};

// A sample's cost sums 1 - 2 * share over the pairs it puts together, where share is the fraction
// of samples that join the pair. Joining a pair lowers the cost when more than half the samples
// agree. Both passes must pick the expected index, and consensus_partition must return that
// sample's labels unchanged.
TEST_P(Consensus, ChoosesSmallestBinderCost) {
  std::vector<SampleState> samples;
  for (const auto& p : GetParam().partitions) samples.push_back(sample(p));
  const std::size_t n = GetParam().partitions[0].size();
  FitResult r(static_cast<int>(n), samples);
  EXPECT_EQ(r.consensus_partition(), GetParam().partitions[GetParam().expected]);
  for (ConsensusPass pass : {ConsensusPass::shared_pairs, ConsensusPass::contingency}) {
    EXPECT_EQ(consensus_index(samples, n, pass), GetParam().expected);
  }
}

// Worked through for the last case: pair (0,1) has share 3/4, (2,3) has 2/4, (0,2) and (1,2) have
// 1/4. Sample 0 joins nothing and costs 0, samples 1 and 2 cost -0.5 + 0 = -0.5, and sample 3
// costs -0.5 + 0.5 + 0.5 = 0.5, so index 1 wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, Consensus,
    ::testing::Values(
        ConsensusCase{"OneSampleKeepsItsLabels", {{7, 7, 3, 9}}, 0},
        ConsensusCase{"TieGoesToEarliest", {{0, 0, 1}, {0, 1, 1}}, 0},
        ConsensusCase{"MajorityStructure", {{0, 0, 1}, {0, 0, 1}, {0, 1, 1}}, 0},
        ConsensusCase{"MajorityNotFirst", {{0, 1, 1}, {1, 1, 0}, {0, 0, 1}}, 1},
        ConsensusCase{"LabelsComparedAsIntegers", {{0, 1, 1}, {1, 1, 0}, {0, 0, 2}}, 1},
        // Equal up to label names, so equal costs: the earliest wins.
        ConsensusCase{"RelabelledCopyTiesWithItsOriginal",
                      {{0, 1, 1, 2}, {5, 0, 0, 5}, {-1, 4, 4, 9}, {2, 1, 1, 0}}, 0},
        ConsensusCase{"DuplicatesOutweighASingleBetterFit",
                      {{0, 1, 2, 3}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The consensus as the dense pass computes it: one N x N matrix of shares, then
// every sample's cost summed pair by pair in (i, j) order.
std::vector<int> dense_consensus(const std::vector<SampleState>& samples, std::size_t n) {
  // Only cells with i < j are filled; the cost loop reads the same half, so the diagonal and lower
  // half stay zero without effect.
  std::vector<double> share(n * n, 0.0);
  const double w = 1.0 / static_cast<double>(samples.size());
  for (const SampleState& s : samples) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (s.partition[i] == s.partition[j]) share[i * n + j] += w;
      }
    }
  }
  std::size_t chosen = 0;
  // Starting from infinity lets the first sample in, and the strict comparison below then keeps
  // the earliest of equal costs.
  double best = kInf;
  for (std::size_t t = 0; t < samples.size(); ++t) {
    double cost = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (samples[t].partition[i] == samples[t].partition[j]) {
          // A pair shared by 3 of 4 samples adds 1 - 1.5 = -0.5; one shared by 1 of 4 adds +0.5.
          cost += 1.0 - 2.0 * share[i * n + j];
        }
      }
    }
    if (cost < best) {
      best = cost;
      chosen = t;
    }
  }
  return samples[chosen].partition;
}

// The Binder cost of every sample in exact arithmetic, times S (an integer).
std::vector<long long> exact_costs(const std::vector<SampleState>& samples, std::size_t n) {
  const auto count = static_cast<long long>(samples.size());
  std::vector<long long> shared(n * n, 0);
  for (const SampleState& s : samples) {
    for (std::size_t i = 0; i < n; ++i) {
      // The comparison adds 0 or 1, so each cell ends as the number of samples that join the pair.
      for (std::size_t j = i + 1; j < n; ++j) shared[i * n + j] += s.partition[i] == s.partition[j];
    }
  }
  std::vector<long long> costs;
  for (const SampleState& s : samples) {
    long long cost = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (s.partition[i] == s.partition[j]) cost += count - 2 * shared[i * n + j];
      }
    }
    costs.push_back(cost);
  }
  return costs;
}

// The consensus once held an N x N matrix (1 GB at 12 000 nodes) and summed
// rounded shares. Both passes must choose the earliest sample of least exact
// cost: what the dense pass chose except where its rounding broke a tie
// between different partitions (no rounding error here reaches the smallest
// gap between two different costs, 1 / S).
TEST(Consensus, ChoosesWhatTheDensePassChose) {
  std::mt19937 engine(5);
  // Counts the trials in which the dense reference settles on a different partition of equal exact
  // cost.
  int rounded_ties = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int n = std::uniform_int_distribution<int>(1, 40)(engine);
    const int count = std::uniform_int_distribution<int>(1, 30)(engine);
    const int groups = std::uniform_int_distribution<int>(1, 6)(engine);
    std::vector<SampleState> samples;
    for (int t = 0; t < count; ++t) {
      // Repeats make exact ties; odd labels (negative, large) stay plain integers.
      if (t > 0 && engine() % 3 == 0) {
        // The t > 0 test guards this line: on the first round samples is empty and the modulo
        // would divide by zero.
        samples.push_back(samples[engine() % samples.size()]);
        continue;
      }
      std::vector<int> z(static_cast<std::size_t>(n));
      // Labels are spaced by 7 from -3, so six groups give -3, 4, 11, 18, 25 and 32. An
      // implementation that used labels directly as array positions would go wrong here.
      for (int& label : z) label = static_cast<int>(engine() % groups) * 7 - 3;
      samples.push_back(sample(z));
    }
    FitResult r(n, samples);
    const std::vector<long long> costs = exact_costs(samples, static_cast<std::size_t>(n));
    // min_element returns the first of equal minima, the same tie rule the passes must follow.
    const std::size_t exact = static_cast<std::size_t>(
        std::min_element(costs.begin(), costs.end()) - costs.begin());
    for (ConsensusPass pass : {ConsensusPass::shared_pairs, ConsensusPass::contingency}) {
      ASSERT_EQ(consensus_index(samples, static_cast<std::size_t>(n), pass), exact)
          << "trial " << trial;
    }
    // No dense table fits: every distinct sample hashes its cells.
    ASSERT_EQ(consensus_index(samples, static_cast<std::size_t>(n), ConsensusPass::contingency, 0),
              exact);
    ASSERT_EQ(r.consensus_partition(), samples[exact].partition);
    // The dense pass rounds: with a power-of-two sample count its sums are
    // exact and it chooses the same sample; otherwise it may break a tie
    // between different partitions the other way, never choose a worse one.
    const std::vector<int> dense = dense_consensus(samples, static_cast<std::size_t>(n));
    // dense_consensus returns a partition, not an index, so look up its first occurrence. Copies
    // of a partition have equal costs, so the first copy is also the one the tie rule selects. The
    // loop ends because the partition came from samples.
    std::size_t dense_index = 0;
    while (samples[dense_index].partition != dense) ++dense_index;
    // True for 1, 2, 4, 8 and 16 samples: 8 & 7 is 0, while 6 & 5 is 4. For those counts 1 / S is
    // an exact double and so is each sum of it, leaving no rounding to shift a tie.
    if ((count & (count - 1)) == 0) {
      ASSERT_EQ(dense_index, exact) << "trial " << trial;
    } else {
      // For other counts the dense choice may differ from the exact one, but its exact cost must
      // still be the minimum.
      ASSERT_EQ(costs[dense_index], costs[exact]) << "trial " << trial;
      if (dense_index != exact) ++rounded_ties;
    }
  }
  // Rare: most ties are repeats of one partition, which round alike.
  EXPECT_LE(rounded_ties, 3);
}

// Compares both passes with the exact integer costs at sizes up to 400 nodes and 60 groups, where
// the partitions overlap heavily because each sample starts from the previous one.
TEST(Consensus, BothPassesAgreeOnLargerRandomSamples) {
  std::mt19937 engine(11);
  for (int trial = 0; trial < 20; ++trial) {
    const int n = std::uniform_int_distribution<int>(50, 400)(engine);
    const int groups = std::uniform_int_distribution<int>(1, 60)(engine);
    std::vector<SampleState> samples;
    // Declared outside the sample loop so that changes build up from one sample to the next. Up to
    // n / 10 labels are redrawn each time; a node can be picked twice or draw its old label again.
    std::vector<int> z(static_cast<std::size_t>(n));
    for (int& label : z) label = static_cast<int>(engine() % groups);
    for (int t = 0; t < 40; ++t) {
      // A chain's samples: each moves a few nodes of the one before.
      for (int moves = 0; moves < n / 10; ++moves) {
        z[engine() % z.size()] = static_cast<int>(engine() % groups);
      }
      samples.push_back(sample(z));
    }
    const std::vector<long long> costs = exact_costs(samples, static_cast<std::size_t>(n));
    const std::size_t exact = static_cast<std::size_t>(
        std::min_element(costs.begin(), costs.end()) - costs.begin());
    const auto size = static_cast<std::size_t>(n);
    EXPECT_EQ(consensus_index(samples, size, ConsensusPass::shared_pairs), exact);
    EXPECT_EQ(consensus_index(samples, size, ConsensusPass::contingency), exact);
    EXPECT_EQ(consensus_index(samples, size, ConsensusPass::contingency, 0), exact);
  }
}

// ---------------------------------------------------------------- coincidence

TEST(CoincidenceSubmatrix, EqualsTheFullMatrixRowsAndColumnsInTheGivenOrder) {
  FitResult r(5, {sample({0, 1, 0, 2, 1}), sample({3, 3, 3, 0, 0}), sample({0, 1, 2, 3, 4})});
  const std::vector<double> full = r.coincidence_matrix();
  // Unsorted and with node 4 listed twice, so the result must follow the list as given and not a
  // sorted or deduplicated copy. Row 1, column 2 is the pair (0, 2), read from full[0 * 5 + 2].
  const std::vector<int> nodes = {4, 0, 2, 4};
  const std::vector<double> part = r.coincidence_submatrix(nodes);
  ASSERT_EQ(part.size(), 16u);
  for (std::size_t a = 0; a < 4; ++a) {
    for (std::size_t b = 0; b < 4; ++b) {
      EXPECT_EQ(part[a * 4 + b], full[nodes[a] * 5 + nodes[b]]) << a << ", " << b;
    }
  }
  // An empty list gives an empty matrix. With no samples the entry is 0.0 even for a node paired
  // with itself, matching coincidence_matrix.
  EXPECT_TRUE(r.coincidence_submatrix({}).empty());
  EXPECT_EQ(FitResult(2, {}).coincidence_submatrix({1}), std::vector<double>{0.0});
}

// Valid nodes for a three-node result are 0 to 2, so both the first index past the end and a
// negative one must be refused.
TEST(CoincidenceSubmatrix, RefusesNodesOutOfRange) {
  FitResult r(3, {sample({0, 0, 1})});
  EXPECT_THROW(r.coincidence_submatrix({3}), std::invalid_argument);
  EXPECT_THROW(r.coincidence_submatrix({-1}), std::invalid_argument);
}

// The sparse rows must hold exactly the dense matrix's non-zero entries, and the
// group blocks its block means, on samples with repeats and odd labels.
TEST(CoincidenceForms, AgreeWithTheDenseMatrix) {
  std::mt19937 engine(3);
  for (int trial = 0; trial < 100; ++trial) {
    const int n = std::uniform_int_distribution<int>(1, 30)(engine);
    const int count = std::uniform_int_distribution<int>(1, 12)(engine);
    std::vector<SampleState> samples;
    for (int t = 0; t < count; ++t) {
      if (t > 0 && engine() % 3 == 0) {
        samples.push_back(samples[engine() % samples.size()]);
        continue;
      }
      std::vector<int> z(static_cast<std::size_t>(n));
      // Five possible labels: -4, -1, 2, 5 and 8. Few labels on up to 30 nodes give a mix of
      // shared and unshared pairs.
      for (int& label : z) label = static_cast<int>(engine() % 5) * 3 - 4;
      samples.push_back(sample(z));
    }
    FitResult r(n, samples);
    const auto size = static_cast<std::size_t>(n);
    const std::vector<double> dense = r.coincidence_matrix();
    const SparseCoincidence rows = coincidence_rows(r);
    // Row i occupies positions indptr[i] up to but not including indptr[i + 1], so n rows need n +
    // 1 offsets.
    ASSERT_EQ(rows.indptr.size(), size + 1);
    std::vector<double> rebuilt(size * size, 0.0);
    for (std::size_t i = 0; i < size; ++i) {
      for (long long k = rows.indptr[i]; k < rows.indptr[i + 1]; ++k) {
        if (k > rows.indptr[i]) {
          // Strictly increasing columns rule out a repeated column, which the rebuild below would
          // hide by overwriting the earlier value.
          ASSERT_LT(rows.indices[k - 1], rows.indices[k]);
        }
        rebuilt[i * size + static_cast<std::size_t>(rows.indices[k])] = rows.values[k];
        // A stored zero would leave rebuilt unchanged and pass the comparison with the dense
        // matrix, so it has to be checked separately.
        ASSERT_NE(rows.values[k], 0.0);
      }
    }
    // Exact equality: the sparse values must match the dense ones to the last bit, not merely
    // within a tolerance.
    ASSERT_EQ(rebuilt, dense) << "trial " << trial;

    const int num_groups = std::uniform_int_distribution<int>(1, n)(engine);
    std::vector<int> groups(size);
    for (std::size_t i = 0; i < size; ++i) {
      const bool first = i < static_cast<std::size_t>(num_groups);
      // The first num_groups nodes each take their own group, so no group is empty. An empty one
      // would be refused by the call below and would make cells zero in the reference mean. This
      // is why num_groups is drawn no larger than n.
      groups[i] = first ? static_cast<int>(i) : static_cast<int>(engine() % num_groups);
    }
    const std::vector<double> blocks = coincidence_between_groups(r, groups, num_groups);
    for (int a = 0; a < num_groups; ++a) {
      for (int b = 0; b < num_groups; ++b) {
        double sum = 0.0;
        int cells = 0;
        for (std::size_t i = 0; i < size; ++i) {
          for (std::size_t j = 0; j < size; ++j) {
            if (groups[i] == a && groups[j] == b) {
              sum += dense[i * size + j];
              ++cells;
            }
          }
        }
        // The mean runs over ordered node pairs, and for a == b it includes each node with itself.
        // Two nodes together in half the samples give (1 + 0.5 + 0.5 + 1) / 4 = 0.75.
        ASSERT_NEAR(blocks[static_cast<std::size_t>(a * num_groups + b)], sum / cells, 1e-12);
      }
    }
  }
}

TEST(CoincidenceForms, EdgeCases) {
  const SparseCoincidence none = coincidence_rows(FitResult(3, {}));
  // Three nodes and no samples still give four offsets, all zero, so each row exists and is empty.
  EXPECT_EQ(none.indptr, (std::vector<long long>{0, 0, 0, 0}));
  // The block mean over no samples is NaN, unlike coincidence_matrix, which returns zeros in that
  // situation.
  EXPECT_TRUE(std::isnan(coincidence_between_groups(FitResult(2, {}), {0, 0}, 1)[0]));
  EXPECT_TRUE(coincidence_rows(FitResult(0, {sample({})})).indices.empty());
  FitResult r(3, {sample({0, 0, 1})});
  // The three refusals in turn: group 2 is outside 0 to 1, group 1 of 2 has no nodes, and two
  // group labels do not cover three nodes. The last check uses groups equal to the only partition,
  // giving 1 within and 0 between.
  EXPECT_THROW(coincidence_between_groups(r, {0, 0, 2}, 2), std::invalid_argument);
  EXPECT_THROW(coincidence_between_groups(r, {0, 0, 0}, 2), std::invalid_argument);
  EXPECT_THROW(coincidence_between_groups(r, {0, 0}, 1), std::invalid_argument);
  EXPECT_EQ(coincidence_between_groups(r, {0, 0, 1}, 2), (std::vector<double>{1, 0, 0, 1}));
}

TEST(CoincidenceMatrix, FractionOfSamplesSharingAGroup) {
  FitResult r(3, {sample({0, 0, 1}), sample({1, 1, 1})});
  // Nodes 0 and 1 are together in both samples, giving 1. Node 2 joins them only in the second,
  // giving 0.5.
  EXPECT_EQ(r.coincidence_matrix(),
            (std::vector<double>{1, 1, 0.5, 1, 1, 0.5, 0.5, 0.5, 1}));
}

TEST(CoincidenceMatrix, SymmetricWithUnitDiagonal) {
  FitResult r(5, {sample({0, 1, 0, 2, 1}), sample({3, 3, 3, 0, 0}), sample({0, 1, 2, 3, 4})});
  const std::vector<double> m = r.coincidence_matrix();
  for (int i = 0; i < 5; ++i) {
    // The diagonal is allowed a rounding error since shares of three samples are not exact
    // doubles; mirrored entries must still be identical.
    EXPECT_NEAR(m[i * 5 + i], 1.0, 1e-15);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(m[i * 5 + j], m[j * 5 + i]);
  }
  EXPECT_NEAR(m[0 * 5 + 2], 2.0 / 3.0, 1e-15);  // together in the first two samples
  EXPECT_EQ(m[0 * 5 + 3], 0.0);
}

// ---------------------------------------------------------------- summary

TEST(Summary, MomentsOfGroupCounts) {
  FitResult r(1, {sample({0}, 10.0, 2), sample({0}, 6.0, 4)});
  const auto s = summary(r);
  EXPECT_EQ(s.num_samples, 2);
  EXPECT_EQ(s.mean_num_groups, 3.0);
  // Group counts 2 and 4 have mean 3 and squared deviations 1 and 1. The variance divides by the
  // number of samples, (1 + 1) / 2 = 1; dividing by one less would give 2.
  EXPECT_EQ(s.var_num_groups, 1.0);
  EXPECT_EQ(s.mean_description_length, 8.0);
  EXPECT_EQ(s.best_description_length, 6.0);
}

TEST(Summary, SingleSampleHasZeroVariance) {
  FitResult r(1, {sample({0}, 7.25, 3)});
  const auto s = summary(r);
  EXPECT_EQ(s.var_num_groups, 0.0);
  EXPECT_EQ(s.best_description_length, s.mean_description_length);
}

// The two statistics treat NaN differently: the minimum passes over it, while the mean takes it in
// and becomes NaN.
TEST(Summary, NanLengthNeverBest) {
  FitResult r(1, {sample({0}, kNaN, 1), sample({0}, 4.0, 1)});
  const auto s = summary(r);
  EXPECT_EQ(s.best_description_length, 4.0);
  EXPECT_TRUE(std::isnan(s.mean_description_length));
}

// The sample count is a real 0 while the statistics are NaN, so a caller can tell an empty result
// from one whose moments are zero.
TEST(Summary, NoSamplesGivesNaNs) {
  const auto s = summary(FitResult(4, {}));
  EXPECT_EQ(s.num_samples, 0);
  EXPECT_TRUE(std::isnan(s.mean_num_groups));
  EXPECT_TRUE(std::isnan(s.var_num_groups));
  EXPECT_TRUE(std::isnan(s.mean_description_length));
  EXPECT_TRUE(std::isnan(s.best_description_length));
}

// ---------------------------------------------------------------- sample table

namespace {

std::vector<std::string> names(const std::vector<Column>& table) {
  std::vector<std::string> out;
  for (const auto& c : table) out.push_back(c.name);
  return out;
}

// Names and order are both checked. The 14 entries occupy columns 0 to 13, so the column of node v
// is at 14 + v.
const std::vector<std::string> kFixedColumns = {
    "sample_id",   "chain_id", "description_length", "num_groups", "density_in",
    "density_out", "variation_in", "variation_out", "degree_correction", "H_b",
    "H_M",         "H_k",      "H_A_G_k_M_b",        "H_A_G_b"};

}  // namespace

TEST(SamplesTable, NoNodesGivesTheFixedColumns) {
  EXPECT_EQ(names(samples_table(FitResult(0, {sample({})}))), kFixedColumns);
}

TEST(SamplesTable, ColumnsRowsAndTypes) {
  std::vector<SampleState> samples;
  for (int chain = 0; chain < 2; ++chain) {
    for (int k = 0; k < 3; ++k) {
      // All 11 nodes share the label chain * 10 + k, which identifies the row. num_groups is k + 1
      // although the partition has a single label, so the table must copy the stored field rather
      // than count labels.
      SampleState s = sample(std::vector<int>(11, chain * 10 + k), 100.0 + k, k + 1);
      s.chain_id = chain;
      s.density_in = 0.25;
      s.H_A_G_b = -1.5;
      samples.push_back(s);
    }
  }
  const auto table = samples_table(FitResult(11, samples));
  std::vector<std::string> expected = kFixedColumns;
  for (int v = 0; v < 11; ++v) expected.push_back("node_" + std::to_string(v) + "_group");
  ASSERT_EQ(names(table), expected);
  // 14 + 10 = 24. Node columns run in numeric order without zero padding, so node_10 follows
  // node_9.
  EXPECT_EQ(table[24].name, "node_10_group");

  using Ints = std::vector<long long>;
  using Reals = std::vector<double>;
  // Sample ids run on across chains, while chain ids repeat within each block of three. std::get
  // throws if a column holds the other type, so these lines check types as well as values.
  EXPECT_EQ(std::get<Ints>(table[0].values), (Ints{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(std::get<Ints>(table[1].values), (Ints{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(std::get<Reals>(table[2].values), (Reals{100, 101, 102, 100, 101, 102}));
  EXPECT_EQ(std::get<Ints>(table[3].values), (Ints{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(std::get<Reals>(table[4].values), Reals(6, 0.25));
  EXPECT_EQ(std::get<Reals>(table[13].values), Reals(6, -1.5));
  EXPECT_EQ(std::get<Ints>(table[24].values), (Ints{0, 1, 2, 10, 11, 12}));
  for (std::size_t c = 4; c < 14; ++c) EXPECT_TRUE(std::holds_alternative<Reals>(table[c].values));
}

// ---------------------------------------------------------------- posterior predictive

TEST(PosteriorPredictive, EmptyTestListOrNoSamplesGivesZero) {
  // An empty test list scores 0, the log of probability 1, whether or not a scale is given. The
  // final check passes an edge with bad nodes and a bad weight to a result without samples, which
  // must also give 0.
  FitResult r = result_of(4, {two_group_sample()}, kTwoGroupDegrees);
  EXPECT_EQ(r.log_posterior_predictive({}, std::nullopt), 0.0);
  EXPECT_EQ(r.log_posterior_predictive({}, 0.5), 0.0);
  // Nothing is validated when there is nothing to score.
  EXPECT_EQ(result_of(4, {}).log_posterior_predictive({{9, 9, -1.0}}, 0.5), 0.0);
}

TEST(PosteriorPredictive, OutOfRangeTestNodes) {
  FitResult r = result_of(4, {two_group_sample()}, kTwoGroupDegrees);
  // Covers each end of the edge at both limits, 4 and -1, for a four-node result. The bad edge
  // comes second, after a valid one, so checking the first entry alone would not pass.
  for (const TestEdge& bad : {TestEdge{4, 0, 1.0}, TestEdge{0, -1, 1.0}, TestEdge{-1, 0, 1.0},
                              TestEdge{0, 4, 1.0}}) {
    expect_runtime_error([&] { r.log_posterior_predictive({{0, 1, 1.0}, bad}, 1.0); },
                         "test edge contains out-of-range node index");
  }
}

TEST(PosteriorPredictive, BadTestWeights) {
  // A negative weight gave NaN, and NaN or infinity has no nearest integer.
  FitResult r = result_of(4, {two_group_sample()}, kTwoGroupDegrees);
  for (double w : {-1.0, kNaN, kInf, -kInf}) {
    expect_runtime_error([&] { r.log_posterior_predictive({{0, 1, 1.0}, {1, 2, w}}, 1.0); },
                         "test edge weight must be finite and non-negative");
  }
}

// One group of two nodes; Poisson block prior (mean f * density * n^2 / 2 = 1)
// and equal degree shares, so each value is easy to work out by hand.
struct HandCase {
  const char* name;
  std::vector<TestEdge> test_edges;
  double expected;
};

class HandEvaluated : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandEvaluated, MatchesHandValue) {
  // With f = 1, density 0.5 and two nodes the block mean is 1 * 0.5 * 2 * 2 / 2 = 1. The expected
  // values keep that mean even though the training count is 4, because concentrations of 2e12
  // leave the data next to no weight.
  FitResult r = result_of(2, {scored_sample({0, 0}, {2}, {{4}}, 0.5, 0.5, 2e12, 2e12, 1e9)},
                          {2.0, 2.0});
  EXPECT_NEAR(r.log_posterior_predictive(GetParam().test_edges, 1.0), GetParam().expected,
              1e-12);
}

// The last two cases put the same total weight on the same pair. As one entry the factors are 2/3
// * 3/8 = 1/4, so the value is -1 - 3 ln 2; as two entries they are 4/3 * 3/8 = 1/2, so it is -1 -
// 2 ln 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandEvaluated,
    ::testing::Values(
        // Poisson(1) at 1 is e^-1; the two ends land on distinct nodes w.p. 1/2.
        HandCase{"EdgeBetweenNodes", {{0, 1, 1.0}}, -1.0 - kLn2},
        // A self-loop puts both ends on node 0: probability 1/4.
        HandCase{"SelfLoopCountsTwiceOnItsNode", {{0, 0, 1.0}}, -1.0 - 2 * kLn2},
        // Poisson(1) at 2 is e^-1 / 2; given degrees [2, 2] a double edge has
        // probability 2/3, and the split [2, 2] of four ends has 3/8.
        HandCase{"DoubleEdge", {{0, 1, 2.0}}, -1.0 - kLn2 + std::log(2.0 / 3) + std::log(3.0 / 8)},
        // Listed separately, each entry enters with its own ln w!, so the
        // configuration factor is 4/3 instead of 2/3.
        HandCase{"RepeatedEdgeEntries", {{0, 1, 1.0}, {1, 0, 1.0}}, -1.0 - 2 * kLn2}),
    [](const auto& info) { return std::string(info.param.name); });

// Regression: a held-out 1.5 inside a group threw "log_factorial2 called with odd integer".
TEST(PosteriorPredictive, HeldOutWeightsCountAsTheirNearestInteger) {
  const FitResult r = result_of(4, {two_group_sample()}, kTwoGroupDegrees);
  // Halves round away from zero: 2.5 must score as 3, which separates this rule from rounding to
  // the even neighbour. A weight of 0.25 counts as 0 and must equal an explicit zero-weight entry.
  const std::vector<std::pair<TestEdge, TestEdge>> cases = {
      {{0, 1, 1.5}, {0, 1, 2.0}}, {{0, 0, 0.25}, {0, 0, 0.0}}, {{1, 2, 2.5}, {1, 2, 3.0}}};
  for (const auto& [fractional, whole] : cases) {
    EXPECT_EQ(r.log_posterior_predictive({fractional}, 1.0),
              r.log_posterior_predictive({whole}, 1.0));
  }
}

TEST(PosteriorPredictive, TwoIdenticalSamplesEqualOne) {
  const std::vector<TestEdge> test = {{0, 1, 1.0}, {1, 3, 2.0}, {2, 2, 1.0}};
  // The two concentrations cover degree shares that depend on the training degrees and shares that
  // are practically equal.
  for (double degree_concentration : {2.0, 1e9}) {
    const SampleState s = two_group_sample(degree_concentration);
    const double one = result_of(4, {s}, kTwoGroupDegrees).log_posterior_predictive(test, 0.7);
    const double two =
        result_of(4, {s, s}, kTwoGroupDegrees).log_posterior_predictive(test, 0.7);
    EXPECT_TRUE(std::isfinite(one));
    // Averaging two equal probabilities gives the same probability, so the score must not grow
    // with the number of samples, not even in the last bit.
    EXPECT_EQ(one, two);
  }
}

TEST(PosteriorPredictive, AverageOfTwoSamplesIsLogMeanExp) {
  const std::vector<TestEdge> test = {{0, 1, 1.0}, {1, 3, 2.0}};
  const SampleState a = two_group_sample(2.0);
  const SampleState b = two_group_sample(1e9);
  const double la = result_of(4, {a}, kTwoGroupDegrees).log_posterior_predictive(test, 0.7);
  const double lb = result_of(4, {b}, kTwoGroupDegrees).log_posterior_predictive(test, 0.7);
  const double both =
      result_of(4, {a, b}, kTwoGroupDegrees).log_posterior_predictive(test, 0.7);
  // Probabilities are averaged, not their logs; the mean (la + lb) / 2 would be lower whenever the
  // two scores differ.
  EXPECT_NEAR(both, std::log((std::exp(la) + std::exp(lb)) / 2), 1e-12);
}

TEST(PosteriorPredictive, DefaultScaleIsTestOverTrainingWeight) {
  // Training totals sum to 20 with the doubled diagonal; test weights sum to 2.
  SampleState first = scored_sample({0, 0, 1, 1}, {2, 2}, {{8, 1}, {1, 10}}, 0.7, 0.3, 1.5,
                                    0.8, 2.0);
  // Only the first sample sets the default.
  SampleState second = two_group_sample();
  // Consistent with the first table: nodes 0 and 1 have 4 + 5 = 9 ends, the row sum 8 + 1, and
  // nodes 2 and 3 have 11, the row sum 1 + 10.
  const std::vector<double> degrees = {4, 5, 5, 6};
  FitResult r = result_of(4, {first, second}, degrees);
  const std::vector<TestEdge> test = {{0, 2, 1.0}, {1, 3, 1.0}};
  // The table sum of 20 stands for 10 training edges, so the default is 2 / 10 = 0.2. Taken from
  // the second sample, whose table sums to 6, it would be 2 / 3.
  EXPECT_EQ(r.log_posterior_predictive(test, std::nullopt), r.log_posterior_predictive(test, 0.2));
  // Shows that the score does depend on the scale; otherwise the equality above would hold for
  // whatever default was used.
  EXPECT_NE(r.log_posterior_predictive(test, 0.2), r.log_posterior_predictive(test, 0.3));
}

TEST(PosteriorPredictive, DefaultScaleNeedsTrainingEdges) {
  const std::vector<TestEdge> test = {{0, 1, 1.0}};
  const std::string message = "training graph has no edges; cannot compute default f";
  SampleState no_groups = two_group_sample();
  // The stored block counts are left in place, so a group count of zero by itself must lead to the
  // same error as an all-zero table. Either way the default would divide by a training weight of
  // zero.
  no_groups.num_groups = 0;
  expect_runtime_error(
      [&] { result_of(4, {no_groups}).log_posterior_predictive(test, std::nullopt); }, message);
  SampleState no_edges = scored_sample({0, 0, 1, 1}, {2, 2}, {{0, 0}, {0, 0}}, 0.7, 0.3, 1.5,
                                       0.8, 2.0);
  expect_runtime_error(
      [&] { result_of(4, {no_edges}).log_posterior_predictive(test, std::nullopt); }, message);
}

TEST(PosteriorPredictive, DefaultScaleWithoutStoredBlockCounts) {
  // The default scale once read block counts that a fit without predictive data never stores.
  FitResult r = result_of(4, {sample({0, 0, 1, 1}, 0.0, 2), two_group_sample()},
                          kTwoGroupDegrees);
  try {
    r.log_posterior_predictive({{0, 1, 1.0}}, std::nullopt);
    FAIL() << "expected std::runtime_error";
  } catch (const std::runtime_error& e) {
    // Checks just the option name within the message, so the surrounding wording can change.
    EXPECT_NE(std::string(e.what()).find("store_posterior_predictive_data=True"),
              std::string::npos);
  }
}

TEST(PosteriorPredictive, SamplesWithoutBlockCountsAreSkipped) {
  const std::vector<TestEdge> test = {{0, 1, 1.0}, {1, 2, 1.0}};
  const SampleState bare = sample({0, 0, 1, 1}, 0.0, 2);
  // The scale is given explicitly because the bare first sample below could not supply a default.
  const double with_data =
      result_of(4, {two_group_sample()}, kTwoGroupDegrees).log_posterior_predictive(test, 0.5);
  // The average divides by the one sample that was scored. Dividing by all three would lower the
  // result by ln 3.
  EXPECT_EQ(result_of(4, {bare, two_group_sample(), bare}, kTwoGroupDegrees)
                .log_posterior_predictive(test, 0.5),
            with_data);
  // When every sample is skipped there is nothing to average and the result is NaN, not the 0 that
  // a result without samples gives.
  EXPECT_TRUE(std::isnan(result_of(4, {bare, bare}).log_posterior_predictive(test, 0.5)));
}

TEST(PosteriorPredictive, ImpossibleUnderEverySampleIsMinusInfinity) {
  // The shifted average subtracted -inf from -inf and returned NaN.
  // Zero density and concentration make the block mean 0, so a positive weight is impossible.
  SampleState s = scored_sample({0, 1}, {1, 1}, {{0, 1}, {1, 0}}, 0.0, 0.0, 0.0, 0.0, 2.0);
  const double value =
      result_of(2, {s, s}, {1.0, 1.0}).log_posterior_predictive({{0, 1, 1.0}}, 1.0);
  EXPECT_EQ(value, -kInf);
}

TEST(PosteriorPredictive, SameArgumentsSameValue) {
  FitResult r = result_of(4, {two_group_sample(), two_group_sample(1e9)}, kTwoGroupDegrees);
  const std::vector<TestEdge> test = {{0, 3, 1.0}, {1, 1, 2.0}};
  EXPECT_EQ(r.log_posterior_predictive(test, std::nullopt),
            r.log_posterior_predictive(test, std::nullopt));
}

// ---------------------------------------------------------------- point predictive

namespace {

// Uses the same densities and concentrations as two_group_sample, and a default scale of 0.7, so a
// value from here can be compared directly with one from a FitResult built on that sample.
double at_point(int num_nodes, const std::vector<TestEdge>& train,
                const std::vector<TestEdge>& test, const std::vector<int>& partition,
                double degree_concentration = 2.0, double f = 0.7) {
  return log_posterior_predictive_at_point(num_nodes, train, test, partition, 0.7, 0.3, 1.5, 0.8,
                                           degree_concentration, f);
}

// The same three edges that two_group_sample and kTwoGroupDegrees encode by hand; with partition
// {0, 0, 1, 1} the point predictive must derive that table and those degrees from them.
const std::vector<TestEdge> kTrain = {{0, 1, 1.0}, {2, 3, 1.0}, {1, 2, 1.0}};
// One edge between the groups, one self-loop and one double edge, so each kind of test edge enters
// the comparison.
const std::vector<TestEdge> kTest = {{0, 3, 1.0}, {1, 1, 1.0}, {0, 1, 2.0}};

}  // namespace

TEST(PointPredictive, BuildsBlockTotalsSizesAndDegrees) {
  // Block totals [[2, 1], [1, 2]], sizes [2, 2], degrees [1, 2, 2, 1].
  for (double degree_concentration : {2.0, 1e9}) {
    const double expected = result_of(4, {two_group_sample(degree_concentration)},
                                      kTwoGroupDegrees)
                                .log_posterior_predictive(kTest, 0.7);
    EXPECT_TRUE(std::isfinite(expected));
    EXPECT_EQ(at_point(4, kTrain, kTest, {0, 0, 1, 1}, degree_concentration), expected);
  }
}

TEST(PointPredictive, RoundsWeightsForBlocksOnly) {
  // 2.5 adds 3 to the block table but 2.5 to the degrees; a self-loop adds once to both.
  const std::vector<TestEdge> train = {{0, 1, 2.5}, {3, 3, 1.0}};
  // Edge (0,1) of weight 2.5 rounds to 3 and is doubled on the diagonal to 6. The self-loop on
  // node 3 adds 1, not 2, to its block, and likewise 1 to its degree, as the degrees {2.5, 2.5, 0,
  // 1} below show.
  SampleState hand = scored_sample({0, 0, 1, 1}, {2, 2}, {{6, 0}, {0, 1}}, 0.7, 0.3, 1.5, 0.8,
                                   2.0);
  const double expected =
      result_of(4, {hand}, {2.5, 2.5, 0.0, 1.0}).log_posterior_predictive(kTest, 0.7);
  EXPECT_EQ(at_point(4, train, kTest, {0, 0, 1, 1}), expected);
}

TEST(PointPredictive, EmptyTestListGivesZero) {
  EXPECT_EQ(at_point(4, kTrain, {}, {0, 0, 1, 1}), 0.0);
}

TEST(PointPredictive, SameArgumentsSameValue) {
  EXPECT_EQ(at_point(4, kTrain, kTest, {0, 1, 1, 0}), at_point(4, kTrain, kTest, {0, 1, 1, 0}));
}

TEST(PointPredictive, SkippedLabel) {
  const std::vector<TestEdge> train = {{0, 1, 1.0}};
  const std::vector<TestEdge> test = {{0, 1, 2.0}};
  // The empty group's degree term is log_binom(-1, -1): NaN.
  EXPECT_TRUE(std::isnan(at_point(2, train, test, {0, 2}, 2.0)));
  // With equal degree shares the empty group adds nothing.
  EXPECT_EQ(at_point(2, train, test, {0, 2}, 1e9), at_point(2, train, test, {0, 1}, 1e9));
}

TEST(PointPredictive, OutOfRangeTestNodeIsARuntimeError) {
  // A bad test node raises runtime_error, as FitResult does, whereas a bad training node raises
  // invalid_argument in the cases below.
  expect_runtime_error([] { at_point(4, kTrain, {{0, 4, 1.0}}, {0, 0, 1, 1}); },
                       "test edge contains out-of-range node index");
}

struct BadPointCase {
  const char* name;
  int num_nodes;
  std::vector<TestEdge> train;
  std::vector<int> partition;
  // Passed to the call in this order, so the five numbers in each case below are the two
  // densities, the two concentrations and the degree concentration.
  double density_in, density_out, concentration_in, concentration_out, degree_concentration;
  std::string message;
};

class BadPointArguments : public ::testing::TestWithParam<BadPointCase> {};

TEST_P(BadPointArguments, AreRefusedAsInvalidArguments) {
  // Such points indexed outside the tables or turned every term into NaN.
  const BadPointCase& c = GetParam();
  // Each point is tried with an empty test list too, so validation must come before the shortcut
  // that returns 0 for no test edges. FitResult behaves differently and skips validation when it
  // has nothing to score.
  for (const auto& test : {std::vector<TestEdge>{}, kTest}) {
    try {
      log_posterior_predictive_at_point(c.num_nodes, c.train, test, c.partition, c.density_in,
                                        c.density_out, c.concentration_in, c.concentration_out,
                                        c.degree_concentration, 1.0);
      FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Most cases spoil one argument and leave the rest valid, so the message identifies the check that
// fired. NaN must be refused like a negative number, which a plain x < 0 test would not do. An
// INT_MAX label has no valid group count, since label + 1 overflows int. TrainingNodeTooLarge
// supplies five labels for four nodes, so the edge check must use num_nodes and not the partition
// length.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPointArguments,
    ::testing::Values(
        BadPointCase{"NegativeNodeCount", -1, {}, {0}, 1, 1, 1, 1, 1,
                     "num_nodes must be non-negative"},
        BadPointCase{"EmptyPartition", 0, {}, {}, 1, 1, 1, 1, 1, "partition must not be empty"},
        BadPointCase{"ShortPartition", 4, kTrain, {0, 0, 1}, 1, 1, 1, 1, 1,
                     "partition must have at least num_nodes labels"},
        BadPointCase{"NegativeLabel", 4, kTrain, {0, -1, 1, 1}, 1, 1, 1, 1, 1,
                     "partition labels must be non-negative"},
        BadPointCase{"LabelWithoutGroupCount", 4, kTrain, {0, INT_MAX, 1, 1}, 1, 1, 1, 1, 1,
                     "partition label is too large"},
        BadPointCase{"NegativeDensityIn", 4, kTrain, {0, 0, 1, 1}, -0.1, 1, 1, 1, 1,
                     "density_in must be non-negative"},
        BadPointCase{"NanDensityOut", 4, kTrain, {0, 0, 1, 1}, 1, kNaN, 1, 1, 1,
                     "density_out must be non-negative"},
        BadPointCase{"NegativeConcentrationIn", 4, kTrain, {0, 0, 1, 1}, 1, 1, -1, 1, 1,
                     "concentration_in must be non-negative"},
        BadPointCase{"NanConcentrationOut", 4, kTrain, {0, 0, 1, 1}, 1, 1, 1, kNaN, 1,
                     "concentration_out must be non-negative"},
        BadPointCase{"NegativeDegreeConcentration", 4, kTrain, {0, 0, 1, 1}, 1, 1, 1, 1, -2,
                     "degree_correction_concentration must be non-negative"},
        BadPointCase{"TrainingNodeTooLarge", 4, {{0, 4, 1.0}}, {0, 0, 1, 1, 1}, 1, 1, 1, 1, 1,
                     "edge contains out-of-range node index"},
        BadPointCase{"TrainingNodeNegative", 4, {{-1, 0, 1.0}}, {0, 0, 1, 1}, 1, 1, 1, 1, 1,
                     "edge contains out-of-range node index"},
        BadPointCase{"NegativeTrainingWeight", 4, {{0, 1, -1.0}}, {0, 0, 1, 1}, 1, 1, 1, 1, 1,
                     "training edge weight must be finite and non-negative"},
        BadPointCase{"NanTrainingWeight", 4, {{0, 1, kNaN}}, {0, 0, 1, 1}, 1, 1, 1, 1, 1,
                     "training edge weight must be finite and non-negative"},
        BadPointCase{"InfiniteTrainingWeight", 4, {{0, 1, kInf}}, {0, 0, 1, 1}, 1, 1, 1, 1, 1,
                     "training edge weight must be finite and non-negative"}),
    [](const auto& info) { return std::string(info.param.name); });
