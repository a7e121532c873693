/*
 * Derives the seeds for a chain's start-up engine and its sampler's engine. In offset mode both
 * start from seed + chain index; in sequence mode each gets a std::seed_seq built from both 32-bit
 * halves of the seed, the chain index and a stream number, which keeps the two apart.
 */
#include "fitting/chain_seeding.hpp"

#include <stdexcept>

namespace velt::fitting {

namespace {

// seed + j modulo 2^32, formed in unsigned arithmetic so that it wraps.
std::uint32_t offset_seed(const ChainSeeding& seeding, int chain_index) {
  // The seed's upper half is dropped here, and 4294967295 with chain 1 wraps to 0.
  return static_cast<std::uint32_t>(seeding.seed) + static_cast<std::uint32_t>(chain_index);
}

enum class Stream : std::uint32_t { chain = 0, sampler = 1 };

std::seed_seq chain_sequence(const ChainSeeding& seeding, int chain_index, Stream stream) {
  // std::seed_seq cannot be copied or moved, so it has to be built in the return statement itself.
  return std::seed_seq{static_cast<std::uint32_t>(seeding.seed),
                       static_cast<std::uint32_t>(seeding.seed >> 32),
                       static_cast<std::uint32_t>(chain_index),
                       static_cast<std::uint32_t>(stream)};
}

}  // namespace

Seeding parse_seeding(const std::string& name) {
  if (name == "offset") return Seeding::offset;
  if (name == "sequence") return Seeding::sequence;
  throw std::invalid_argument("unknown seeding '" + name + "'. Accepted: offset, sequence");
}

std::mt19937 chain_engine(const ChainSeeding& seeding, int chain_index) {
  if (seeding.mode == Seeding::offset) return std::mt19937(offset_seed(seeding, chain_index));
  std::seed_seq sequence = chain_sequence(seeding, chain_index, Stream::chain);
  return std::mt19937(sequence);
}

int sampler_seed(const ChainSeeding& seeding, int chain_index) {
  // Sums above 2147483647 come out negative.
  return static_cast<int>(offset_seed(seeding, chain_index));
}

void seed_sampler_engine(sampler::MCMC& mcmc, const ChainSeeding& seeding, int chain_index) {
  if (seeding.mode == Seeding::offset) return;
  std::seed_seq sequence = chain_sequence(seeding, chain_index, Stream::sampler);
  // The constructor seeded the sampler's own engine from an int; nothing has drawn from it yet.
  mcmc.engine.seed(sequence);
}

}  // namespace velt::fitting
