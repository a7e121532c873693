// Defines members of MCMC declared in sampler/mcmc.hpp: the Metropolis update of
// one continuous parameter, and its entry in the merge-split method's sweep.
#include <cmath>
#include <random>
#include <string>

#include "numerics/concentration.hpp"
#include "numerics/diagnostics.hpp"
#include "numerics/limits.hpp"
#include "numerics/proposals.hpp"
#include "numerics/random_sources.hpp"
#include "sampler/acceptance.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/merge_split.hpp"
#include "sampler/sweep_move.hpp"

namespace velt::sampler {

namespace {

constexpr double kStep = 0.05;
constexpr double kDensityScale = 1.0;

double to_concentration(double variation) {
  return numerics::variation_to_concentration(variation, numerics::kConcentrationTolerance,
                                              numerics::kConcentrationIterations);
}

// About kParameterProposals proposals per free parameter and sweep of the
// merge-split method: each one rescores H_M over every pair of groups, which
// the fine partitions that method can sample make costly, and a few per sweep
// keep the parameters mixed.
double parameter_move_weight(const MCMC& m) {
  return kParameterProposals * static_cast<double>(m.free_parameters.size());
}

ProposalTimer propose_parameter(MCMC& m) {
  m.propose_parameter_move();
  return &MCMC::time_parameter_proposals;
}

}  // namespace

const SweepMove kParameterMove = {"parameter_move", parameter_move_weight, propose_parameter};

void MCMC::propose_parameter_move() {
  if (numerics::verbose) numerics::print("Proposing parameter move");
  if (free_parameters.empty()) return;

  const int index =
      numerics::uniform_int_draw(engine, 0, static_cast<int>(free_parameters.size()) - 1);
  const std::string& name = free_parameters[index];

  // The parameter, its derived concentration (if any) and the one term it enters.
  double* parameter = nullptr;
  double* concentration = nullptr;
  bool rescores_H_k = false;
  if (name == "degree_correction") {
    parameter = &degree_correction;
    concentration = &degree_correction_concentration;
    rescores_H_k = true;
  } else if (name == "variation_in") {
    parameter = &variation_in;
    concentration = &concentration_in;
  } else if (name == "variation_out") {
    parameter = &variation_out;
    concentration = &concentration_out;
  } else if (name == "density_in") {
    parameter = &density_in;
  } else if (name == "density_out") {
    parameter = &density_out;
  } else {
    return;
  }

  const double old_value = *parameter;
  const double old_density_out = density_out;
  const double old_concentration = concentration != nullptr ? *concentration : 0.0;
  // A parameter of the diagonal alone (not tied to density_out) changes only the
  // diagonal part of H_M; the pairs between groups, most of its cost, stay.
  const bool inner = parameter == &variation_in || (parameter == &density_in && assortative);
  const bool diagonal_only = inner && !numerics::verbose;
  const double old_diagonal = diagonal_only ? H_M_diagonal_part(statistics) : 0.0;
  if (concentration != nullptr) {
    *parameter = numerics::uniform_proposal(engine, old_value, kStep);
    *concentration = to_concentration(*parameter);
  } else {
    *parameter = numerics::exponential_proposal(engine, old_value, kDensityScale, kStep);
    // Without assortativity one density serves inside and between groups.
    if (parameter == &density_in && !assortative) density_out = density_in;
  }

  double& term = rescores_H_k ? H_k : H_M;
  const double old_term = term;
  // From the histograms that node moves keep current: O(distinct values).
  if (diagonal_only) {
    term = old_term - (H_M_diagonal_part(statistics) - old_diagonal);
  } else {
    term = rescores_H_k ? H_k_from(statistics).value : H_M_from(statistics).value;
  }
  const double delta = term - old_term;

  if (accept_log_ratio(-beta * delta, engine)) {
    H_A_G_b += delta;
    H_A_b += delta;
    return;
  }

  // Rejected: restore exactly. The concentration derived from the old value is
  // the one held before, so it is put back rather than solved for again.
  *parameter = old_value;
  if (parameter == &density_in) density_out = old_density_out;
  if (concentration != nullptr) *concentration = old_concentration;
  term = old_term;
}

}  // namespace velt::sampler
