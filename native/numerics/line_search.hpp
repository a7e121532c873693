// A local minimum of a function of one variable, searched from a point that is
// already near it: the minimiser's refits of the model's parameters, whose best
// values move little from one partition to the next.
#pragma once

#include <functional>

namespace velt::numerics {

struct LineMinimum {
  double x = 0.0;
  double value = 0.0;
};

// From x0 in [lo, hi] (f(x0) = f0), a bracket of the nearest local minimum:
// f at x0 +- step, then steps doubling downhill until f rises or a bound is
// reached. Brent's parabolic steps (golden sections where a parabola is not
// trusted) then narrow it until it is about 2 * tolerance wide, or until
// max_evaluations calls of f in all. Returns the best point evaluated, so
// never one worse than x0. The cost: a handful of calls when x0 is close,
// against the 25 of a grid over the whole range.
LineMinimum minimise_near(const std::function<double(double)>& f, double x0, double f0,
                          double lo, double hi, double step, double tolerance,
                          int max_evaluations = 40);

}  // namespace velt::numerics
