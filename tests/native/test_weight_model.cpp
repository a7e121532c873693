// Edge weights as covariates: each kernel's term against the chain rule of its
// predictive distributions, every move's change of H_W against a recount, and
// the checks on weights a kernel cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fitting/partition_score.hpp"
#include "fitting/point_estimate.hpp"
#include "numerics/weight_kernels.hpp"
#include "sampler/descent_moves.hpp"
#include "sampler/full_move.hpp"
#include "sampler_support.hpp"

namespace velt::test {
namespace {

using numerics::KernelPrior;
using numerics::PairWeight;
using numerics::WeightKernel;

// Works on ln Gamma rather than Gamma itself, so large arguments do not overflow. Both arguments
// must be positive, which holds in chain_rule because a and b start at 1 and grow by non-negative
// amounts.
double log_beta(double a, double b) { return std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b); }

// -ln P(x_1 .. x_m) as the sum of -ln p(x_k | x_1 .. x_k-1), each from the
// kernel's conjugate update: an independent route to the pair's marginal.
double chain_rule(const KernelPrior& p, const std::vector<double>& weights) {
  // The running posterior: it starts at the prior and takes in one weight per pass. Each kernel
  // reads and updates just its own parameters. The geometric and binomial cases start from a = b =
  // 1, the uniform Beta.
  double alpha = p.alpha0;
  double beta = p.beta0;
  double mu = p.mu0;
  double kappa = p.kappa0;
  double a = 1.0;
  double b = 1.0;
  double total = 0.0;
  for (double x : weights) {
    switch (p.kernel) {
      case WeightKernel::exponential:  // Lomax predictive
        // The density is alpha * beta^alpha / (beta + x)^(alpha + 1); with alpha 2, beta 3 and x 0
        // it is 18 / 27 = 2/3. Scoring has to come before the two updates below, or x would be
        // conditioned on itself.
        total -= std::log(alpha) + alpha * std::log(beta) - (alpha + 1.0) * std::log(beta + x);
        alpha += 1.0;
        beta += x;
        break;
      case WeightKernel::poisson:  // negative binomial predictive
        total -= std::lgamma(alpha + x) - std::lgamma(alpha) - std::lgamma(x + 1.0) +
                 alpha * std::log(beta / (beta + 1.0)) - x * std::log(beta + 1.0);
        alpha += x;
        beta += 1.0;
        break;
      case WeightKernel::geometric:
        // The ratio B(a + 1, b + x) / B(a, b), where x counts the failures before a success, so 0
        // is a valid weight. A first weight of 0 gives B(2, 1) / B(1, 1) = 1/2.
        total -= log_beta(a + 1.0, b + x) - log_beta(a, b);
        a += 1.0;
        b += x;
        break;
      case WeightKernel::binomial: {
        const double n = p.trials;
        // Needs 0 <= x <= n, since n - x goes into lgamma. From the uniform start every count is
        // equally likely: with n = 7 the first weight has probability 1/8, whatever it is.
        total -= std::lgamma(n + 1) - std::lgamma(x + 1) - std::lgamma(n - x + 1) +
                 log_beta(a + x, b + n - x) - log_beta(a, b);
        a += x;
        b += n - x;
        break;
      }
      case WeightKernel::normal:
      case WeightKernel::lognormal: {  // Student-t predictive
        // The lognormal is the normal model on ln x, so x must be positive and both kernels share
        // the updates below.
        const double y = p.kernel == WeightKernel::lognormal ? std::log(x) : x;
        const double nu = 2.0 * alpha;
        const double scale2 = beta * (kappa + 1.0) / (alpha * kappa);
        const double z = (y - mu) * (y - mu) / scale2;
        total -= std::lgamma((nu + 1.0) / 2.0) - std::lgamma(nu / 2.0) -
                 0.5 * std::log(nu * M_PI * scale2) - (nu + 1.0) / 2.0 * std::log1p(z / nu);
        // The Student-t is a density of y = ln x; the density of x is that divided by x, which
        // adds ln x to the negative log.
        if (p.kernel == WeightKernel::lognormal) total += std::log(x);  // density of x
        // beta goes first because it needs the old mu and kappa. With mu 0, kappa 1 and y 2 it
        // grows by 1 * 4 / 4 = 1, and then mu becomes 1 and kappa 2. Moving mu first would shrink
        // the increment to 1/4.
        beta += kappa * (y - mu) * (y - mu) / (2.0 * (kappa + 1.0));
        mu = (kappa * mu + y) / (kappa + 1.0);
        kappa += 1.0;
        alpha += 0.5;
        break;
      }
    }
  }
  return total;
}

struct KernelCase {
  std::string kernel;
  std::vector<double> data;  // the whole graph's weights, which set the prior
  // Each inner list is the weights of one pair, scored on its own from the same prior.
  std::vector<std::vector<double>> pairs;
};

// Lets gtest print the kernel's name for a failing case.
std::ostream& operator<<(std::ostream& out, const KernelCase& c) { return out << c.kernel; }

class KernelTerm : public ::testing::TestWithParam<KernelCase> {};

// The kernel splits a pair's marginal in two: a term from the sums m, X and Q, and a term for each
// edge. Only their total is comparable with the chain rule, so both are added before the check.
TEST_P(KernelTerm, EqualsTheChainRuleOfItsPredictives) {
  const KernelCase& c = GetParam();
  const WeightKernel kernel = numerics::weight_kernel_named(c.kernel);
  const KernelPrior prior = numerics::kernel_prior(kernel, c.data);
  for (const std::vector<double>& weights : c.pairs) {
    PairWeight pair;
    double edge_part = 0.0;
    for (double x : weights) {
      // The sums run over kernel_value's result, while edge_weight_term is given the raw weight.
      const double y = numerics::kernel_value(kernel, x);
      pair.m += 1;
      pair.X += y;
      pair.Q += y * y;
      edge_part += numerics::edge_weight_term(prior, x);
    }
    const double expected = chain_rule(prior, weights);
    // The tolerance is absolute for expected values below 1 in size and relative above that.
    EXPECT_NEAR(numerics::pair_weight_term(prior, pair) + edge_part, expected,
                1e-9 * std::max(1.0, std::fabs(expected)))
        << weights.size() << " weights";
  }
}

// The counts include 0 and repeats. The reals are all positive, so the lognormal can share them
// with the exponential; the negative values go to the normal alone.
const std::vector<double> kCounts = {1, 2, 3, 0, 7, 2, 2};
const std::vector<double> kReals = {0.5, 1.25, 3.0, 0.1, 2.0};
const std::vector<double> kSigned = {-1.5, 0.25, 2.0, -0.5, 1.0};

// Each kernel gets a single weight, which tests the first predictive alone, then longer lists that
// depend on the updates. Zero appears in the exponential and count cases but not in the lognormal,
// which takes logs. The binomial pairs stay within 7, the largest count in its data.
INSTANTIATE_TEST_SUITE_P(
    Kernels, KernelTerm,
    ::testing::Values(KernelCase{"exponential", kReals, {{0.5}, {0.5, 3.0}, {0.0, 0.1, 2.0, 1.25}}},
                      KernelCase{"lognormal", kReals, {{0.5}, {0.5, 3.0}, {0.1, 2.0, 1.25, 1.25}}},
                      KernelCase{"normal", kSigned, {{-1.5}, {1.0, 1.0}, {-0.5, 0.25, 2.0, 3.5}}},
                      KernelCase{"geometric", kCounts, {{0}, {1, 2}, {3, 0, 7, 2}}},
                      KernelCase{"poisson", kCounts, {{0}, {1, 2}, {3, 0, 7, 2}}},
                      KernelCase{"binomial", kCounts, {{0}, {1, 7}, {3, 0, 7, 2}}}),
    [](const auto& info) { return info.param.kernel; });

TEST(KernelSupport, RefusesWhatTheKernelCannotHoldNamingEdgeAndKernel) {
  // Returns the message of the std::invalid_argument thrown; an exception of another type escapes
  // and fails the test. The weight under test sits on the second edge, so a message naming (1, 2)
  // shows that the right edge was picked out.
  const auto refused = [](const std::string& kernel, double w) {
    try {
      sampler::split_weighted_edges(graph::EdgeList({{0, 1, 1.0}, {1, 2, w}}), 3,
                                    numerics::weight_kernel_named(kernel), 0);
    } catch (const std::invalid_argument& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_EQ(refused("exponential", -1.0),
            "edge (1, 2) has weight -1, but the exponential weight model needs a non-negative "
            "number");
  EXPECT_EQ(refused("geometric", 0.5),
            "edge (1, 2) has weight 0.5, but the geometric weight model needs a whole "
            "non-negative number");
  EXPECT_NE(refused("normal", std::nan("")).find("needs a finite number"), std::string::npos);
  EXPECT_NE(refused("poisson", INFINITY).find("needs a finite number"), std::string::npos);
  EXPECT_NE(refused("lognormal", 0.0).find("needs a positive number"), std::string::npos);
  EXPECT_EQ(refused("normal", -3.0), "");
  // Sums of weights and squares stay finite; a binomial's trials fit an int.
  EXPECT_NE(refused("exponential", 1e150).find("magnitude at most 1e100"), std::string::npos);
  // 1e12 is whole and non-negative, so only the upper bound, the largest 32-bit int, can refuse
  // it.
  EXPECT_NE(refused("binomial", 1e12).find("from 0 to 2147483647"), std::string::npos);
  // An unknown name is refused at the lookup, before there are edges to check.
  EXPECT_THROW(numerics::weight_kernel_named("gamma"), std::invalid_argument);
}

TEST(SplitWeightedEdges, MergesRepeatedPairsInEitherDirection) {
  const sampler::WeightedEdges split = sampler::split_weighted_edges(
      graph::EdgeList({{2, 0, 1.5}, {0, 2, 2.0}, {1, 1, 4.0}}), 3,
      WeightKernel::exponential, 0);
  // An assertion, because the lines below index into the result. Edges (2, 0) and (0, 2) become
  // one entry with the smaller node first and weight 1.5 + 2.0 = 3.5; the self-loop (1, 1) keeps
  // its 4.0.
  ASSERT_EQ(split.topology.size(), 2u);
  EXPECT_EQ(split.topology.source(0), 0);
  EXPECT_EQ(split.topology.target(0), 2);
  // The topology counts a merged pair as one edge of weight 1; the summed weight is held apart in
  // split.weights, at the same index.
  EXPECT_EQ(split.topology.weight(0), 1.0);
  EXPECT_EQ(split.weights, (std::vector<double>{3.5, 4.0}));
}

// Sets and erasures (which shift later entries back along their probe runs)
// keep the table equal to a plain map, through growth and wrap-around.
TEST(PairWeightTable, AgreesWithAMapThroughSetsAndErasures) {
  // Few ids keep the table small, so probe runs often wrap past its end.
  for (const int ids : {5, 7, 40}) {
    sampler::PairWeights table;
    std::map<std::uint64_t, std::int64_t> reference;
    std::mt19937 engine(3);
    for (int step = 0; step < 20000; ++step) {
      const int a = static_cast<int>(engine() % ids);
      const int b = static_cast<int>(engine() % ids);
      const std::uint64_t key = sampler::PairWeights::key(a, b);
      const auto m = static_cast<std::int64_t>(engine() % 4);  // 0 erases
      // X and the term are derived from m, so an entry whose term got separated from its
      // statistics while being shifted shows up in the comparison below.
      table.set(key, {m, 0.5 * static_cast<double>(m), 0.0}, -static_cast<double>(m));
      if (m > 0) {
        reference[key] = m;
      } else {
        reference.erase(key);
      }
      ASSERT_EQ(table.size(), reference.size());
      // With 40 ids the full comparison runs only on multiples of 997, 21 times in 20000 steps;
      // the size is still checked on every step.
      if (ids > 7 && step % 997 != 0) continue;
      for (int x = 0; x < ids; ++x) {
        for (int y = x; y < ids; ++y) {
          const std::uint64_t k = sampler::PairWeights::key(x, y);
          const auto found = reference.find(k);
          // An erased or never set key must read as zero from get and term. The expected term is
          // then -0.0, which compares equal to 0.0.
          const std::int64_t expected = found == reference.end() ? 0 : found->second;
          ASSERT_EQ(table.get(k).m, expected) << x << "," << y << " at step " << step;
          ASSERT_EQ(table.term(k), -static_cast<double>(expected));
        }
      }
    }
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    // Unlike get, find tells an absent key apart by returning null.
    EXPECT_EQ(table.find(sampler::PairWeights::key(1, 2)), nullptr);
  }
}

// A planted graph whose weights follow the groups, with self-loops.
Edges weighted_graph(int n, int groups, std::uint32_t seed, bool whole) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  Edges edges;
  for (int u = 0; u < n; ++u) {
    for (int v = u; v < n; ++v) {
      // Groups are the residues modulo groups, and v starts at u, so self-loops occur and always
      // count as inside. Weights lie in [0, 8) inside and [0, 2) across; rounded down they are 0
      // to 7 and 0 or 1, so zero weights do occur.
      const bool inside = u % groups == v % groups;
      if (coin(engine) < (inside ? 0.4 : 0.1)) {
        const double w = (inside ? 4.0 : 1.0) * coin(engine) * 2.0;
        edges.emplace_back(u, v, whole ? std::floor(w) : w);
      }
    }
  }
  return edges;
}

class WeightedMoves : public ::testing::TestWithParam<std::string> {};

// Every way the partition changes keeps H_W equal to a recount, and a merge's
// predicted change equals the change the merge makes.
TEST_P(WeightedMoves, KeepTheWeightTermEqualToARecount) {
  const std::string kernel = GetParam();
  const bool whole = numerics::discrete_kernel(numerics::weight_kernel_named(kernel));
  const int n = 24;
  const Edges edges = weighted_graph(n, 3, 5, whole || kernel == "lognormal");
  Edges usable;
  for (const auto& e : edges) {
    // The lognormal cannot hold 0. Its weights were rounded down above, so after this filter the
    // smallest one left is 1.
    if (kernel != "lognormal" || std::get<2>(e) > 0) usable.push_back(e);
  }
  MCMC m = make_weighted_sampler(n, usable, kernel, random_partition(n, 5, 3), {});
  // Without a weight model the checks below would say nothing about weights.
  ASSERT_TRUE(m.weight_model);
  expect_consistent(m);

  std::mt19937 engine(11);
  for (int step = 0; step < 300; ++step) {
    const int node = static_cast<int>(engine() % n);
    // The range includes num_groups itself, which stands for opening a new group.
    const int target = static_cast<int>(engine() % (m.num_groups + 1));
    // A lone node opens no new group: the moves never propose that.
    if (m.node_counts[m.partition[node]] == 1 && target == m.num_groups) continue;
    // Alternates two routes to the same kind of change: flip_nodes on every third step, and
    // otherwise a move scored first and then applied from its recorded changes. The scored route
    // is skipped when the node already sits in the target.
    if (step % 3 == 0) {
      m.flip_nodes({node}, target);
    } else if (target != m.partition[node]) {
      // The score has to be taken before the move is applied, since it describes the change from
      // the current state.
      const sampler::FullMove move = sampler::score_full_move(m, node, target);
      const double before = m.H_A_b;
      m.apply_scored_single_node_move(node, target, move.changes);
      EXPECT_NEAR(m.H_A_b - before, move.H_A_b(), 1e-8);
    }
    if (step % 50 == 49) expect_consistent(m);
  }
  // Merges the last group into the first until one is left, so the prediction is tested on ever
  // larger groups. The tolerance scales with the total, because the actual change is a difference
  // of two large numbers.
  while (m.num_groups > 1) {
    const int a = 0;
    const int b = m.num_groups - 1;
    const double predicted = m.merge_change(a, b);
    const double before = m.H_A_b;
    m.flip_nodes(m.group_members[b], a);
    EXPECT_NEAR(m.H_A_b - before, predicted, 1e-8 * std::max(1.0, std::fabs(before)));
    expect_consistent(m);
  }
}

TEST_P(WeightedMoves, MergeSplitSweepsPassTheAudit) {
  const std::string kernel = GetParam();
  const bool whole = numerics::discrete_kernel(numerics::weight_kernel_named(kernel));
  const Edges edges = weighted_graph(30, 3, 8, whole || kernel == "lognormal");
  Edges usable;
  for (const auto& e : edges) {
    if (kernel != "lognormal" || std::get<2>(e) > 0) usable.push_back(e);
  }
  MCMC m = make_weighted_sampler(30, usable, kernel, random_partition(30, 4, 2), {});
  for (int sweep = 0; sweep < 20; ++sweep) m.merge_split_sweep(1.0);  // audits every sweep
  // A recount from outside the sampler, on top of the audits made within the sweeps.
  expect_consistent(m);
}

INSTANTIATE_TEST_SUITE_P(Kernels, WeightedMoves,
                         ::testing::Values("exponential", "normal", "lognormal", "geometric",
                                           "poisson", "binomial"));

// The minimiser ends on a state whose weight term is the partition's own, and
// finds the groups that only the weights carry.
TEST(WeightedMinimiser, FindsGroupsCarriedByTheWeightsAlone) {
  const int n = 60;
  std::mt19937 engine(4);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  std::exponential_distribution<double> unit(1.0);
  std::vector<std::tuple<int, int, double>> edges;
  for (int u = 0; u < n; ++u) {
    for (int v = u + 1; v < n; ++v) {
      // Edges appear with probability 0.3 whatever the groups, so the topology carries no signal.
      // The mean weight is 8 between nodes of equal parity and 1 otherwise.
      if (coin(engine) < 0.3) edges.emplace_back(u, v, unit(engine) * (u % 2 == v % 2 ? 8.0 : 1.0));
    }
  }
  const fitting::PointEstimate estimate =
      fitting::minimise_partition(n, graph::EdgeList(edges), "velt", true, 1, {},
                                  [](const fitting::MinimiserLevel&) {}, "exponential");
  // The same graph without a kernel name: the weight term must then be exactly zero.
  const fitting::PartitionScore counts = fitting::minimise_partition(
      n, graph::EdgeList(edges), "velt", true, 1, {}, [](const fitting::MinimiserLevel&) {})
                                            .state;
  EXPECT_EQ(estimate.state.num_groups, 2);
  // Compares each node with node 0 or 1 of its own parity. Together with the count of two groups
  // this forces the parity split: if 0 and 1 shared a group, there would be only one.
  for (int v = 2; v < n; ++v) {
    EXPECT_EQ(estimate.state.partition[v] == estimate.state.partition[v % 2], true) << v;
  }
  EXPECT_EQ(counts.H_W, 0.0);
  Settings settings;
  // Rebuilds the sampler from the final partition, so its H_W owes nothing to the minimiser's
  // running updates. score_partition below gives a further check on the same value.
  const MCMC fresh = make_weighted_sampler(n, Edges(edges.begin(), edges.end()), "exponential",
                                           estimate.state.partition, settings);
  EXPECT_NEAR(fresh.H_W, estimate.state.H_W, 1e-9 * std::fabs(fresh.H_W));
  const fitting::PartitionScore scored = fitting::score_partition(
      n, graph::EdgeList(edges), estimate.state.partition, "velt", true, "exponential");
  EXPECT_NEAR(scored.H_W, estimate.state.H_W, 1e-9 * std::fabs(fresh.H_W));
}

// On a complete graph the topology favours no merge; a guided round follows the
// weights, which here are extreme (high, or low) only inside the two halves.
class GuidedMergeRound : public ::testing::TestWithParam<sampler::MergeGuide> {};

TEST_P(GuidedMergeRound, JoinsOnlyNodesOfOneGroup) {
  const sampler::MergeGuide guide = GetParam();
  const bool heavy_inside = guide == sampler::MergeGuide::heaviest;
  const int n = 12;
  Edges edges;
  for (int u = 0; u < n; ++u) {
    for (int v = u + 1; v < n; ++v) {
      const bool inside = u % 2 == v % 2;
      // High weights are 5 to 7 and low ones 1 or 1.5, so the ranges never overlap. Under the
      // lightest guide (0, 2) gets 1.0 and (0, 1) gets 6; under the heaviest they get 7 and 1.5.
      const double high = 5.0 + (u + v) % 3;
      const double low = 1.0 + 0.5 * ((u + v) % 2);
      edges.emplace_back(u, v, inside == heavy_inside ? high : low);
    }
  }
  // One group per node at the start, so every join seen at the end was made by merge_round.
  std::vector<int> singletons(n);
  for (int i = 0; i < n; ++i) singletons[i] = i;
  MCMC m = make_weighted_sampler(n, edges, "exponential", singletons, {});
  // A round that merges nothing ends the loop, so a stall shows up as a failed group count below
  // instead of a hang.
  while (m.num_groups > 2 && sampler::merge_round(m, 2, guide) > 0) {
  }
  for (int v = 0; v < n; ++v) {
    for (int u = 0; u < v; ++u) {
      if (m.partition[u] == m.partition[v]) {
        EXPECT_EQ(u % 2, v % 2) << u << " with " << v;
      }
    }
  }
  // The parity check alone would also pass on untouched singletons; reaching two groups shows that
  // the halves were fully joined.
  EXPECT_EQ(m.num_groups, 2);
  expect_consistent(m);
}

INSTANTIATE_TEST_SUITE_P(Guides, GuidedMergeRound,
                         ::testing::Values(sampler::MergeGuide::heaviest,
                                           sampler::MergeGuide::lightest));

}  // namespace
}  // namespace velt::test
