// Defines a member of MCMC declared in sampler/mcmc.hpp: the greedy merge pass
// that finishes a search for the minimum description length.
#include <algorithm>
#include <vector>

#include "sampler/mcmc.hpp"

namespace velt::sampler {

namespace {

struct Candidate {
  double delta;
  int first;   // indices into the snapshot of groups
  int second;
};

}  // namespace

void MCMC::merge_groups_greedily() {
  while (num_groups > 1) {
    // Groups are followed by their members: scoring a merge and undoing it
    // exchanges labels, but never changes which nodes are together.
    const std::vector<std::vector<int>> groups = group_members;
    const auto label = [&](int g) { return partition[groups[g].front()]; };
    const int count = static_cast<int>(groups.size());

    std::vector<Candidate> improving;
    for (int x = 0; x < count; ++x) {
      for (int y = x + 1; y < count; ++y) {
        if (edge_counts[label(x)][label(y)] == 0) continue;
        const double before = H_A_b;
        flip_nodes(groups[y], label(x));
        const double delta = H_A_b - before;
        flip_nodes(groups[y], num_groups);
        if (delta < 0.0) improving.push_back({delta, x, y});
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
