// The sampler's timers: the phases of a node move (under the module-wide
// `timing` switch) and each proposal; the seconds go to an accumulator of the
// sampler.
#pragma once

#include <chrono>

namespace velt::sampler {

using TermClock = std::chrono::system_clock;

// Adds the seconds since `start` to `accumulator` and returns the reading, which
// can start the next phase. Readings are local to the caller, so an enclosing
// measurement is not disturbed.
inline TermClock::time_point add_elapsed(double& accumulator, TermClock::time_point start) {
  const TermClock::time_point now = TermClock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start);
  accumulator += static_cast<double>(elapsed.count()) / 1e9;
  return now;
}

}  // namespace velt::sampler
