// The minimal description length of a given partition, and a merge-split fit
// end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fitting/annealing.hpp"
#include "fitting/fit_backend.hpp"
#include "fitting/inference_method.hpp"
#include "fitting/partition_score.hpp"
#include "numerics/random_sources.hpp"
#include "sampler/mcmc.hpp"

namespace velt::fitting {
namespace {

// Four planted groups of ten nodes, unit weights.
std::vector<Edge> planted_edges(int groups, int size, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  std::vector<Edge> edges;
  const int n = groups * size;
  for (int u = 0; u < n; ++u) {
    for (int v = u + 1; v < n; ++v) {
      // Integer division gives the planted group of a node, so with size 10 nodes 0 to 9 share
      // group 0. Pairs have u < v, which leaves out self-loops and repeated edges.
      if (coin(engine) < (u / size == v / size ? 0.6 : 0.04)) edges.emplace_back(u, v, 1.0);
    }
  }
  return edges;
}

// Uses the same layout as planted_edges: label g covers the nodes with u / size == g, so (2, 6)
// gives six zeros and then six ones.
std::vector<int> planted_labels(int groups, int size) {
  std::vector<int> labels;
  for (int g = 0; g < groups; ++g) labels.insert(labels.end(), size, g);
  return labels;
}

// H_A_b of a sampler built on the partition at the given parameters.
double score_at(const std::vector<Edge>& edges, int n, const std::vector<int>& labels,
                const PartitionScore& p, bool assortative) {
  sampler::Adjacency neighbors = build_adjacency(n, edges);
  int groups = 0;
  // The group count is the highest label plus one, so the labels passed in must already run from 0
  // without gaps.
  for (int l : labels) groups = std::max(groups, l + 1);
  sampler::MCMC m(neighbors, labels, groups, false, assortative, p.variation_in, false,
                  p.variation_out, false, p.degree_correction, false, 0, p.density_in,
                  p.density_out);
  // The score is read straight after construction, before any sweep, so it belongs to exactly the
  // labels and parameters given.
  return m.H_A_b;
}

// The two fields must agree: model picks what score_partition fits, while assortative decides how
// score_at builds the sampler that checks it.
struct ScoreCase {
  const char* model;
  bool assortative;
};

class PartitionScoreModels : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(PartitionScoreModels, IsTheSamplersScoreAtAMinimumOverTheFreeParameters) {
  const auto edges = planted_edges(4, 10, 1);
  const auto labels = planted_labels(4, 10);
  const PartitionScore best = score_partition(40, edges, labels, GetParam().model, true);
  const bool assortative = GetParam().assortative;
  // Compares two routes to one number: the length reported by the fit, and that of a fresh sampler
  // built from the fitted parameters.
  EXPECT_NEAR(best.description_length, score_at(edges, 40, labels, best, assortative), 1e-9);
  EXPECT_EQ(best.num_groups, 4);

