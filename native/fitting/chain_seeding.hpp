// How a chain's random engines are seeded from the fit's seed and the chain index.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "sampler/mcmc.hpp"

namespace velt::fitting {

enum class Seeding {
  // Both engines of chain j seeded with (seed + j) mod 2^32: the seeding of
  // fit_backend, under which seed s + 1 repeats chains 1, 2, ... of seed s.
  offset,
  // The chain's engine seeded from std::seed_seq{seed_lo32, seed_hi32, j, 0} and
  // the sampler's from {seed_lo32, seed_hi32, j, 1}: all 64 bits of the seed and
  // the index enter every engine, so different seeds never share a chain, and the
  // last word keeps the two engines of one chain apart.
  sequence,
};

struct ChainSeeding {
  Seeding mode = Seeding::offset;
  std::uint64_t seed = 0;
};

// "offset" or "sequence"; throws std::invalid_argument otherwise.
Seeding parse_seeding(const std::string& name);

// The engine that draws chain j's starting partition and parameters.
std::mt19937 chain_engine(const ChainSeeding& seeding, int chain_index);

// The seed argument of chain j's sampler constructor: (seed + j) mod 2^32.
int sampler_seed(const ChainSeeding& seeding, int chain_index);

// Called right after the sampler is built. Offset seeding keeps the engine as the
// constructor seeded it; sequence seeding reseeds it from chain j's sequence.
void seed_sampler_engine(sampler::MCMC& mcmc, const ChainSeeding& seeding, int chain_index);

}  // namespace velt::fitting
