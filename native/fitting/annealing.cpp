#include "fitting/annealing.hpp"

#include <algorithm>
#include <cmath>

#include "fitting/partition_score.hpp"

namespace velt::fitting {

bool is_anneal_point(int k, int samples) {
  const int starts = std::min(kAnnealStarts, samples);
  for (int j = 1; j <= starts; ++j) {
    if (k == static_cast<int>(static_cast<long long>(j) * samples / starts) - 1) return true;
  }
  return false;
}

namespace {

// Cooling leaves groups that only a chain of uphill moves would join, and
// parameters still drifting down: quench until a round gains nothing.
void quench(sampler::MCMC& mcmc, const std::function<void()>& after_sweep) {
  for (int round = 0; round < kMaxFinishRounds; ++round) {
    const double before = mcmc.H_A_b;
    mcmc.merge_groups_greedily();
    mcmc.merge_split_sweep(kAnnealBeta);
    after_sweep();
    if (!(mcmc.H_A_b < before - kFinishGain)) break;
  }
}

}  // namespace

void anneal(sampler::MCMC& mcmc, const ModelConfig& config,
            const std::function<void()>& after_sweep) {
  for (int k = 1; k <= kAnnealRampSweeps + kAnnealHoldSweeps; ++k) {
    const double progress = std::min(1.0, static_cast<double>(k) / kAnnealRampSweeps);
    mcmc.merge_split_sweep(std::pow(kAnnealBeta, progress));
    after_sweep();
  }
  quench(mcmc, after_sweep);
  // Parameters at their best for the partition reached can open new downhill moves.
  optimise_parameters(mcmc, config);
  quench(mcmc, after_sweep);
}

}  // namespace velt::fitting
