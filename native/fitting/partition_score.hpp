// The full description length of a given partition under a model, at the
// continuous parameters that minimise it: a score that compares partitions from
// any source on the model's own terms.
#pragma once

#include <string>
#include <vector>

#include "fitting/model_config.hpp"
#include "fitting/training_graph.hpp"
#include "sampler/mcmc.hpp"

namespace velt::fitting {

struct PartitionScore {
  double description_length = 0.0;  // H_A_b
  double H_b = 0.0;
  double H_k = 0.0;
  double H_M = 0.0;
  double H_A_G_k_M_b = 0.0;
  int num_groups = 0;
  double density_in = 0.0;
  double density_out = 0.0;
  double variation_in = 0.0;
  double variation_out = 0.0;
  double degree_correction = 0.0;
};

// Sets the free continuous parameters of the model (the densities, and the
// variations and degree correction where `config` leaves them free) to values
// that minimise the sampler's H_A_b for its current partition, then rescores
// every term. Draws nothing.
void optimise_parameters(sampler::MCMC& m, const ModelConfig& config);

// The model's free parameters (densities always; the variations and degree
// correction where the model leaves them free) are set to minimise H_A_b; the
// fixed ones keep the model's values. Any int labels are accepted. Throws
// std::invalid_argument for a bad node count, edge, partition length or model.
PartitionScore score_partition(int num_nodes, const std::vector<Edge>& edges,
                               const std::vector<int>& partition, const std::string& model,
                               bool degree_correction);

}  // namespace velt::fitting
