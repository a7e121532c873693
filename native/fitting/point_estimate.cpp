/*
 * Runs the multilevel minimiser on a single sampler and returns the best state with the levels
 * visited. The plan supplies graph and settings, one engine serves the start-up draws, and the
 * sampler is seeded separately before the search draws from it.
 */
#include "fitting/point_estimate.hpp"

#include <numeric>
#include <random>
#include <utility>

#include "fitting/chain_runner.hpp"
#include "fitting/chain_seeding.hpp"
#include "fitting/fit_plan.hpp"

namespace velt::fitting {

PointEstimate minimise_partition(int num_nodes, const graph::EdgeList& edges,
                                 const std::string& model, bool degree_correction,
                                 std::uint64_t seed, const std::vector<int>& initial_partition,
                                 const std::function<void(const MinimiserLevel&)>& after_level,
                                 const std::string& weight_model, int max_runs) {
  FitPlan plan = plan_fit(num_nodes, edges, model, degree_correction, 1, 0, 1, 1, 1,
                          initial_partition, RowOrder::sorted, weight_model);
  PointEstimate estimate;
  // Zero nodes give a default estimate, but only after plan_fit has had its chance to reject the
  // arguments.
  if (num_nodes == 0) return estimate;

  // The start-up draws of chain 0, as run_chain makes them.
  const ChainSeeding seeding{Seeding::sequence, seed};
  std::mt19937 engine = chain_engine(seeding, 0);
  // Without a caller's partition every node starts alone: 4 nodes get labels 0, 1, 2, 3 and
  // num_groups 4. Otherwise starting_partition sets num_groups.
  int num_groups = num_nodes;
  std::vector<int> partition(static_cast<std::size_t>(num_nodes));
  if (initial_partition.empty()) {
    std::iota(partition.begin(), partition.end(), 0);
  } else {
    partition = starting_partition(initial_partition, num_nodes, engine, num_groups);
  }
  // Shares the engine with starting_partition, so swapping the two calls could change the result
  // for a given seed.
  const StartingParameters start = starting_parameters(plan.config, engine);
  const ModelConfig& config = plan.config;
  sampler::MCMC mcmc(plan.adjacency, std::move(partition), num_groups, false,
                     config.assortative, start.variation_in, config.variation_in_fixed,
                     start.variation_out, config.variation_out_fixed, start.degree_correction,
                     config.degree_correction_fixed, sampler_seed(seeding, 0), -1.0, -1.0);
  seed_sampler_engine(mcmc, seeding, 0);
  if (plan.weights) mcmc.use_weight_model(plan.weights);

  estimate.levels = minimise_description_length(
      mcmc, config, after_level, [] { return false; }, max_runs);
  estimate.state = record_sample(mcmc, 0, false);
  // Not capped by max_runs: 10,000 adjacency entries allow 50,000 / 10,000 = 5 runs, reported even
  // when max_runs is 2.
  estimate.runs_allowed = minimiser_runs(mcmc);
  return estimate;
}

}  // namespace velt::fitting
