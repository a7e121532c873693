/*
 * Runs the chains of a fit on background threads and gathers what they produced into one result.
 * The constructor checks the options and stores what the chains read; start() launches workers,
 * which claim slots of the chain list through an atomic counter and pass each chain to run_chain;
 * result() waits for the last one and joins the outputs in slot order. Outputs, failures and the
 * count of running chains are guarded by mutex_, while the cancel flag and the sweep counts are
 * atomics. wait() and result() throw unless start() came first.
 */
#include "fitting/fit_job.hpp"

#include "fitting/fit_origin.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace velt::fitting {

namespace {

// Clamped because narrowing a larger size to int could give a small or negative count, which the
// schedule check would then misjudge.
int chain_count(const std::vector<int>& chains) {
  return static_cast<int>(std::min<std::size_t>(chains.size(), INT_MAX));
}

// Two chains with one index would be one chain sampled twice.
const std::vector<int>& checked_chains(const std::vector<int>& chains) {
  // Sorting a copy puts equal indices side by side and the smallest first, so {2, 0, 2} is caught
  // as 0, 2, 2. The caller's order is returned untouched, since it decides the order of the
  // samples.
  std::vector<int> sorted = chains;
  std::sort(sorted.begin(), sorted.end());
  if ((!sorted.empty() && sorted.front() < 0) ||
      std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    throw std::invalid_argument("chains must hold distinct non-negative indices");
  }
  return chains;
}

ChainSeeding checked_seeding(const JobOptions& options) {
  return ChainSeeding{parse_seeding(options.seeding), options.seed};
}

double checked_max_time(double max_time) {
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // as well.
  if (!(max_time >= 0.0) || !std::isfinite(max_time)) {
    throw std::invalid_argument("max_time must be a finite number of seconds >= 0 (0: no limit)");
  }
  return max_time;
}

// hardware_concurrency() may return 0 when the count is unknown, hence the floor of one. Eight
// chains on four cores get four threads, two chains get two.
std::size_t pool_size(std::size_t chains) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(chains, cores);
}

// Any thread_local of this module: touching one gives the thread the module's
// whole thread-local block.
thread_local volatile int thread_prepared = 0;

