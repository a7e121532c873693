// One stored sample of one chain: a snapshot of the sampler after a block of sweeps.
#pragma once

#include <vector>

#include "counts/block_counts.hpp"

namespace velt::fitting {

struct SampleState {
  int chain_id = 0;
  std::vector<int> partition;
  int num_groups = 0;
  double density_in = 0.0;
  double density_out = 0.0;
  double variation_in = 0.0;
  double variation_out = 0.0;
  double degree_correction = 0.0;
  double H_b = 0.0;
  double H_M = 0.0;
  double H_k = 0.0;
  double H_A_G_k_M_b = 0.0;
  double H_A_G_b = 0.0;
  double description_length = 0.0;  // H_A_b
  double H_W = 0.0;  // the weight term (0 when weights are counts)
  std::vector<int> node_counts;  // empty unless predictive data is stored
  // Block counts in the sampler's sparse form: edge_counts.rows[r] lists the
  // (group s, count e_rs) pairs of row r with e_rs != 0, sorted by s; the rows
  // number num_groups. Empty (no rows) unless predictive data is stored.
  sampler::BlockCounts edge_counts;
  double concentration_in = 0.0;
  double concentration_out = 0.0;
  double degree_correction_concentration = 0.0;
};

}  // namespace velt::fitting
