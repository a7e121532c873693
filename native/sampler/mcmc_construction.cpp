// Defines the constructors of MCMC (declared in sampler/mcmc.hpp) and round_weight.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "sampler/mcmc.hpp"

namespace velt::sampler {
namespace {

// Moves add and remove weights from integer block counts; whole-number weights
// keep every such update exact, so the counts cannot drift between audits.
void round_weights(Adjacency& neighbors) {
  // Both loops bind by reference, so the weights change in place; a copy of a row or entry would
  // leave the caller's adjacency fractional.
  for (auto& row : neighbors) {
    for (auto& entry : row) entry.second = round_weight(entry.second);
  }
}

// The comparison is exact: 3.0 passes while 2.9999 or a NaN fails. An adjacency with no weights
// counts as whole.
bool all_whole(const FlatAdjacency& adjacency) {
  return std::all_of(adjacency.weights.begin(), adjacency.weights.end(),
                     [](double w) { return w == std::round(w); });
}

}  // namespace

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The rounded value has to fit in
// an int.
int round_weight(double weight) { return static_cast<int>(std::llround(weight)); }

// Takes the rows by value, so rounding touches only this sampler's copy. The rounded rows are
// kept, and the flat form is built from them, so both hold the same weights.
MCMC::MCMC(Adjacency neighbors, std::vector<int> partition, int num_groups,
           bool num_groups_fixed, bool assortative, double variation_in,
           bool variation_in_fixed, double variation_out, bool variation_out_fixed,
           double degree_correction, bool degree_correction_fixed, int seed, double density_in,
           double density_out) {
  // Validation sees the weights as passed in, before rounding can change them.
  validate_sampler_input(neighbors, partition, variation_in, variation_out, degree_correction,
                         density_in, density_out);
  round_weights(neighbors);
  this->neighbors = std::move(neighbors);
  // The parameter has been moved from by now, so the rows must be read through the member.
  adjacency = FlatAdjacency::from(this->neighbors);
  initialise(std::move(partition), num_groups, num_groups_fixed, assortative, variation_in,
             variation_in_fixed, variation_out, variation_out_fixed, degree_correction,
             degree_correction_fixed, seed, density_in, density_out);
}

// Fills only the flat form and leaves the member neighbors unset.
MCMC::MCMC(const FlatAdjacency& adjacency, std::vector<int> partition, int num_groups,
           bool num_groups_fixed, bool assortative, double variation_in,
           bool variation_in_fixed, double variation_out, bool variation_out_fixed,
           double degree_correction, bool degree_correction_fixed, int seed, double density_in,
           double density_out) {
  validate_sampler_input(adjacency, partition, variation_in, variation_out, degree_correction,
                         density_in, density_out);
  // Rows rounded beforehand are shared as they are, not copied per sampler.
  this->adjacency = all_whole(adjacency) ? adjacency : adjacency.rounded();
  initialise(std::move(partition), num_groups, num_groups_fixed, assortative, variation_in,
             variation_in_fixed, variation_out, variation_out_fixed, degree_correction,
             degree_correction_fixed, seed, density_in, density_out);
}

// Shared by both constructors, which must set the member adjacency to whole weights first, because
// the edge total and the degrees are summed from it here.
void MCMC::initialise(std::vector<int> partition, int num_groups, bool num_groups_fixed,
                      bool assortative, double variation_in, bool variation_in_fixed,
                      double variation_out, bool variation_out_fixed, double degree_correction,
                      bool degree_correction_fixed, int seed, double density_in,
                      double density_out) {
  // Terms, beta, concentrations, the size term and the timings keep their zero
  // initialisers; move_weights starts empty.
  this->partition = std::move(partition);
  this->num_groups = num_groups;
  this->num_groups_fixed = num_groups_fixed;
  this->assortative = assortative;
  this->variation_in_fixed = variation_in_fixed;
  this->variation_out_fixed = variation_out_fixed;
  this->degree_correction_fixed = degree_correction_fixed;
  this->variation_in = variation_in;
  this->variation_out = variation_out;
  this->degree_correction = degree_correction;

  // A negative seed wraps modulo 2^32, so -1 seeds the engine with 4294967295.
  engine.seed(static_cast<std::uint32_t>(seed));

  num_nodes = static_cast<int>(this->partition.size());

  // The weights are whole numbers now, so these sums are exact in any order.
  double total_weight = 0.0;
  for (double w : adjacency.weights) total_weight += w;
  // An edge listed in the rows of both its ends is summed twice: edges of weight 2 and 3 total 10,
  // and half of that is 5.
  num_edges = round_weight(total_weight * 0.5);

  if (num_nodes > 0) {
    degrees.assign(num_nodes, 0);
    for (int i = 0; i < num_nodes; ++i) {
      for (std::size_t e = adjacency.begin(i); e < adjacency.end(i); ++e) {
        // A degree is the sum of a row's weights, not its number of neighbours: weights 2 and 1
        // give 3, and an empty row gives 0.
        degrees[i] += round_weight(adjacency.weights[e]);
      }
    }
  }

  // Starting at -1 makes an empty partition yield zero groups. Labels 0, 2, 2 yield three slots,
  // including one for the unused label 1; the tables are sized by the labels, not by num_groups.
  int largest_label = -1;
  for (int label : this->partition) largest_label = std::max(largest_label, label);
  const int initial_groups = largest_label + 1;
  node_counts.assign(initial_groups, 0);
  group_members.assign(initial_groups, {});
  member_positions.assign(static_cast<std::size_t>(num_nodes), 0);
  edge_counts.rows.assign(initial_groups, {});
  edge_counts_sum.assign(initial_groups, 0);

  if (!variation_in_fixed) free_parameters.emplace_back("variation_in");
  if (!variation_out_fixed) free_parameters.emplace_back("variation_out");
  if (!degree_correction_fixed) free_parameters.emplace_back("degree_correction");
  free_parameters.emplace_back("density_in");
  // With the other three parameters fixed and assortative false, density_in is the only entry in
  // the list.
  if (assortative) free_parameters.emplace_back("density_out");

  this->density_in = density_in;
  this->density_out = density_out;

  // Called once the settings and tables above are in place; the merge-split sweep ends with the
  // same call, passing true.
  check_state_bookkeeping(false);

  // A state that starts infinite or NaN cannot be compared by any move.
  for (double term : {H_b, H_M, H_k, H_A_G_k_M_b, H_A_G_b, H_A_b}) {
    if (!std::isfinite(term)) {
      // Thrown while the constructor is still running, so the caller never receives a sampler in
      // this state.
      throw std::invalid_argument("initial description length terms must all be finite");
    }
  }
}

}  // namespace velt::sampler
