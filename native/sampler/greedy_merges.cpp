// Defines a member of MCMC declared in sampler/mcmc.hpp: the greedy merge pass
// that finishes a search for the minimum description length.
#include <algorithm>
#include <utility>
#include <vector>

#include "sampler/mcmc.hpp"

namespace velt::sampler {

namespace {

// Partners scored per group: the groups it shares the most edge weight with.
// Merging groups with little between them rarely shortens the description, and
// scoring every pair would cost B^2 merges.
constexpr int kPartners = 3;

struct Candidate {
  double delta;
  int first;   // indices into the snapshot of groups
  int second;
};

}  // namespace

void MCMC::merge_groups_greedily() {
  while (num_groups > 1) {
    // Groups are followed by their members: a merge made below exchanges labels,
    // but never changes which nodes are together.
    const std::vector<std::vector<int>> groups = group_members;
    const auto label = [&](int g) { return partition[groups[g].front()]; };
    const int count = static_cast<int>(groups.size());

    // Partners from the adjacency, before any merge is scored (labels are still
    // the snapshot's indices): O(edges), whatever holds the block counts.
    std::vector<std::vector<int>> partners(groups.size());
    std::vector<double> weight_to(groups.size(), 0.0);
    std::vector<int> seen;
    for (int x = 0; x < count; ++x) {
      for (int v : groups[x]) {
        for (std::size_t e = adjacency.begin(v); e < adjacency.end(v); ++e) {
          const int y = partition[adjacency.targets[e]];
          const double w = adjacency.weights[e];
          if (y == x || w <= 0.0) continue;
          if (weight_to[y] == 0.0) seen.push_back(y);
          weight_to[y] += w;
        }
      }
      std::vector<std::pair<double, int>> weights;  // (-weight, group), heaviest first
      for (int y : seen) {
        weights.emplace_back(-weight_to[y], y);
        weight_to[y] = 0.0;
      }
      seen.clear();
      const std::size_t keep = std::min<std::size_t>(kPartners, weights.size());
      std::partial_sort(weights.begin(), weights.begin() + keep, weights.end());
      for (std::size_t k = 0; k < keep; ++k) partners[x].push_back(weights[k].second);
    }
    const auto listed = [&](int x, int y) {
      return std::find(partners[x].begin(), partners[x].end(), y) != partners[x].end();
    };

    std::vector<Candidate> improving;
    for (int x = 0; x < count; ++x) {
      for (int y : partners[x]) {
        // Each pair once: from its lower index, or from x when y does not list x.
        if (y < x && listed(y, x)) continue;
        const double delta = merge_change(label(x), label(y));
        if (delta < 0.0) improving.push_back({delta, std::min(x, y), std::max(x, y)});
      }
    }
    if (improving.empty()) return;
    std::sort(improving.begin(), improving.end(),
              [](const Candidate& a, const Candidate& b) { return a.delta < b.delta; });

    std::vector<char> touched(groups.size(), 0);
    for (const Candidate& c : improving) {
      if (touched[c.first] || touched[c.second]) continue;
      const double before = H_A_b;
      flip_nodes(groups[c.second], label(c.first));
      if (H_A_b < before) {
        touched[c.first] = touched[c.second] = 1;
      } else {
        flip_nodes(groups[c.second], num_groups);
      }
    }
  }
}

}  // namespace velt::sampler
