// The merge-split method: its moves sample exp(-H_A_b) exactly, keep the
// bookkeeping, and its sweep drives every kind of proposal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "numerics/random_sources.hpp"
#include "sampler/acceptance.hpp"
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

// The proposal a step makes when it does not make the neighbour node move.
enum class Kernel { uniform_pairs, two_hop_nodes, neighbour_pairs, two_hop_pairs };

void propose(MCMC& m, Kernel kernel) {
  switch (kernel) {
    case Kernel::uniform_pairs:
      m.propose_merge_split_move();
      break;
    case Kernel::two_hop_nodes:
      sampler::propose_two_hop_node_move(m);
      break;
    case Kernel::neighbour_pairs:
      sampler::propose_graph_pair_merge_split(m, sampler::PairDraw::neighbour);
      break;
    case Kernel::two_hop_pairs:
      sampler::propose_graph_pair_merge_split(m, sampler::PairDraw::two_hop);
      break;
  }
}

struct ExactCase {
  std::string name;
  int num_nodes;
  Edges edges;
  // Probability per step of a `kernel` proposal (by default a merge-split of a
  // uniform pair): 0 neighbour node moves only, 1 `kernel` only.
  double merge_split_share;
  // Variation between groups: 0 takes the moves off the path that scores them
  // from the counts (a Poisson limit), onto the one that applies and undoes them.
  double variation_out = 0.6;
  Kernel kernel = Kernel::uniform_pairs;
  // A weight kernel: the weights are then covariates, and H_A_b holds H_W.
  std::string weight_kernel = "";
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
  const auto sampler_at = [&](std::vector<int> partition) {
    if (c.weight_kernel.empty()) return make_sampler(graph, std::move(partition), settings);
    return make_weighted_sampler(c.num_nodes, c.edges, c.weight_kernel, std::move(partition),
                                 settings);
  };

  std::vector<std::vector<int>> partitions;
  std::vector<int> current;
  enumerate(c.num_nodes, current, 0, partitions);
  std::map<std::vector<int>, std::size_t> index;
  std::vector<double> log_weight(partitions.size());
  for (std::size_t k = 0; k < partitions.size(); ++k) {
    index[partitions[k]] = k;
    const MCMC scored = sampler_at(partitions[k]);
    log_weight[k] = std::lgamma(scored.num_groups + 1.0) - scored.H_A_b;
  }
  const double top = *std::max_element(log_weight.begin(), log_weight.end());
  std::vector<double> exact(partitions.size());
  double norm = 0.0;
  for (std::size_t k = 0; k < exact.size(); ++k) norm += exact[k] = std::exp(log_weight[k] - top);
  for (double& p : exact) p /= norm;

