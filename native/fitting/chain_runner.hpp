// One chain of a fit, from its seed and starting state through warm-up and
// thinned sampling.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "fitting/chain_seeding.hpp"
#include "fitting/inference_method.hpp"
#include "fitting/model_config.hpp"
#include "results/sample_state.hpp"
#include "sampler/mcmc.hpp"

namespace velt::fitting {

// Shared by all chains of a fit, the progress thread and the orchestration.
struct ProgressCounters {
  int warmup_total = 0;
  std::atomic<int> warmup_done{0};
  int samples_total = 0;
  std::atomic<int> samples_done{0};
  std::atomic<bool> stop{false};
};

// Read-only inputs of every chain; they outlive the chains.
struct ChainInputs {
  const ChainSeeding& seeding;
  const int& num_nodes;
  const std::vector<int>& initial_partition;
  const ModelConfig& config;
  const sampler::FlatAdjacency& adjacency;
  const bool& num_groups_fixed;
  const int& burn_sweeps;
  const int& sweeps;
  const int& samples_per_chain;
  const int& thinning;
  const bool& store_posterior_predictive_data;
  ProgressCounters& counters;
  const InferenceMethod& method;
  // The weights as covariates of every chain's sampler (null: as counts).
  std::shared_ptr<const sampler::WeightModel> weights = nullptr;
};

// What one chain hands back: its samples at inverse temperature 1, and the end
// states of annealed copies of the chain, offered only as candidates for the
// minimum description length.
struct ChainOutput {
  std::vector<SampleState> samples;
  std::vector<SampleState> mdl_candidates;
  int warmup_sweeps = 0;  // warm-up sweeps the chain made
};

// A snapshot of the sampler's state as chain `chain_index`'s sample; block counts
// only with `store_predictive`.
SampleState record_sample(const sampler::MCMC& mcmc, int chain_index, bool store_predictive);

// Builds the starting partition of chain j (shuffled round-robin labels, or the
// caller's partition relabelled by first appearance) and returns its group count.
std::vector<int> starting_partition(const std::vector<int>& initial_partition, int num_nodes,
                                    std::mt19937& engine, int& num_groups);

struct StartingParameters {
  double variation_in;
  double variation_out;
  double degree_correction;
};

// The configured starting values; each NaN is replaced, in field order, by a
// uniform [0, 1) draw on the chain's engine.
StartingParameters starting_parameters(const ModelConfig& config, std::mt19937& engine);

// Warm-up sweeps of an adaptive warm-up are taken in blocks of kWarmupBlock
// sweeps, or of kWarmupBlockWork node moves on graphs where that is more (a
// sweep of a small graph is too short to see a drift in); the warm-up ends after the first block whose mean H_A_b lies within one standard
// deviation (of the earlier block's values) of the mean of the block before it:
// the description length has stopped drifting, down from a poor start or up
// from a minimiser's optimum towards the values the chain samples. So it lasts
// two blocks at the least and burn_sweeps at the most.
constexpr int kWarmupBlock = 10;
constexpr double kWarmupBlockWork = 20000.0;

// Sweeps per block of the adaptive warm-up of a graph of `num_nodes` nodes.
int warmup_block(int num_nodes);

// What a chain reports to, and hears from, the job running it. Both pointers
// may be null (fit_backend passes neither).
struct ChainControl {
  const std::atomic<bool>* cancel = nullptr;     // read after every sweep
  std::atomic<long long>* sweeps_done = nullptr;  // this chain's sweeps so far
  // When set, the chain stops at the end of the first sweep that ends after it
  // and returns the samples stored so far (at least one: a chain cut before
  // its first sample stores its current state).
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // burn_sweeps is then the longest warm-up, ended early by the rule of
  // kWarmupBlock.
  bool adaptive_burn = false;
};

// Thrown by a chain that saw `cancel` set; it ends the chain at the end of a sweep.
class ChainCancelled : public std::runtime_error {
 public:
  ChainCancelled() : std::runtime_error("fit cancelled") {}
};

// With the merge-split method and no starting partition a chain starts from its
// own run of the multilevel minimiser (multilevel_minimiser.hpp), from one node
// per group, and offers that state as an MDL candidate; with num_groups_fixed it
// keeps one group. At a few stored samples (annealing.hpp) a copy of the chain
// is annealed for a further MDL candidate.
ChainOutput run_chain(const ChainInputs& inputs, int chain_index, ChainControl control = {});

}  // namespace velt::fitting
