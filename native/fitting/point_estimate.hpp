// The multilevel minimiser as an entry of its own: the partition of a graph with
// the smallest description length it finds, without sampling.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fitting/multilevel_minimiser.hpp"
#include "results/sample_state.hpp"
#include "fitting/training_graph.hpp"

namespace velt::fitting {

struct PointEstimate {
  SampleState state;  // the best state, recorded like a sample of chain 0
  std::vector<MinimiserLevel> levels;
  // The runs the graph's size allows (minimiser_runs): a call capped at this
  // many or more makes the same runs as an uncapped one.
  int runs_allowed = 0;
};

// Validates like a fit (same messages), then runs the minimiser from one node
// per group, or from `initial_partition` (any int labels), with the engines of
// chain 0 of a fit seeded by "sequence" seeding with `seed`: the state a
// merge-split fit with that seed starts chain 0 from. `after_level` sees every
// level as it ends and may throw to stop. `weight_model` as plan_fit takes it;
// `max_runs` caps the minimiser's runs (a quick comparison of kernels needs one).
PointEstimate minimise_partition(int num_nodes, const graph::EdgeList& edges,
                                 const std::string& model, bool degree_correction,
                                 std::uint64_t seed, const std::vector<int>& initial_partition,
                                 const std::function<void(const MinimiserLevel&)>& after_level,
                                 const std::string& weight_model = "counts",
                                 int max_runs = kMaxRuns);

}  // namespace velt::fitting