// A thread allocates its thread-local memory (this module's block, and the C++
// runtime's exception state) at first use, and the C library ends the process
// when that allocation fails: a chain that ran out of memory could not even
// throw std::bad_alloc. Both are allocated here, before any chain allocates.
void prepare_thread() {
  thread_prepared = 1;
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

FitJob::FitJob(int num_nodes, const graph::EdgeList& edges, const JobOptions& options)
    : FitJob(plan_fit(num_nodes, edges, options.model, options.degree_correction, options.sweeps,
                      options.burn_sweeps, chain_count(options.chains),
                      options.samples_per_chain, options.thinning, options.initial_partition,
                      row_order(options.method), options.weight_model),
             num_nodes, options) {}

// Members are initialized in the order the class declares them, not the order listed here. inputs_
// is built from the others, so it must stay declared after them.
FitJob::FitJob(FitPlan plan, int num_nodes, const JobOptions& options)
    : num_nodes_(num_nodes),
      plan_(std::move(plan)),
      chains_(),
      method_(resolve_method(options.method)),
      seeding_(checked_seeding(options)),
      initial_partition_(options.initial_partition),
      sweeps_(options.sweeps),
      burn_sweeps_(options.burn_sweeps),
      samples_per_chain_(options.samples_per_chain),
      thinning_(options.thinning),
      num_groups_fixed_(options.num_groups_fixed),
      store_posterior_predictive_data_(options.store_posterior_predictive_data),
      max_time_(checked_max_time(options.max_time)),
      adaptive_burn_(options.adaptive_burn),
      thread_per_chain_(options.thread_per_chain),
      inputs_{seeding_,      num_nodes_,         initial_partition_, plan_.config,
              plan_.adjacency, num_groups_fixed_, burn_sweeps_,      sweeps_,
              samples_per_chain_, thinning_, store_posterior_predictive_data_, counters_,
              method_, plan_.weights} {
  if (plan_.weights && method_ != InferenceMethod::merge_split) {
    throw std::invalid_argument(
        "a weight model other than \"counts\" needs the merge-split method (method=\"merge-split\")");
  }
  chains_ = checked_chains(options.chains);
  const int count = chain_count(chains_);
  // These int products cannot overflow as long as the plan was made for this number of chains:
  // plan_fit refuses a schedule whose totals exceed an int.
  counters_.warmup_total = burn_sweeps_ * count;
  counters_.samples_total = samples_per_chain_ * count;
  // An atomic can be neither copied nor moved, so a vector of them could not be resized; a plain
  // array, set to zero before any thread exists, takes its place.
  sweeps_done_ = std::make_unique<std::atomic<long long>[]>(chains_.size());
  for (std::size_t slot = 0; slot < chains_.size(); ++slot) sweeps_done_[slot].store(0);
  chain_outputs_.resize(chains_.size());
  failures_.resize(chains_.size());
}

FitJob::~FitJob() {
  // Cancelling first keeps the join from lasting the whole remaining schedule. The join itself
  // must happen before the members go, because the workers use them and destroying a joinable
  // std::thread ends the process.
  cancel_.store(true);
  join_all();
}

void FitJob::join_all() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void FitJob::start() {
  // The lock is held while the pool is created, so a new worker blocks in run_worker until
  // launching_ and the size of threads_ are final.
  std::unique_lock<std::mutex> lock(mutex_);
  if (started_) throw std::runtime_error("fit already started");
  started_ = true;
  if (max_time_ > 0.0) {
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(max_time_));
  }
  launching_ = true;
  // Counts chains, not threads: ten chains on four threads start at 10, and each run_slot takes
  // one off.
  running_ = chains_.size();
  std::exception_ptr failure;
  try {
    const std::size_t wanted = thread_per_chain_ ? chains_.size() : pool_size(chains_.size());
    threads_.reserve(wanted);
    for (std::size_t t = 0; t < wanted; ++t) threads_.emplace_back(&FitJob::run_worker, this);
  } catch (const std::system_error& error) {
    // Fewer threads run the same chains; only a pool of none fails.
    failure = std::make_exception_ptr(std::runtime_error(
        std::string("cannot start a thread for the chains (too little memory or too many "
                    "threads): ") +
        error.what()));
  } catch (...) {
    failure = std::current_exception();
  }
  launching_ = false;
  // Without a worker nothing would ever lower running_, so it is zeroed here; a later wait() or
  // result() then returns at once, the latter rethrowing the same failure.
  if (threads_.empty()) {
    running_ = 0;
    launch_failure_ = failure;
    std::rethrow_exception(failure);
  }
  lock.unlock();
  pool_ready_.notify_all();
}

void FitJob::run_worker() {
  prepare_thread();
  {
    // No chain starts before every thread of the pool is prepared, so the
    // chains' allocations cannot take the memory a thread's start-up needs.
    std::unique_lock<std::mutex> lock(mutex_);
    // The last thread to arrive makes the counts equal and wakes the others. The comparison is
    // with the threads really started, so a pool that came out short does not wait for missing
    // ones.
    ++prepared_;
    pool_ready_.notify_all();
    pool_ready_.wait(lock, [this] { return !launching_ && prepared_ == threads_.size(); });
  }
  for (;;) {
    // Each fetch_add yields a different slot, so no chain runs twice. Slots are still claimed
    // after a cancel, because every chain has to pass through run_slot for running_ to reach zero.
    const std::size_t slot = next_slot_.fetch_add(1);
    if (slot >= chains_.size()) return;
    run_slot(slot);
  }
}

