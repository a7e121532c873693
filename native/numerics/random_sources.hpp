// Draw primitives on an engine the caller owns. Every sampler holds its own
// MT19937 (MCMC::engine) and every chain its own start-up engine, so no draw
// depends on which other samplers exist or on the thread that makes it.
#pragma once

#include <random>

namespace velt::numerics {

// Uniform real on [0, 1): 0.0 + 1.0 * canonical(two engine outputs, first one low).
double uniform_random(std::mt19937& engine);
double canonical_draw(std::mt19937& engine);
int uniform_int_draw(std::mt19937& engine, int lo, int hi);  // closed range [lo, hi]
double standard_normal_draw(std::mt19937& engine);           // fresh distribution per call

}  // namespace velt::numerics