  MCMC m = sampler_at(std::vector<int>(c.num_nodes, 0));
  ASSERT_EQ(m.quick_single_node_moves(), c.variation_out > 0.0);
  m.beta = 1.0;
  std::mt19937 kinds(7);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  constexpr int kSteps = 400000;
  std::vector<double> visits(partitions.size(), 0.0);
  for (int step = 0; step < kSteps; ++step) {
    if (coin(kinds) < c.merge_split_share) {
      propose(m, c.kernel);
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
                      ExactCase{"mixed_five_nodes_applied_moves", 5, kFiveNodes, 0.3, 0.0},
                      ExactCase{"two_hop_nodes_five_nodes", 5, kFiveNodes, 0.6, 0.6,
                                Kernel::two_hop_nodes},
                      ExactCase{"two_hop_nodes_four_nodes", 4, kFourNodes, 0.6, 0.6,
                                Kernel::two_hop_nodes},
                      ExactCase{"two_hop_nodes_applied_moves", 5, kFiveNodes, 0.6, 0.0,
                                Kernel::two_hop_nodes},
                      ExactCase{"neighbour_pairs_five_nodes", 5, kFiveNodes, 0.7, 0.6,
                                Kernel::neighbour_pairs},
                      ExactCase{"neighbour_pairs_four_nodes", 4, kFourNodes, 0.7, 0.6,
                                Kernel::neighbour_pairs},
                      ExactCase{"two_hop_pairs_five_nodes", 5, kFiveNodes, 0.7, 0.6,
                                Kernel::two_hop_pairs},
                      ExactCase{"graph_pairs_no_edges", 3, {}, 0.5, 0.6,
                                Kernel::neighbour_pairs},
                      ExactCase{"mixed_five_nodes_poisson_weights", 5, kFiveNodes, 0.3, 0.6,
                                Kernel::uniform_pairs, "poisson"},
                      ExactCase{"mixed_five_nodes_exponential_weights_applied_moves", 5,
                                kFiveNodes, 0.3, 0.0, Kernel::uniform_pairs, "exponential"},
                      ExactCase{"two_hop_nodes_poisson_weights", 5, kFiveNodes, 0.6, 0.6,
                                Kernel::two_hop_nodes, "poisson"},
                      ExactCase{"neighbour_pairs_exponential_weights", 5, kFiveNodes, 0.7, 0.6,
                                Kernel::neighbour_pairs, "exponential"}),
    [](const auto& info) { return info.param.name; });

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The largest uniform the engine can give.
const double kLastU = std::nextafter(1.0, 0.0);

struct AcceptCase {
  std::string name;
  double u;
  double log_ratio;
  bool accepted;
};

std::ostream& operator<<(std::ostream& out, const AcceptCase& c) { return out << c.name; }

class AcceptLogRatio : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptLogRatio, DecidesAtTheEdgesOfItsInput) {
  const AcceptCase& c = GetParam();
  EXPECT_EQ(sampler::accepts(c.u, c.log_ratio), c.accepted);
}

