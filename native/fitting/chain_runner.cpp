/*
 * Runs one chain from its seed to its stored samples. run_chain picks a starting partition, draws
 * the unset parameters, builds the sampler and then drives it through an optional minimiser run,
 * warm-up and sampling, copying the sampler's state out through record_sample. Progress goes out
 * through shared atomic counters; cancellation leaves by exception and loses the chain's output,
 * while a passed deadline returns what is stored. Start-up draws come from one engine in a fixed
 * order, so reordering them changes the results for a given seed.
 */
#include "fitting/chain_runner.hpp"

#include "fitting/annealing.hpp"
#include "fitting/multilevel_minimiser.hpp"
#include "sampler/merge_split.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace velt::fitting {

namespace {

// NaN marks a value left unset. A configured value takes no draw, so setting one parameter shifts
// the draws that later unset ones receive.
double start_value(double configured, std::mt19937& engine) {
  if (!std::isnan(configured)) return configured;
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

// Sequentially consistent, like the other counters: a caller that sets the flag
// and then reads the count knows that at most one more sweep follows.
void after_sweep(const ChainControl& control) {
  if (control.sweeps_done) control.sweeps_done->fetch_add(1);
  if (control.cancel && control.cancel->load()) throw ChainCancelled();
}

struct BlockSpread {
  double mean = 0.0;
  double sd = 0.0;
};

// Divides by n - 1 for the deviation, so it needs at least two values; blocks hold kWarmupBlock
// (10) or more. For 1, 2, 3 it gives mean 2 and deviation 1.
BlockSpread spread_of(const std::vector<double>& values) {
  BlockSpread spread;
  for (double v : values) spread.mean += v;
  spread.mean /= static_cast<double>(values.size());
  double squares = 0.0;
  for (double v : values) squares += (v - spread.mean) * (v - spread.mean);
  spread.sd = std::sqrt(squares / static_cast<double>(values.size() - 1));
  return spread;
}

}  // namespace

int warmup_block(int num_nodes) {
  // Keeps the division below away from zero nodes. With 500 nodes a block is 20000 / 500 = 40
  // sweeps; with 5000 the quotient 4 is raised to 10.
  if (num_nodes < 1) return kWarmupBlock;
  return std::max(kWarmupBlock, static_cast<int>(std::ceil(kWarmupBlockWork / num_nodes)));
}

SampleState record_sample(const sampler::MCMC& mcmc, int chain_index, bool store_predictive) {
  SampleState sample;
  sample.chain_id = chain_index;
  sample.partition = mcmc.partition;
  sample.num_groups = mcmc.num_groups;
  sample.density_in = mcmc.density_in;
  sample.density_out = mcmc.density_out;
  sample.variation_in = mcmc.variation_in;
  sample.variation_out = mcmc.variation_out;
  sample.degree_correction = mcmc.degree_correction;
  sample.H_b = mcmc.H_b;
  sample.H_M = mcmc.H_M;
  sample.H_k = mcmc.H_k;
  sample.H_A_G_k_M_b = mcmc.H_A_G_k_M_b;
  sample.H_A_G_b = mcmc.H_A_G_b;
  sample.description_length = mcmc.H_A_b;
  sample.H_W = mcmc.H_W;
  if (store_predictive) {
    sample.node_counts = mcmc.node_counts;
    sample.edge_counts = mcmc.edge_counts.labelled();
  }
  sample.concentration_in = mcmc.concentration_in;
  sample.concentration_out = mcmc.concentration_out;
  sample.degree_correction_concentration = mcmc.degree_correction_concentration;
  return sample;
}

std::vector<int> starting_partition(const std::vector<int>& initial_partition, int num_nodes,
                                    std::mt19937& engine, int& num_groups) {
  std::vector<int> partition(static_cast<std::size_t>(num_nodes));
  if (initial_partition.empty()) {
    num_groups = 1;
    if (num_nodes > 1) {
      // Truncated square root: 10 nodes give 3 groups, and the round robin below fills them with
      // 4, 3 and 3 nodes. Shuffling moves labels without changing these sizes, so no group starts
      // empty.
      num_groups = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(num_nodes))));
    }
    for (int i = 0; i < num_nodes; ++i) partition[i] = i % num_groups;
    std::shuffle(partition.begin(), partition.end(), engine);
    return partition;
  }
  if (initial_partition.size() != partition.size()) {
    throw std::invalid_argument("initial_partition must have num_nodes labels");
  }
  // Caller's labels may be any ints; make them compact in order of first appearance.
  std::unordered_map<int, int> relabel;
  for (int i = 0; i < num_nodes; ++i) {
    const int next = static_cast<int>(relabel.size());
    // emplace leaves a label already seen untouched and returns its entry, so labels 7, 3, 7
    // become 0, 1, 0. The numbering has no gaps, which makes the map's size the group count.
    partition[i] = relabel.emplace(initial_partition[i], next).first->second;
  }
  num_groups = static_cast<int>(relabel.size());
  return partition;
}

