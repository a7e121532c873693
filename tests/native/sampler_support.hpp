// Shared helpers of the sampler tests: small graphs, sampler construction with
// readable defaults, and an independent recomputation to compare a sampler with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "numerics/random_sources.hpp"
#include "sampler/mcmc.hpp"
#include "sampler_builders.hpp"

namespace velt::test {

using sampler::Adjacency;
using sampler::MCMC;

using testing_support::adjacency;
using Edges = std::vector<std::tuple<int, int, double>>;

// What a test may vary besides the graph and the partition. Both variations and the degree
// correction start at 0.5 here, against 1.0 in SamplerArgs.
struct Settings {
  bool num_groups_fixed = false;
  bool assortative = true;
  double variation_in = 0.5;
  bool variation_in_fixed = false;
  double variation_out = 0.5;
  bool variation_out_fixed = false;
  double degree_correction = 0.5;
  bool degree_correction_fixed = false;
  int seed = 1;
  // Left at -1, the density is computed from the graph: one edge inside a single group of two
  // nodes gives 0.5.
  double density_in = -1.0;
  double density_out = -1.0;
};

// A sampler over the topology of `edges` (each pair once) that reads their
// weights as covariates under `kernel`.
inline MCMC make_weighted_sampler(int num_nodes, const Edges& edges, const std::string& kernel,
                                  std::vector<int> partition, const Settings& s);

// Takes the group count from the largest label plus one, so {0, 0, 2} asks for 3 groups even
// though label 1 is unused, and an empty partition asks for 0.
inline MCMC make_sampler(Adjacency neighbors, std::vector<int> partition, const Settings& s = {}) {
  const int num_groups =
      partition.empty() ? 0 : *std::max_element(partition.begin(), partition.end()) + 1;
  // The values fill SamplerArgs by position, so their order must follow its fields. Neighbouring
  // fields share types, and two swapped doubles would still compile.
  return testing_support::build({std::move(neighbors), std::move(partition), num_groups,
                                 s.num_groups_fixed, s.assortative, s.variation_in,
                                 s.variation_in_fixed, s.variation_out, s.variation_out_fixed,
                                 s.degree_correction, s.degree_correction_fixed, s.seed,
                                 s.density_in, s.density_out});
}

inline MCMC make_weighted_sampler(int num_nodes, const Edges& edges, const std::string& kernel,
                                  std::vector<int> partition, const Settings& s) {
  const numerics::WeightKernel k = numerics::weight_kernel_named(kernel);
  const sampler::WeightedEdges split =
      sampler::split_weighted_edges(graph::EdgeList(edges), num_nodes, k, 0);
  // The adjacency is built from the folded pairs, not from `edges`: build_weight_model looks up
  // each adjacency entry among those pairs, and the topology must carry weight 1 whatever the
  // covariate is.
  Edges topology;
  for (std::size_t e = 0; e < split.topology.size(); ++e) {
    topology.emplace_back(static_cast<int>(split.topology.source(e)),
                          static_cast<int>(split.topology.target(e)), 1.0);
  }
  MCMC m = make_sampler(adjacency(num_nodes, topology), std::move(partition), s);
  // The model is built over the sampler's own flat adjacency, because entry_values is read with
  // the same entry index as adjacency.targets.
  m.use_weight_model(sampler::build_weight_model(m.adjacency, split, k, 0));
  return m;
}

// Planted partition: `groups` equal blocks, edges inside with p_in and between
// with p_out, each weight drawn from `weights`.
inline Adjacency planted_graph(int num_nodes, int groups, double p_in, double p_out,
                               const std::vector<double>& weights, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  // `weights` needs at least one value, since size() - 1 wraps around for an empty vector.
  std::uniform_int_distribution<std::size_t> pick(0, weights.size() - 1);
  Edges edges;
  for (int u = 0; u < num_nodes; ++u) {
    for (int v = u + 1; v < num_nodes; ++v) {
      // The block of a node is its index modulo `groups`: with 3 groups, nodes 0, 3 and 6 belong
      // together. Block sizes differ by one when num_nodes is not a multiple of `groups`.
      const double p = (u % groups == v % groups) ? p_in : p_out;
      // A weight is drawn only for a kept edge, so changing a probability can shift the later
      // draws too, even under the same seed.
      if (coin(engine) < p) edges.emplace_back(u, v, weights[pick(engine)]);
    }
  }
  return adjacency(num_nodes, edges);
}

// Needs groups of at least 1, and num_nodes of at least `groups` for each label to appear. The
// same seed gives the same labels.
inline std::vector<int> random_partition(int num_nodes, int groups, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::vector<int> partition(num_nodes);
  // The first `groups` nodes open one group each, so no label is left unused.
  for (int i = 0; i < num_nodes; ++i) {
    partition[i] = i < groups ? i : static_cast<int>(engine() % groups);
  }
  return partition;
}

// The tolerance is absolute up to magnitude 1 and relative above it: 1e-9 for an expected 0.5,
// 2e-6 for 2000. A NaN on either side fails, as its comparisons are false.
inline ::testing::AssertionResult near_value(double expected, double actual, const char* name) {
  const double tolerance = 1e-9 * std::max(1.0, std::fabs(expected));
  if (std::fabs(expected - actual) <= tolerance || (std::isinf(expected) && expected == actual)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << name << ": incremental " << actual << " vs recomputed " << expected;
}

// Compares the sampler's bookkeeping and terms with a sampler built from scratch on
// its current partition and parameters. The fresh sampler has its own engine, so
// a test may call this between proposals without changing the chain's draws.
inline void expect_consistent(const MCMC& s) {
  // The constructor recomputes counts and terms from the partition alone. The current densities
  // are handed over instead of -1, so that both samplers score under the same parameters.
  MCMC fresh(s.neighbors, s.partition, s.num_groups, s.num_groups_fixed, s.assortative,
             s.variation_in, s.variation_in_fixed, s.variation_out, s.variation_out_fixed,
             s.degree_correction, s.degree_correction_fixed, 0, s.density_in, s.density_out);
  // use_weight_model resets H_W and runs the initialising audit, so the fresh value owes nothing
  // to the increments gathered in `s`.
  if (s.weight_model) fresh.use_weight_model(s.weight_model);
  EXPECT_TRUE(near_value(fresh.H_W, s.H_W, "H_W"));

  // A fatal assertion, like the two size checks below, because the loop indexes both samplers by
  // group and would read out of range on a mismatch.
  ASSERT_EQ(s.num_groups, fresh.num_groups);
  EXPECT_EQ(s.node_counts, fresh.node_counts);
  EXPECT_EQ(s.edge_counts, fresh.edge_counts);
  EXPECT_EQ(s.edge_counts_sum, fresh.edge_counts_sum);
  EXPECT_EQ(s.node_counts_norm_2, fresh.node_counts_norm_2);
  EXPECT_EQ(s.density_out, fresh.density_out);
  ASSERT_EQ(s.group_members.size(), static_cast<std::size_t>(s.num_groups));
  ASSERT_EQ(s.member_positions.size(), static_cast<std::size_t>(s.num_nodes));
  for (int r = 0; r < s.num_groups; ++r) {
    EXPECT_GE(s.node_counts[r], 1) << "group " << r << " is empty";
    // Compared as sets because moves may leave a list in any order; what must hold is that each
    // node's stored position points back at its own slot.
    const std::set<int> stored(s.group_members[r].begin(), s.group_members[r].end());
    const std::set<int> actual(fresh.group_members[r].begin(), fresh.group_members[r].end());
    EXPECT_EQ(stored, actual) << "members of group " << r;
    for (std::size_t p = 0; p < s.group_members[r].size(); ++p) {
      EXPECT_EQ(s.member_positions[s.group_members[r][p]], static_cast<int>(p));
    }
  }
  // The terms get a tolerance where the counts above did not: a sum of many increments rounds
  // differently from one evaluation.
  EXPECT_TRUE(near_value(fresh.H_b, s.H_b, "H_b"));
  EXPECT_TRUE(near_value(fresh.H_k, s.H_k, "H_k"));
  EXPECT_TRUE(near_value(fresh.H_M, s.H_M, "H_M"));
  EXPECT_TRUE(near_value(fresh.H_A_G_k_M_b, s.H_A_G_k_M_b, "H_A_G_k_M_b"));
  EXPECT_TRUE(near_value(fresh.H_A_G_b, s.H_A_G_b, "H_A_G_b"));
  EXPECT_TRUE(near_value(fresh.H_A_b, s.H_A_b, "H_A_b"));
  // The histograms that node moves keep for the parameter moves.
  EXPECT_TRUE(near_value(fresh.H_M,
                         sampler::evaluate_H_M(s.statistics, s.density_in, s.density_out,
                                               s.concentration_in, s.concentration_out)
                             .value,
                         "H_M from kept statistics"));
  EXPECT_TRUE(near_value(
      fresh.H_k, sampler::evaluate_H_k(s.statistics, s.degree_correction_concentration).value,
      "H_k from kept statistics"));
}

// Lines written to standard output by `action`.
template <typename Action>
std::vector<std::string> captured_lines(Action action) {
  ::testing::internal::CaptureStdout();
  action();
  const std::string text = ::testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  std::size_t begin = 0;
  // A final newline adds no empty line, but an empty line inside the text is kept, as is a last
  // line without a newline: "a\n\nb" gives "a", "" and "b".
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

}  // namespace velt::test