  // No nudge of a parameter the model leaves free scores lower.
  const auto nudged = [&](auto change) {
    PartitionScore p = best;
    change(p);
    // Without assortativity there is a single density. Copying it after the change keeps the pair
    // equal, and it also overwrites a nudge made to density_out alone.
    if (!assortative) p.density_out = p.density_in;
    return score_at(edges, 40, labels, p, assortative);
  };
  for (double factor : {0.97, 1.03}) {
    // The slack of 1e-6 allows for a minimiser that stops slightly beside the true minimum.
    EXPECT_GE(nudged([&](PartitionScore& p) { p.density_in *= factor; }),
              best.description_length - 1e-6);
    EXPECT_GE(nudged([&](PartitionScore& p) { p.density_out *= factor; }),
              best.description_length - 1e-6);
  }
  if (std::string(GetParam().model) == "velt") {
    for (double step : {-0.02, 0.02}) {
      // The clamp keeps the variation in [0, 1], outside which the conversion to a concentration
      // ends the process. At a bound the nudge may change nothing, and the comparison still holds.
      EXPECT_GE(nudged([&](PartitionScore& p) { p.variation_in = std::clamp(p.variation_in + step, 0.0, 1.0); }),
                best.description_length - 1e-6);
      EXPECT_GE(nudged([&](PartitionScore& p) { p.variation_out = std::clamp(p.variation_out + step, 0.0, 1.0); }),
                best.description_length - 1e-6);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, PartitionScoreModels,
                         ::testing::Values(ScoreCase{"velt", true},
                                           ScoreCase{"simple_velt", true},
                                           ScoreCase{"traditional_DCSBM", false}),
                         [](const auto& info) { return std::string(info.param.model); });

TEST(PartitionScore, AnyLabelsScoreAsTheirGroups) {
  const auto edges = planted_edges(2, 6, 4);
  // Labels 5 and -1 split the nodes as 0 and 1 do, so negative values and gaps must not affect the
  // score.
  const double a = score_partition(12, edges, {5, 5, 5, 5, 5, 5, -1, -1, -1, -1, -1, -1},
                                   "simple_velt", true).description_length;
  const double b = score_partition(12, edges, planted_labels(2, 6), "simple_velt", true)
                       .description_length;
  EXPECT_DOUBLE_EQ(a, b);
}

TEST(PartitionScore, BadInputIsRefused) {
  const std::vector<Edge> edges = {{0, 1, 1.0}};
  // In order, the bad inputs are one label for two nodes, a graph without nodes, an edge to node 2
  // when only 0 and 1 exist, and an unknown model name.
  EXPECT_THROW(score_partition(2, edges, {0}, "velt", true), std::invalid_argument);
  EXPECT_THROW(score_partition(0, {}, {}, "velt", true), std::invalid_argument);
  EXPECT_THROW(score_partition(2, {{0, 2, 1.0}}, {0, 0}, "velt", true), std::invalid_argument);
  EXPECT_THROW(score_partition(2, edges, {0, 0}, "no_such_model", true), std::invalid_argument);
}

TEST(InferenceMethodNames, AcceptBothSpellingsAndRefuseOthers) {
  EXPECT_EQ(resolve_method("single-node"), InferenceMethod::single_node);
  EXPECT_EQ(resolve_method("Merge_Split"), InferenceMethod::merge_split);
  try {
    resolve_method("gibbs");
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "unknown method 'gibbs'. Accepted: single-node, merge-split");
  }
}

TEST(Annealing, CopiesAreTakenAtEvenlySpreadSamplesEndingWithTheLast) {
  // One copy per chain (kAnnealStarts), at the last sample.
  const auto points = [](int samples) {
    std::vector<int> ks;
    for (int k = 0; k < samples; ++k) {
      // With one copy per chain the only point is samples - 1, for example 9 out of 10 samples and
      // 0 when there is a single one.
      if (is_anneal_point(k, samples)) ks.push_back(k);
    }
    return ks;
  };
  EXPECT_EQ(points(10), (std::vector<int>{9}));
  EXPECT_EQ(points(3), (std::vector<int>{2}));
  EXPECT_EQ(points(2), (std::vector<int>{1}));
  EXPECT_EQ(points(1), (std::vector<int>{0}));
}

TEST(MergeSplitFit, FindsPlantedGroupsAndOffersTheAnnealedState) {
  const auto edges = planted_edges(4, 10, 2);
  const auto result = fit_backend(40, edges, "simple_velt", true, 5, 30, 2, 4, 1, 3, false, {},
                                  false, false, "merge-split");
  EXPECT_EQ(result.samples.size(), 8u);
  // The minimiser's end state and an annealed copy per chain, in chain order.
  ASSERT_EQ(result.mdl_candidates.size(), 4u);
  // Two candidates from each of two chains give the chain ids 0, 0, 1, 1, so entries 1 and 2 sit
  // on either side of the change of chain.
  EXPECT_EQ(result.mdl_candidates[1].chain_id, 0);
  EXPECT_EQ(result.mdl_candidates[2].chain_id, 1);
  const std::vector<int> found = result.mdl_partition();
  // The same groups as planted, whatever the labels.
  for (int u = 0; u < 40; ++u) {
    // Comparing pairs makes the check independent of label values: two nodes must share a found
    // label exactly when u / 10 equals v / 10.
    for (int v = 0; v < 40; ++v) ASSERT_EQ(found[u] == found[v], u / 10 == v / 10);
  }
  const double best = score_partition(40, edges, found, "simple_velt", true).description_length;
  // Scoring again minimises over the free parameters for this partition, so it cannot end above
  // the length the fit reported, apart from rounding.
  EXPECT_LE(best, result.mdl_value() + 1e-9);
}

}  // namespace
}  // namespace velt::fitting
