// Defines a member of MCMC declared in sampler/mcmc.hpp: the sweep of the
// merge-split method.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "numerics/diagnostics.hpp"
#include "numerics/random_sources.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/merge_split.hpp"

namespace velt::sampler {

namespace {

using Clock = std::chrono::system_clock;

double seconds_since(Clock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  return static_cast<double>(elapsed.count()) / 1e9;
}

}  // namespace

double merge_split_weight(int num_nodes) {
  // A merge or split costs a few restricted sweeps over two groups, so it gets
  // far fewer proposals than a node move.
  return std::sqrt(static_cast<double>(num_nodes));
}

double merge_split_budget(const MCMC& m) {
  if (m.num_nodes < 1) return merge_split_weight(m.num_nodes);
  const double nodes = static_cast<double>(m.num_nodes);
  const double mean_size = std::max(1.0, m.node_counts_norm_2 / nodes);
  const double proposals = nodes / (kProposalWorkPerNode * mean_size);
  return std::clamp(proposals, 1.0, std::max(1.0, merge_split_weight(m.num_nodes)));
}

void MCMC::merge_split_sweep(double beta) {
  this->beta = beta;
  const double node_weight = static_cast<double>(num_nodes);
  // About kParameterProposals proposals per free parameter and sweep: each one
  // rescores H_M over every pair of groups, which the fine partitions this
  // method can sample make costly, and a few per sweep keep the parameters mixed.
  const double parameter_weight =
      kParameterProposals * static_cast<double>(free_parameters.size());
  const double group_weight =
      num_groups_fixed ? 0.0
                       : (merge_split_proposals >= 0.0 ? merge_split_proposals
                                                       : merge_split_weight(num_nodes));
  move_weights.clear();
  move_weights["single_site_move"] = node_weight;
  move_weights["parameter_move"] = parameter_weight;
  move_weights["merge_split_move"] = group_weight;
  const double total = node_weight + parameter_weight + group_weight;

  for (int i = 0; i < num_nodes; ++i) {
    const Clock::time_point start = Clock::now();
    const double u = numerics::uniform_random(engine) * total;
    if (u < node_weight) {
      propose_hastings_node_move();
      time_single_site_proposals += seconds_since(start);
    } else if (u < node_weight + parameter_weight) {
      propose_parameter_move();
      time_parameter_proposals += seconds_since(start);
    } else if (propose_merge_split_move()) {
      time_merge_proposals += seconds_since(start);
    } else {
      time_split_proposals += seconds_since(start);
    }
  }

  check_state_bookkeeping(true);
}

}  // namespace velt::sampler