StartingParameters starting_parameters(const ModelConfig& config, std::mt19937& engine) {
  StartingParameters start{};
  start.variation_in = start_value(config.variation_in, engine);
  start.variation_out = start_value(config.variation_out, engine);
  start.degree_correction = start_value(config.degree_correction, engine);
  return start;
}

ChainOutput run_chain(const ChainInputs& inputs, int chain_index, ChainControl control) {
  if (control.cancel && control.cancel->load()) throw ChainCancelled();
  // The chain's start-up draws; the sampler then seeds its own engine, so neither
  // depends on the thread or on the other chains.
  std::mt19937 engine = chain_engine(inputs.seeding, chain_index);
  const bool merge_split = inputs.method == InferenceMethod::merge_split;

  int num_groups = 1;
  std::vector<int> partition;
  // Three starts follow: one group per node for the minimiser, a single group for merge-split with
  // a fixed count (or no nodes), and otherwise starting_partition, the only branch that can draw
  // from the engine.
  const bool minimise_first =
      merge_split && inputs.initial_partition.empty() && !inputs.num_groups_fixed;
  if (minimise_first && inputs.num_nodes > 0) {
    partition.resize(static_cast<std::size_t>(inputs.num_nodes));
    std::iota(partition.begin(), partition.end(), 0);
    num_groups = inputs.num_nodes;
  } else if (merge_split && inputs.initial_partition.empty()) {
    partition.assign(static_cast<std::size_t>(inputs.num_nodes), 0);
  } else {
    partition = starting_partition(inputs.initial_partition, inputs.num_nodes, engine, num_groups);
  }
  // Drawn only after the shuffle, so the shuffle sees the freshly seeded engine.
  const StartingParameters start = starting_parameters(inputs.config, engine);

  const ModelConfig& config = inputs.config;
  sampler::MCMC mcmc(inputs.adjacency, std::move(partition), num_groups, inputs.num_groups_fixed,
                     config.assortative, start.variation_in, config.variation_in_fixed,
                     start.variation_out, config.variation_out_fixed, start.degree_correction,
                     config.degree_correction_fixed, sampler_seed(inputs.seeding, chain_index),
                     -1.0, -1.0);
  // Has to come before the minimiser and the sweeps, since it may reseed the sampler's engine and
  // an earlier draw would belong to the old seed.
  seed_sampler_engine(mcmc, inputs.seeding, chain_index);
  if (inputs.weights) mcmc.use_weight_model(inputs.weights);

  ChainOutput output;
  const auto cancelled = [&control] {
    if (control.cancel && control.cancel->load()) throw ChainCancelled();
  };
  const auto past_deadline = [&control] {
    return control.deadline && std::chrono::steady_clock::now() >= *control.deadline;
  };
  if (minimise_first) {
    minimise_description_length(
        mcmc, config, [&](const MinimiserLevel&) { cancelled(); }, past_deadline);
    output.mdl_candidates.push_back(
        record_sample(mcmc, chain_index, inputs.store_posterior_predictive_data));
  }
  if (merge_split) mcmc.merge_split_proposals = sampler::merge_split_budget(mcmc);

  const auto sweep = [&](double beta) {
    if (merge_split) {
      mcmc.merge_split_sweep(beta);
    } else {
      mcmc.MCMC_sweep(beta);
    }
  };

  std::vector<SampleState>& samples = output.samples;
  // A chain cut before its first sample stores the state it reached.
  const auto cut = [&] {
    // Moves the output away, so callers must return at once. Warm-up stores no samples, so a cut
    // there ends up with exactly one.
    if (samples.empty()) {
      samples.push_back(record_sample(mcmc, chain_index, inputs.store_posterior_predictive_data));
      inputs.counters.samples_done.fetch_add(1);
    }
    return std::move(output);
  };

  const int block_sweeps = warmup_block(inputs.num_nodes);
  std::vector<double> block;
  // NaN makes the comparison below false, so the first block can never count as settled.
  double previous_mean = NAN;
  double previous_sd = NAN;
  for (int k = 0; k < inputs.burn_sweeps; ++k) {
    sweep(1.0);
    output.warmup_sweeps += 1;
    inputs.counters.warmup_done.fetch_add(1);
    after_sweep(control);
    if (past_deadline()) return cut();
    if (!control.adaptive_burn) continue;
    block.push_back(mcmc.H_A_b);
    if (static_cast<int>(block.size()) < block_sweeps) continue;
    const BlockSpread spread = spread_of(block);
    block.clear();
    // With a previous mean of 1000 and deviation 4, a new mean of 1003 settles and 1005 does not.
    // A deviation of 0 settles only on an equal mean.
    const bool settled = std::fabs(spread.mean - previous_mean) <= previous_sd;
    previous_mean = spread.mean;
    previous_sd = spread.sd;
    if (settled) {
      // The sweeps left out still count as done for the progress display.
      inputs.counters.warmup_done.fetch_add(inputs.burn_sweeps - k - 1);
      if (control.sweeps_done) control.sweeps_done->fetch_add(inputs.burn_sweeps - k - 1);
      break;
    }
  }

  samples.reserve(static_cast<std::size_t>(inputs.samples_per_chain));
  for (int k = 0; k < inputs.samples_per_chain; ++k) {
    for (int s = 0; s < inputs.sweeps; ++s) {
      sweep(1.0);
      after_sweep(control);
      if (past_deadline()) return cut();
    }
    samples.push_back(record_sample(mcmc, chain_index, inputs.store_posterior_predictive_data));
    inputs.counters.samples_done.fetch_add(1);
    // With kAnnealStarts at 1 this holds only after the last sample, such as k = 49 of 50. The
    // deadline is not read during cooling.
    if (merge_split && is_anneal_point(k, inputs.samples_per_chain)) {
      // A copy is cooled, so the chain itself stays at inverse temperature 1 and
      // its end state is offered as a candidate, never as a sample.
      sampler::MCMC cooled = mcmc;
      // Cancellation is heard while cooling too; the cooling sweeps are not
      // counted as the chain's sweeps.
      anneal(cooled, config, cancelled);
      output.mdl_candidates.push_back(
          record_sample(cooled, chain_index, inputs.store_posterior_predictive_data));
    }
    // A sample costs sweeps + thinning - 1 sweeps: with sweeps 2 and thinning 3, two run before it
    // is stored and two after. The last sample's thinning runs too, and a cut there still returns
    // everything stored.
    for (int s = 1; s < inputs.thinning; ++s) {
      sweep(1.0);
      after_sweep(control);
      if (past_deadline()) return cut();
    }
  }

  return output;
}

}  // namespace velt::fitting