void FitJob::run_slot(std::size_t slot) {
  ChainOutput output;
  std::exception_ptr failure;
  bool cancelled = false;
  try {
    output = run_chain(inputs_, chains_[slot], ChainControl{&cancel_, &sweeps_done_[slot], deadline_,
                                                          adaptive_burn_});
  } catch (const ChainCancelled&) {
    // Kept apart from real failures: if slot 2 runs out of memory and slots 0 and 1 are cancelled
    // because of it, result() must report the memory error, not the cancellation.
    cancelled = true;
  } catch (...) {
    failure = std::current_exception();
    // The fit can no longer succeed, so the other chains need not finish.
    cancel_.store(true);
  }
  {
    // The output is stored under the same lock as the count, so whoever sees running_ at zero also
    // sees every chain's output and failure.
    std::lock_guard<std::mutex> lock(mutex_);
    chain_outputs_[slot] = std::move(output);
    failures_[slot] = failure;
    any_cancelled_ = any_cancelled_ || cancelled;
    --running_;
  }
  chain_ended_.notify_all();
}

void FitJob::cancel() { cancel_.store(true); }

// The counters are read one at a time while chains advance them, so they need not belong to one
// instant. A report marked finished can still carry counts from just before the end.
JobProgress FitJob::progress() const {
  JobProgress progress;
  progress.warmup_done = counters_.warmup_done.load();
  progress.warmup_total = counters_.warmup_total;
  progress.samples_done = counters_.samples_done.load();
  progress.samples_total = counters_.samples_total;
  progress.sweeps_done.reserve(chains_.size());
  for (std::size_t slot = 0; slot < chains_.size(); ++slot) {
    progress.sweeps_done.push_back(sweeps_done_[slot].load());
  }
  // Each sample costs sweeps + thinning - 1 sweeps: a warm-up of 100 and 10 samples at 100 sweeps
  // with thinning 5 give 100 + 10 * 104 = 1140. The sum is widened because it may exceed an int.
  progress.sweeps_total = static_cast<long long>(burn_sweeps_) +
                          static_cast<long long>(samples_per_chain_) *
                              (static_cast<long long>(sweeps_) + thinning_ - 1);
  std::lock_guard<std::mutex> lock(mutex_);
  progress.finished = started_ && running_ == 0;
  return progress;
}

bool FitJob::wait(double timeout_seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_) throw std::runtime_error("fit not started");
  const auto ended = [this] { return running_ == 0; };
  // NaN needs its own test, as it would slip through both comparisons and end up as the timeout.
  if (std::isnan(timeout_seconds) || timeout_seconds <= 0.0) return ended();
  if (std::isinf(timeout_seconds)) {
    chain_ended_.wait(lock, ended);
    return true;
  }
  // Capped so that the conversion to clock ticks cannot overflow (about 31 years).
  const std::chrono::duration<double> timeout(std::min(timeout_seconds, 1e9));
  return chain_ended_.wait_for(lock, timeout, ended);
}

results::FitResultNative FitJob::result() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_) throw std::runtime_error("fit not started");
  chain_ended_.wait(lock, [this] { return running_ == 0; });
  // A failed launch comes first, then chain failures in list order, and cancellation last, since
  // it may only be a consequence of a failure.
  if (launch_failure_) std::rethrow_exception(launch_failure_);
  for (const std::exception_ptr& failure : failures_) {
    if (failure) std::rethrow_exception(failure);
  }
  if (any_cancelled_) throw ChainCancelled();

  std::vector<SampleState> samples;
  std::vector<SampleState> candidates;
  samples.reserve(chains_.size() * static_cast<std::size_t>(samples_per_chain_));
  // Samples are copied, not moved out, so result() can be called again.
  for (const auto& chain : chain_outputs_) {
    samples.insert(samples.end(), chain.samples.begin(), chain.samples.end());
    candidates.insert(candidates.end(), chain.mdl_candidates.begin(), chain.mdl_candidates.end());
  }
  results::FitResultNative result(num_nodes_, std::move(samples));
  result.mdl_candidates = std::move(candidates);
  result.set_training_degrees(plan_.training_degrees);
  result.origin = fit_origin(
      plan_.graph_entry,
      {plan_.config, method_, sweeps_, burn_sweeps_, samples_per_chain_, thinning_,
       initial_partition_, num_groups_fixed_, store_posterior_predictive_data_});
  return result;
}

}  // namespace velt::fitting
