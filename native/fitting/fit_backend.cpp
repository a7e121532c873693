#include "fitting/fit_backend.hpp"

#include <cstdint>
#include <functional>
#include <numeric>
#include <thread>
#include <utility>

#include "fitting/fit_job.hpp"
#include "fitting/fit_plan.hpp"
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
  // Planned first, so that the schedule is validated before the chain list is built.
  FitPlan plan = plan_fit(num_nodes, edges, model, degree_correction, sweeps, burn_sweeps,
                          num_chains, samples_per_chain, thinning, initial_partition,
                          row_order(method));
  JobOptions options;
  options.sweeps = sweeps;
  options.burn_sweeps = burn_sweeps;
  options.samples_per_chain = samples_per_chain;
  options.thinning = thinning;
  options.chains.resize(static_cast<std::size_t>(num_chains));
  std::iota(options.chains.begin(), options.chains.end(), 0);
  // Chain j's engines are seeded with (seed + j) mod 2^32.
  options.seed = static_cast<std::uint32_t>(seed);
  options.seeding = "offset";
  options.initial_partition = initial_partition;
  options.num_groups_fixed = num_groups_fixed;
  options.store_posterior_predictive_data = store_posterior_predictive_data;
  options.method = method;
  options.thread_per_chain = true;
  FitJob job(std::move(plan), num_nodes, options);

  // Drawn from before the first sweep until every chain has ended, however the
  // fit ends.
  ProgressDisplay display(job.counters(), show_progress);
  job.start();
  return job.result();
}

}  // namespace velt::fitting
