#include "numerics/line_search.hpp"

#include <algorithm>
#include <cmath>

namespace velt::numerics {

namespace {

// The share of the larger side a golden-section step moves into.
constexpr double kGoldenStep = 0.3819660112501051;

// Counts the calls, keeps the best point seen.
struct Counted {
  const std::function<double(double)>& f;
  int calls = 0;
  LineMinimum best;

  double operator()(double x) {
    ++calls;
    const double value = f(x);
    if (value < best.value) best = {x, value};
    return value;
  }
};

}  // namespace

LineMinimum minimise_near(const std::function<double(double)>& f, double x0, double f0,
                          double lo, double hi, double step, double tolerance,
                          int max_evaluations) {
  x0 = std::clamp(x0, lo, hi);
  Counted eval{f, 0, {x0, f0}};

  // The bracket: a < x < b with f(x) no higher than at a or b (x may sit on a
  // bound when f falls towards it).
  double a = std::max(lo, x0 - step);
  double b = std::min(hi, x0 + step);
  double x = x0;
  double fx = f0;
  const double fa = a < x0 ? eval(a) : INFINITY;
  const double fb = b > x0 ? eval(b) : INFINITY;
  if (fa < fx || fb < fx) {
    // Walk downhill, doubling the step, until f rises or the bound is reached.
    const double direction = fa < fb ? -1.0 : 1.0;
    double behind = x0;  // the point uphill of x
    x = direction < 0 ? a : b;
    fx = direction < 0 ? fa : fb;
    double stride = step;
    while (true) {
      stride *= 2.0;
      const double next = std::clamp(x + direction * stride, lo, hi);
      if (next == x || eval.calls >= max_evaluations) {
        // At the bound: the minimum lies between it and the point uphill.
        a = std::min(x, behind);
        b = std::max(x, behind);
        break;
      }
      const double f_next = eval(next);
      if (!(f_next < fx)) {
        a = std::min(behind, next);
        b = std::max(behind, next);
        break;
      }
      behind = x;
      x = next;
      fx = f_next;
    }
  }

  // Brent's minimisation within [a, b] from x: w and v are the second best and
  // previous second best points, d the last step and e the one before.
  double w = x;
  double v = x;
  double fw = fx;
  double fv = fx;
  double d = 0.0;
  double e = 0.0;
  while (eval.calls < max_evaluations) {
    const double middle = 0.5 * (a + b);
    const double tol1 = tolerance;
    const double tol2 = 2.0 * tol1;
    if (std::fabs(x - middle) <= tol2 - 0.5 * (b - a)) break;
    bool golden = true;
    if (std::fabs(e) > tol1) {
      // A parabola through x, w and v.
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      const double before = e;
      e = d;
      if (std::fabs(p) < std::fabs(0.5 * q * before) && p > q * (a - x) && p < q * (b - x)) {
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = middle >= x ? tol1 : -tol1;
        golden = false;
      }
    }
    if (golden) {
      e = x >= middle ? a - x : b - x;
      d = kGoldenStep * e;
    }
    // Never outside the range: a parameter off its range is not a value.
    const double u =
        std::clamp(std::fabs(d) >= tol1 ? x + d : x + (d >= 0.0 ? tol1 : -tol1), lo, hi);
    const double fu = eval(u);
    if (fu <= fx) {
      if (u >= x) {
        a = x;
      } else {
        b = x;
      }
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u < x) {
        a = u;
      } else {
        b = u;
      }
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  return eval.best;
}

}  // namespace velt::numerics
