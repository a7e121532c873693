#include "fitting/partition_score.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <functional>
#include <random>
#include <stdexcept>
#include <utility>

#include "fitting/chain_runner.hpp"
#include "fitting/model_config.hpp"
#include "numerics/concentration.hpp"
#include "numerics/limits.hpp"
#include "numerics/line_search.hpp"
#include "sampler/mcmc.hpp"

namespace velt::fitting {

namespace {

// Minimises f on [lo, hi]: a grid finds the best cell (the terms need not be
// unimodal near the ends of a range), golden sections then narrow it down.
double minimise_on(const std::function<double(double)>& f, double lo, double hi,
                   int golden_steps) {
  constexpr int kGrid = 24;
  int best = 0;
  double best_value = INFINITY;
  for (int k = 0; k <= kGrid; ++k) {
    const double value = f(lo + (hi - lo) * k / kGrid);
    if (value < best_value) {
      best_value = value;
      best = k;
    }
  }
  double a = lo + (hi - lo) * std::max(0, best - 1) / kGrid;
  double b = lo + (hi - lo) * std::min(kGrid, best + 1) / kGrid;
  const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
  double c = b - ratio * (b - a);
  double d = a + ratio * (b - a);
  double fc = f(c);
  double fd = f(d);
  for (int step = 0; step < golden_steps; ++step) {
    if (fc < fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - ratio * (b - a);
      fc = f(c);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + ratio * (b - a);
      fd = f(d);
    }
  }
  const double x = fc < fd ? c : d;
  // The grid point stays when the narrowed search found nothing better.
  return std::min(fc, fd) <= best_value ? x : lo + (hi - lo) * best / kGrid;
}

double concentration_of(double variation) {
  return numerics::variation_to_concentration(variation, numerics::kConcentrationTolerance,
                                              numerics::kConcentrationIterations);
}

// Variation 1 means concentration 0, where the terms are not finite.
constexpr double kMaxVariation = 1.0 - 1e-9;
// Densities are searched over this many e-folds either side of their start.
constexpr double kLogRange = 12.0;

}  // namespace

namespace {

// Each setter puts one parameter (the densities by their logarithm) into m and
// returns the term it enters, scored from `stats`: the trial values of both fits.
struct ParameterSetters {
  std::function<double()> H_M;
  std::function<double(double)> density_in;
  std::function<double(double)> density_out;
  std::function<double(double)> variation_in;
  std::function<double(double)> variation_out;
  std::function<double(double)> degree_correction;
};

ParameterSetters parameter_setters(sampler::MCMC& m, const sampler::TermStatistics& stats) {
  ParameterSetters set;
  set.H_M = [&m, &stats] {
    return sampler::evaluate_H_M(stats, m.density_in, m.density_out, m.concentration_in,
                                 m.concentration_out)
        .value;
  };
  const auto H_M = set.H_M;
  set.density_in = [&m, H_M](double log_density) {
    m.density_in = std::exp(log_density);
    if (!m.assortative) m.density_out = m.density_in;
    return H_M();
  };
  set.density_out = [&m, H_M](double log_density) {
    m.density_out = std::exp(log_density);
    return H_M();
  };
  set.variation_in = [&m, H_M](double v) {
    m.variation_in = v;
    m.concentration_in = concentration_of(v);
    return H_M();
  };
  set.variation_out = [&m, H_M](double v) {
    m.variation_out = v;
    m.concentration_out = concentration_of(v);
    return H_M();
  };
  set.degree_correction = [&m, &stats](double d) {
    m.degree_correction = d;
    m.degree_correction_concentration = concentration_of(d);
    return sampler::evaluate_H_k(stats, m.degree_correction_concentration).value;
  };
  return set;
}

// The local search of FitEffort::near_current: the same coordinates as the full
// fit, each searched from its current value. Steps are the full fit's grid
// spacing; tolerances leave errors in H far below what separates partitions.
constexpr double kNearLogStep = 1.0;
constexpr double kNearLogTolerance = 1e-4;
constexpr double kNearVariationStep = 1.0 / 24.0;
constexpr double kNearVariationTolerance = 1e-5;
// Rounds end once one lowers H_M by less than this (nats), plus this share of
// it: far less than the gains the minimiser's moves are judged by.
constexpr double kNearRoundGain = 1e-3;
constexpr double kNearRoundShare = 1e-9;

void optimise_near_current(sampler::MCMC& m, const ModelConfig& config,
                           const sampler::TermStatistics& stats, int rounds) {
  const ParameterSetters set = parameter_setters(m, stats);
  double value = set.H_M();
  // Leaves the state at the best point found; value is H_M there.
  const auto search = [&](const std::function<double(double)>& set, double x0, double lo,
                          double hi, double step, double tolerance) {
    const numerics::LineMinimum best =
        numerics::minimise_near(set, x0, value, lo, hi, step, tolerance);
    value = set(best.x);
  };
  for (int round = 0; round < rounds; ++round) {
    const double before = value;
    const double log_in = std::log(m.density_in);
    search(set.density_in, log_in, log_in - kLogRange, log_in + kLogRange, kNearLogStep,
           kNearLogTolerance);
    if (m.assortative) {
      const double log_out = std::log(m.density_out);
      search(set.density_out, log_out, log_out - kLogRange, log_out + kLogRange, kNearLogStep,
             kNearLogTolerance);
    }
    if (!config.variation_in_fixed) {
      search(set.variation_in, m.variation_in, 0.0, kMaxVariation, kNearVariationStep,
             kNearVariationTolerance);
    }
    if (!config.variation_out_fixed) {
      search(set.variation_out, m.variation_out, 0.0, kMaxVariation, kNearVariationStep,
             kNearVariationTolerance);
    }
    if (!(before - value > kNearRoundGain + kNearRoundShare * std::fabs(value))) break;
  }
  if (!config.degree_correction_fixed) {
    const double start = m.degree_correction;
    const numerics::LineMinimum best =
        numerics::minimise_near(set.degree_correction, start, set.degree_correction(start), 0.0,
                                kMaxVariation, kNearVariationStep, kNearVariationTolerance);
    set.degree_correction(best.x);
  }
}

}  // namespace

void optimise_parameters(sampler::MCMC& m, const ModelConfig& config, const FitEffort& effort) {
  const double start_in = m.density_in;
  const double start_out = m.density_out;
  // The partition stays put, so the sufficient statistics are built once and
  // every trial value is scored from them, as calculate_H_M and calculate_H_k
  // would score it from statistics built afresh.
  const sampler::TermStatistics stats =
      sampler::build_term_statistics(m.num_nodes, m.num_groups, m.node_counts, m.edge_counts,
                                     m.edge_counts_sum, m.degrees);
  // A density of zero (no edges where it applies) has no logarithm to search
  // near: the full search then starts from the estimate instead.
  const bool can_start_near = std::isfinite(std::log(m.density_in)) &&
                              std::isfinite(std::log(m.density_out));
  if (effort.near_current && can_start_near) {
    optimise_near_current(m, config, stats, effort.rounds);
    m.check_state_bookkeeping(false);
    return;
  }
  const ParameterSetters set = parameter_setters(m, stats);
  // The terms couple the densities with the variations; a few rounds of
  // coordinate descent settle them.
  const int steps = effort.golden_steps;
  for (int round = 0; round < effort.rounds; ++round) {
    const double centre_in = std::log(round == 0 ? start_in : m.density_in);
    set.density_in(
        minimise_on(set.density_in, centre_in - kLogRange, centre_in + kLogRange, steps));
    if (m.assortative) {
      const double centre_out = std::log(round == 0 ? start_out : m.density_out);
      set.density_out(
          minimise_on(set.density_out, centre_out - kLogRange, centre_out + kLogRange, steps));
    }
    if (!config.variation_in_fixed) {
      set.variation_in(minimise_on(set.variation_in, 0.0, kMaxVariation, steps));
    }
    if (!config.variation_out_fixed) {
      set.variation_out(minimise_on(set.variation_out, 0.0, kMaxVariation, steps));
    }
  }
  if (!config.degree_correction_fixed) {
    set.degree_correction(minimise_on(set.degree_correction, 0.0, kMaxVariation, steps));
  }
  // Every term and total from the final parameters.
  m.check_state_bookkeeping(false);
}

PartitionScore score_partition(int num_nodes, const graph::EdgeList& edges,
                               const std::vector<int>& partition, const std::string& model,
                               bool degree_correction, const std::string& weight_model) {
  if (num_nodes <= 0) throw std::invalid_argument("num_nodes must be positive");
  if (partition.size() != static_cast<std::size_t>(num_nodes)) {
    throw std::invalid_argument("partition must have num_nodes labels");
  }
  const ModelConfig config = resolve_model(model, degree_correction);
  std::optional<sampler::WeightedEdges> split;
  std::optional<numerics::WeightKernel> kernel;
  if (!sampler::weights_are_counts(weight_model)) {
    kernel = numerics::weight_kernel_named(weight_model);
    split = sampler::split_weighted_edges(edges, num_nodes, *kernel, 0);
  }
  sampler::Adjacency neighbors = build_adjacency(num_nodes, split ? split->topology : edges);
  sampler::validate_adjacency(neighbors, num_nodes);

  // The labels are the caller's, so the start-up engine is never drawn from.
  std::mt19937 unused_engine(0);
  int num_groups = 0;
  std::vector<int> labels = starting_partition(partition, num_nodes, unused_engine, num_groups);
  const double variation_in = std::isnan(config.variation_in) ? 0.5 : config.variation_in;
  const double variation_out = std::isnan(config.variation_out) ? 0.5 : config.variation_out;
  sampler::MCMC m(std::move(neighbors), std::move(labels), num_groups, true, config.assortative,
                  variation_in, config.variation_in_fixed, variation_out,
                  config.variation_out_fixed, config.degree_correction,
                  config.degree_correction_fixed, 0, -1.0, -1.0);
  if (split) m.use_weight_model(sampler::build_weight_model(m.adjacency, *split, *kernel, 0));

  optimise_parameters(m, config);

  return record_sample(m, 0, false);
}

}  // namespace velt::fitting
