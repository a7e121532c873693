// The merge-split method's search for the minimum description length: copies of
// a chain are cooled and quenched, and their end states become candidates.
#pragma once

#include <functional>

#include "fitting/model_config.hpp"
#include "sampler/mcmc.hpp"

namespace velt::fitting {

// Annealed copies per chain, taken at stored samples spread evenly over the
// sampling phase, the last one included. Several starts guard against the
// local minima that one cooling can end in on small graphs.
constexpr int kAnnealStarts = 1;

// The inverse temperature rises geometrically to kAnnealBeta over
// kAnnealRampSweeps sweeps, then kAnnealHoldSweeps more run at kAnnealBeta.
constexpr int kAnnealRampSweeps = 20;
constexpr int kAnnealHoldSweeps = 5;
constexpr double kAnnealBeta = 1000.0;

// Then rounds of greedy merges and one sweep at kAnnealBeta, until a round
// lowers H_A_b by less than kFinishGain nats, at most kMaxFinishRounds.
constexpr int kMaxFinishRounds = 10;
constexpr double kFinishGain = 0.01;

// True when a copy is annealed after stored sample k of `samples` (0-based).
bool is_anneal_point(int k, int samples);

// Cools the sampler, quenches it, sets the parameters to their best values
// for the partition reached and quenches again. `after_sweep` runs after every
// sweep (a chain passes its cancel check, which may throw).
void anneal(sampler::MCMC& mcmc, const ModelConfig& config,
            const std::function<void()>& after_sweep = [] {});

}  // namespace velt::fitting
