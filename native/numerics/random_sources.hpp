// The module's random sources. Every sampler draws from `rng`; each thread has its
// own engine (seeded from `rd` on first use, reseeded by every sampler built on
// that thread), so chains running in parallel never share one.
#pragma once

#include <cstdint>
#include <random>

namespace velt::numerics {

// The platform's non-deterministic source ("default" token). Shared by all
// threads, so only reach it through seed_from_rd(), which serialises access.
std::random_device& rd();
std::uint32_t seed_from_rd();

// MT19937 of the calling thread.
inline thread_local std::mt19937 rng{seed_from_rd()};

// Uniform real on [0, 1): 0.0 + 1.0 * canonical(two engine outputs, first one low).
inline thread_local std::uniform_real_distribution<double> uniform_random{0.0, 1.0};

// Draw primitives on any engine (the chain runner passes its own).
double canonical_draw(std::mt19937& engine);
int uniform_int_draw(std::mt19937& engine, int lo, int hi);  // closed range [lo, hi]
double standard_normal_draw(std::mt19937& engine);           // fresh distribution per call

}  // namespace velt::numerics
