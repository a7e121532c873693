// The full description length of a given partition under a model, at the
// continuous parameters that minimise it: a score that compares partitions from
// any source on the model's own terms.
#pragma once

#include <string>
#include <vector>

#include "fitting/model_config.hpp"
#include "results/sample_state.hpp"
#include "fitting/training_graph.hpp"
#include "sampler/mcmc.hpp"

namespace velt::fitting {

// The scored state, recorded like a sample (chain 0, no block counts):
// `description_length` is H_A_b at the best parameters.
using PartitionScore = SampleState;

// How hard optimise_parameters works: rounds of coordinate descent over the
// parameters, and golden-section steps per parameter after a grid of 25 points.
// The defaults settle the parameters to about 1e-8 of their ranges; the
// minimiser's levels, which only compare partitions, take a lighter fit.
struct FitEffort {
  int rounds = 4;
  int golden_steps = 40;
  // Search each parameter near the value the state holds (a bracket, then
  // Brent's steps; golden_steps unused) instead of over its whole range, and
  // end the rounds once one gains little: for refits after a change of the
  // partition small enough that the best values move little.
  bool near_current = false;
};

// Sets the free continuous parameters of the model (the densities, and the
// variations and degree correction where `config` leaves them free) to values
// that minimise the sampler's H_A_b for its current partition, then rescores
// every term. Draws nothing.
void optimise_parameters(sampler::MCMC& m, const ModelConfig& config,
                         const FitEffort& effort = {});

// The model's free parameters (densities always; the variations and degree
// correction where the model leaves them free) are set to minimise H_A_b; the
// fixed ones keep the model's values. Any int labels are accepted. Throws
// std::invalid_argument for a bad node count, edge, partition length or model.
// A `weight_model` other than "counts" scores the topology and adds the weight
// term of that kernel (see plan_fit).
PartitionScore score_partition(int num_nodes, const graph::EdgeList& edges,
                               const std::vector<int>& partition, const std::string& model,
                               bool degree_correction, const std::string& weight_model = "counts");

}  // namespace velt::fitting
