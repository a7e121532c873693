// The numeric limits of the model's distributions in one place: every evaluation
// of the terms (the sampler's, the audit's, the statistics', the predictive
// queries') must switch between a distribution's forms at the same values, or
// two evaluations of one state would disagree.
#pragma once

namespace velt::numerics {

// Concentrations below this are floored to it: at 0 the negative binomial and
// the Dirichlet-multinomial degree prior have no finite form.
inline constexpr double kMinConcentration = 1e-12;
// Above this the negative binomial is taken in its Poisson limit.
inline constexpr double kPoissonConcentration = 1e12;
// From about this concentration on, the degree prior takes its uniform limit.
inline constexpr double kUniformDegreeConcentration = 1e8;
// Densities up to this keep every mean n * density * z finite (group sizes are
// below 2^31), so the closed forms of the node moves and statistics hold.
inline constexpr double kMaxDensity = 1e250;
// How closely, and in how many bisection steps, a variation is turned into its
// concentration (variation_to_concentration).
inline constexpr double kConcentrationTolerance = 1e-8;
inline constexpr int kConcentrationIterations = 100;

}  // namespace velt::numerics