// Whatever the ratio, exactly one uniform is drawn, so a NaN or a certain
// decision does not shift the draws of the rest of the chain.
TEST_P(AcceptLogRatio, DrawsExactlyOneUniform) {
  const AcceptCase& c = GetParam();
  std::mt19937 engine(17);
  std::mt19937 expected(17);
  const double u = numerics::uniform_random(expected);
  EXPECT_EQ(sampler::accept_log_ratio(c.log_ratio, engine), sampler::accepts(u, c.log_ratio));
  EXPECT_EQ(engine, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, AcceptLogRatio,
    ::testing::Values(AcceptCase{"nan_rejected_even_at_u_zero", 0.0, kNaN, false},
                      AcceptCase{"negative_nan_rejected", 0.0, -kNaN, false},
                      AcceptCase{"plus_inf_accepted_at_the_last_u", kLastU, kInf, true},
                      AcceptCase{"minus_inf_rejected_at_u_zero", 0.0, -kInf, false},
                      AcceptCase{"zero_accepted_at_the_last_u", kLastU, 0.0, true},
                      AcceptCase{"positive_accepted_at_the_last_u", kLastU, 1e-300, true},
                      AcceptCase{"overflowing_ratio_accepted", kLastU, 1e308, true},
                      AcceptCase{"underflowing_ratio_rejected_at_u_zero", 0.0, -800.0, false},
                      AcceptCase{"tiny_ratio_accepted_at_u_zero", 0.0, -700.0, true},
                      AcceptCase{"half_accepted_below", 0.4999, std::log(0.5), true},
                      AcceptCase{"half_rejected_above", 0.5001, std::log(0.5), false}),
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

TEST_F(MergeSplitSweep, RunsEveryKindAndAdvancesTheirTimers) {
  MCMC m = make_sampler(graph, std::vector<int>(40, 0));
  // 40 sweeps: the merge-split budget is shared with the pairs drawn through
  // the graph.
  for (int k = 0; k < 40; ++k) m.merge_split_sweep(1.0);  // ends with the audit
  expect_consistent(m);
  EXPECT_EQ(m.move_weights.size(), 6u);
  // The merge-split budget is shared among the three ways of drawing the pair.
  const double budget = sampler::merge_split_weight(40);
  EXPECT_DOUBLE_EQ(m.move_weights.at("merge_split_move"),
                   (1.0 - 2.0 * sampler::kGraphPairShare) * budget);
  EXPECT_DOUBLE_EQ(m.move_weights.at("neighbour_merge_split_move"),
                   sampler::kGraphPairShare * budget);
  EXPECT_DOUBLE_EQ(m.move_weights.at("two_hop_merge_split_move"),
                   sampler::kGraphPairShare * budget);
  EXPECT_DOUBLE_EQ(m.move_weights.at("two_hop_node_move"), sampler::kTwoHopMoveShare * 40);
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

// A chain's whole course: after every sweep, its partition, group count, the
// bits of its five parameters and H_A_b, folded by FNV-1a. Every draw and
// every acceptance leaves its mark, so a refactoring that reorders a draw or
// flips one decision changes the fold.
std::uint64_t chain_fold(MCMC& m, int sweeps, double beta) {
  std::uint64_t fold = 1469598103934665603ULL;
  const auto mix = [&](std::uint64_t word) {
    for (int byte = 0; byte < 8; ++byte) {
      fold ^= (word >> (8 * byte)) & 0xffU;
      fold *= 1099511628211ULL;
    }
  };
  const auto bits = [](double value) {
    std::uint64_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
  };
  for (int k = 0; k < sweeps; ++k) {
    m.merge_split_sweep(beta);
    for (int label : m.partition) mix(static_cast<std::uint64_t>(label));
    mix(static_cast<std::uint64_t>(m.num_groups));
    for (double value : {m.variation_in, m.variation_out, m.degree_correction, m.density_in,
                         m.density_out}) {
      mix(bits(value));
    }
    // H_A_b to a millionth of a nat: the audit's recount may sum in another
    // order (within its tolerance) without changing the chain.
    mix(static_cast<std::uint64_t>(std::llround(m.H_A_b * 1e6)));
  }
  return fold;
}

struct PinnedChain {
  std::string name;
  int seed;
  // 0 takes node moves onto the path that applies and undoes them.
  double variation_out;
  bool num_groups_fixed;
  bool assortative;
  bool from_one_group;
  double beta;
  std::uint64_t fold;
};

std::ostream& operator<<(std::ostream& out, const PinnedChain& c) { return out << c.name; }

class MergeSplitChain : public ::testing::TestWithParam<PinnedChain> {};

// The folds were taken from this sampler at these seeds; any change to the
// merge-split method's draws or decisions must show here as a new fold.
TEST_P(MergeSplitChain, SameSeedGivesThePinnedChain) {
  const PinnedChain& c = GetParam();
  Settings s;
  s.seed = c.seed;
  s.variation_out = c.variation_out;
  s.num_groups_fixed = c.num_groups_fixed;
  s.assortative = c.assortative;
  const Adjacency graph = planted_graph(60, 4, 0.4, 0.05, {1.0, 2.0, 3.0}, 11);
  MCMC m = make_sampler(
      graph, c.from_one_group ? std::vector<int>(60, 0) : random_partition(60, 8, 4), s);
  const std::uint64_t fold = chain_fold(m, 40, c.beta);
  EXPECT_EQ(fold, c.fold) << "fold 0x" << std::hex << fold;
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, MergeSplitChain,
    ::testing::Values(
        PinnedChain{"from_one_group", 3, 0.5, false, true, true, 1.0, 0xbe78bd7b75635529ULL},
        PinnedChain{"hot", 5, 0.5, false, true, false, 0.5, 0xc75e719ef1a1eb94ULL},
        PinnedChain{"applied_moves", 7, 0.0, false, true, false, 1.0, 0x48ff4ddc13590645ULL},
        PinnedChain{"fixed_group_count", 9, 0.5, true, true, false, 1.0, 0xca51e1c79d91e6deULL},
        PinnedChain{"not_assortative_cold", 13, 0.5, false, false, false, 20.0,
                    0xdbb392d351e1d42bULL}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velt::test
