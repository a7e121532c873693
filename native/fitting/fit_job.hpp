// A fit run in the background: the chains listed by index, on a pool of at
// most as many threads as the machine has cores, with progress counters,
// cancellation and a timed wait, so that a caller (the Python package, or a
// worker running one chain of a distributed fit) keeps control while the
// chains sample. A chain's samples depend on its index alone, never on the
// thread that runs it or on when.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fitting/chain_runner.hpp"
#include "fitting/chain_seeding.hpp"
#include "fitting/fit_plan.hpp"
#include "fitting/training_graph.hpp"
#include "results/fit_result.hpp"

namespace velt::fitting {

// Everything of a fit but its graph. Defaults are those of fit_backend.
struct JobOptions {
  std::string model = "velt";
  bool degree_correction = true;
  int sweeps = 100;
  int burn_sweeps = 100;
  int samples_per_chain = 1;
  int thinning = 1;
  std::vector<int> chains = {0, 1};  // chain indices run here; samples carry them as chain_id
  std::uint64_t seed = 0;
  std::string seeding = "offset";  // see Seeding
  std::vector<int> initial_partition;
  bool num_groups_fixed = false;
  bool store_posterior_predictive_data = false;
  std::string method = "single-node";
  // Seconds from start() after which every chain stops at the end of its sweep
  // and returns the samples it has (see ChainControl::deadline); 0: no limit.
  double max_time = 0.0;
  // burn_sweeps is the longest warm-up, ended early when the description length
  // stops decreasing (see kWarmupBlock).
  bool adaptive_burn = false;
  // One thread per chain instead of a pool of at most one per core: fit_backend
  // samples every chain at once, and its progress display counts them so.
  bool thread_per_chain = false;
  // "counts" (weights are edge multiplicities) or a weight kernel's name
  // (weights are covariates of the groups; the merge-split method only).
  std::string weight_model = "counts";
};

struct JobProgress {
  int warmup_done = 0;
  int warmup_total = 0;
  int samples_done = 0;
  int samples_total = 0;
  std::vector<long long> sweeps_done;  // one per listed chain, in list order
  long long sweeps_total = 0;          // sweeps each chain runs in all
  bool finished = false;               // started, and every chain has ended
};

class FitJob {
 public:
  // Validates like fit_backend (same messages, the chain count being the length
  // of the chain list), then the method, the seeding, the chain list
  // (non-negative, distinct) and max_time (finite, >= 0); throws
  // std::invalid_argument.
  FitJob(int num_nodes, const graph::EdgeList& edges, const JobOptions& options);
  // The same from a plan already made (and validated) for this graph and
  // schedule; options.model and degree_correction are then not read.
  FitJob(FitPlan plan, int num_nodes, const JobOptions& options);
  // Cancels and joins every chain.
  ~FitJob();
  FitJob(const FitJob&) = delete;
  FitJob& operator=(const FitJob&) = delete;

  // Launches the pool (min(chains, cores) threads, each taking the next chain
  // in list order until none is left) and returns. Each thread prepares its
  // thread-local memory before any chain starts, so that running out of memory
  // later is an exception (std::bad_alloc from result()) rather than an abort.
  // A pool that could start only some threads runs every chain on those.
  // Throws std::runtime_error when called twice, and the launch failure when no
  // thread could be started.
  void start();
  // Every chain stops at the end of its current sweep; harmless at any time.
  void cancel();
  JobProgress progress() const;
  // The counters the chains advance, for a display that polls them; its `stop`
  // is the display's alone.
  ProgressCounters& counters() { return counters_; }
  // True when every chain has ended. A non-positive or NaN timeout only looks;
  // an infinite one waits for the end. Throws std::runtime_error before start().
  bool wait(double timeout_seconds);
  // Blocks until every chain has ended, then returns the samples in the order of
  // the chain list, or rethrows the first real failure in that order; a job whose
  // chains were cancelled throws ChainCancelled ("fit cancelled").
  results::FitResultNative result();

 private:
  void run_worker();
  void run_slot(std::size_t slot);
  void join_all();

  int num_nodes_;
  FitPlan plan_;
  std::vector<int> chains_;
  InferenceMethod method_;  // resolved before the seeding, so its error comes first
  ChainSeeding seeding_;
  std::vector<int> initial_partition_;
  int sweeps_;
  int burn_sweeps_;
  int samples_per_chain_;
  int thinning_;
  bool num_groups_fixed_;
  bool store_posterior_predictive_data_;
  double max_time_;
  bool adaptive_burn_;
  bool thread_per_chain_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;  // set by start()
  ProgressCounters counters_;
  ChainInputs inputs_;

  std::atomic<bool> cancel_{false};
  std::unique_ptr<std::atomic<long long>[]> sweeps_done_;
  std::atomic<std::size_t> next_slot_{0};

  mutable std::mutex mutex_;
  std::condition_variable chain_ended_;
  bool started_ = false;
  bool launching_ = false;      // start() is still creating the pool
  std::size_t prepared_ = 0;    // pool threads whose thread-local memory is ready
  std::condition_variable pool_ready_;
  std::size_t running_ = 0;     // chains not yet ended
  std::vector<ChainOutput> chain_outputs_;
  std::vector<std::exception_ptr> failures_;  // real failures only
  bool any_cancelled_ = false;
  std::exception_ptr launch_failure_;
  std::vector<std::thread> threads_;
};

}  // namespace velt::fitting
