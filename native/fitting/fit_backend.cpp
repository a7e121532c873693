#include "fitting/fit_backend.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "fitting/chain_runner.hpp"
#include "fitting/chain_seeding.hpp"
#include "fitting/fit_origin.hpp"
#include "fitting/fit_plan.hpp"
#include "fitting/inference_method.hpp"
#include "fitting/progress.hpp"

namespace velt::fitting {

namespace {

// Owns the progress thread; whatever way the fit ends, the display is told to
// stop and joined before the counters it reads go away.
class ProgressDisplay {
 public:
  ProgressDisplay(ProgressCounters& counters, bool show) : counters_(counters) {
    if (show) thread_ = std::thread(progress_loop, std::cref(counters_));
  }
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;
  ~ProgressDisplay() { finish(); }

  void finish() {
    counters_.stop.exchange(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  ProgressCounters& counters_;
  std::thread thread_;
};

}  // namespace

results::FitResultNative fit_backend(int num_nodes, const graph::EdgeList& edges,
                                     const std::string& model, bool degree_correction,
                                     int sweeps, int burn_sweeps, int num_chains,
                                     int samples_per_chain, int thinning, int seed,
                                     bool show_progress, const std::vector<int>& initial_partition,
                                     bool num_groups_fixed, bool store_posterior_predictive_data,
                                     const std::string& method) {
  const FitPlan plan = plan_fit(num_nodes, edges, model, degree_correction, sweeps, burn_sweeps,
                                num_chains, samples_per_chain, thinning, initial_partition,
                                row_order(method));
  const InferenceMethod inference = resolve_method(method);
  const ChainSeeding seeding{Seeding::offset, static_cast<std::uint32_t>(seed)};
  std::vector<SampleState> samples;
  samples.reserve(static_cast<std::size_t>(num_chains) *
                  static_cast<std::size_t>(samples_per_chain));

  ProgressCounters counters;
  counters.warmup_total = burn_sweeps * num_chains;
  counters.samples_total = samples_per_chain * num_chains;
  const ChainInputs inputs{seeding,        num_nodes,         initial_partition,
                           plan.config,    plan.adjacency,    num_groups_fixed,
                           burn_sweeps,    sweeps,            samples_per_chain,
                           thinning,       store_posterior_predictive_data, counters,
                           inference};

  ProgressDisplay display(counters, show_progress);

  std::vector<std::future<ChainOutput>> futures;
  futures.reserve(static_cast<std::size_t>(num_chains));
  std::exception_ptr launch_failure;
  try {
    for (int j = 0; j < num_chains; ++j) {
      futures.push_back(
          std::async(std::launch::async, [&inputs, j] { return run_chain(inputs, j); }));
    }
  } catch (...) {
    launch_failure = std::current_exception();
    display.finish();
  }

  // Every launched chain is awaited, even after a failure: a chain cannot be
  // cancelled, and it reads inputs that live in this frame.
  std::vector<ChainOutput> chain_outputs(futures.size());
  std::exception_ptr chain_failure;
  for (std::size_t j = 0; j < futures.size(); ++j) {
    try {
      chain_outputs[j] = futures[j].get();
    } catch (...) {
      // The first failure ends the display at once; the other chains still run
      // to completion before the exception leaves.
      if (!chain_failure) {
        chain_failure = std::current_exception();
        display.finish();
      }
    }
  }
  display.finish();
  if (chain_failure) std::rethrow_exception(chain_failure);
  if (launch_failure) std::rethrow_exception(launch_failure);

  std::vector<SampleState> candidates;
  for (auto& chain : chain_outputs) {
    for (auto& sample : chain.samples) samples.push_back(std::move(sample));
    for (auto& candidate : chain.mdl_candidates) candidates.push_back(std::move(candidate));
  }
  results::FitResultNative result(num_nodes, std::move(samples));
  result.mdl_candidates = std::move(candidates);
  result.set_training_degrees(plan.training_degrees);
  result.origin = fit_origin(plan.graph_entry,
                             {plan.config, inference, sweeps, burn_sweeps, samples_per_chain,
                              thinning, initial_partition, num_groups_fixed,
                              store_posterior_predictive_data});
  return result;
}

}  // namespace velt::fitting
