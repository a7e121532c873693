// Small builders shared by the sampler tests: graphs from edge lists and a
// sampler with every constructor argument defaulted as the Python class does.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "sampler/mcmc.hpp"

namespace velt::testing_support {

using sampler::Adjacency;
using sampler::MCMC;

// Every edge in both directions; a self-loop once under its node, twice its weight.
inline Adjacency adjacency(int num_nodes, const std::vector<std::tuple<int, int, double>>& edges) {
  Adjacency neighbors(num_nodes);
  for (const auto& [u, v, w] : edges) {
    if (u == v) {
      neighbors[u][u] += 2 * w;
    } else {
      neighbors[u][v] += w;
      neighbors[v][u] += w;
    }
  }
  return neighbors;
}

struct SamplerArgs {
  Adjacency neighbors;
  std::vector<int> partition;
  int num_groups = 0;
  bool num_groups_fixed = false;
  bool assortative = true;
  double variation_in = 1.0;
  bool variation_in_fixed = false;
  double variation_out = 1.0;
  bool variation_out_fixed = false;
  double degree_correction = 1.0;
  bool degree_correction_fixed = false;
  int seed = 0;
  double density_in = -1.0;
  double density_out = -1.0;
};

inline MCMC build(const SamplerArgs& a) {
  return MCMC(a.neighbors, a.partition, a.num_groups, a.num_groups_fixed, a.assortative,
              a.variation_in, a.variation_in_fixed, a.variation_out, a.variation_out_fixed,
              a.degree_correction, a.degree_correction_fixed, a.seed, a.density_in,
              a.density_out);
}

// A regular expression matching `text` literally (for death-test messages).
inline std::string literal(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

}  // namespace velt::testing_support
