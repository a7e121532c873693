// Checks on the sampler's input, run before any state is built: anything that
// passes here is representable, so the sampler never ends the process on it.
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sampler/mcmc.hpp"

namespace velt::sampler {
namespace {

// A view, so fixed messages cost nothing in the loops over every entry.
void require(bool condition, std::string_view message) {
  if (!condition) throw std::invalid_argument(std::string(message));
}

void validate_partition(const std::vector<int>& partition) {
  int largest = -1;
  for (int label : partition) {
    require(label >= 0, "partition labels must be non-negative");
    if (label > largest) largest = label;
  }
  // More labels than nodes always leaves a gap; checking this first also keeps
  // the table below no larger than the partition.
  const auto num_nodes = static_cast<long long>(partition.size());
  require(largest < num_nodes, "partition labels must leave no unused label below the largest");
  std::vector<char> used(static_cast<std::size_t>(largest + 1), 0);
  for (int label : partition) used[label] = 1;
  for (char in_use : used) {
    require(in_use != 0, "partition labels must leave no unused label below the largest");
  }
}

// In [0, 1]; NaN fails the comparison and is rejected with the rest.
void validate_unit_interval(double value, const char* name) {
  require(value >= 0.0 && value <= 1.0, std::string(name) + " must be in [0, 1]");
}

void validate_densities(double density_in, double density_out) {
  require(!std::isnan(density_in),
          "density_in must be a number (negative to derive it from the data)");
  if (density_in < 0) return;  // both densities are derived from the data
  // A zero density makes a later move's terms infinite, then NaN.
  require(std::isfinite(density_in) && density_in > 0,
          "density_in must be a finite number greater than 0");
  require(std::isfinite(density_out) && density_out > 0,
          "density_out must be a finite number greater than 0");
}

}  // namespace

void validate_adjacency(const Adjacency& neighbors, int num_nodes) {
  require(neighbors.size() >= static_cast<std::size_t>(num_nodes < 0 ? 0 : num_nodes),
          "neighbors must hold one map per node (got " + std::to_string(neighbors.size()) +
              " for " + std::to_string(num_nodes) + " nodes)");

  // Messages naming nodes are built only on failure: these loops visit every entry.
  for (std::size_t i = 0; i < neighbors.size(); ++i) {
    for (const auto& [j, weight] : neighbors[i]) {
      if (j < 0 || j >= num_nodes) {
        throw std::invalid_argument("neighbor index " + std::to_string(j) + " of node " +
                                    std::to_string(i) + " is outside [0, " +
                                    std::to_string(num_nodes) + ")");
      }
      require(std::isfinite(weight), "edge weight must be finite");
      require(weight >= 0, "edge weight must be non-negative");
    }
  }

  // Every index is in range now, so each reverse lookup is safe.
  for (std::size_t i = 0; i < neighbors.size(); ++i) {
    for (const auto& [j, weight] : neighbors[i]) {
      const auto& reverse = neighbors[j];
      const auto found = reverse.find(static_cast<int>(i));
      if (found == reverse.end() || found->second != weight) {
        throw std::invalid_argument("adjacency must be symmetric: weight of " +
                                    std::to_string(i) + " -> " + std::to_string(j) +
                                    " differs from " + std::to_string(j) + " -> " +
                                    std::to_string(i));
      }
    }
  }

  // Every block count, degree and group total is a partial sum of the rounded
  // weights, and ln n! forms n + 1 in int, so the whole sum must stay below INT_MAX.
  double total = 0.0;
  for (const auto& row : neighbors) {
    for (const auto& entry : row) {
      total += std::round(entry.second);
      require(total < static_cast<double>(INT_MAX),
              "total edge weight is too large for 32-bit counts");
    }
  }
}

void validate_sampler_input(const Adjacency& neighbors, const std::vector<int>& partition,
                            double variation_in, double variation_out, double degree_correction,
                            double density_in, double density_out) {
  require(partition.size() <= static_cast<std::size_t>(INT_MAX), "partition has too many nodes");
  validate_partition(partition);
  validate_adjacency(neighbors, static_cast<int>(partition.size()));
  validate_unit_interval(variation_in, "variation_in");
  validate_unit_interval(variation_out, "variation_out");
  validate_unit_interval(degree_correction, "degree_correction");
  validate_densities(density_in, density_out);
}

void validate_sampler_input(const FlatAdjacency& adjacency, const std::vector<int>& partition,
                            double variation_in, double variation_out, double degree_correction,
                            double density_in, double density_out) {
  require(partition.size() <= static_cast<std::size_t>(INT_MAX), "partition has too many nodes");
  validate_partition(partition);
  // The rows were built for a node count; their targets are below it.
  require(adjacency.num_rows() == partition.size(),
          "neighbors must hold one map per node (got " + std::to_string(adjacency.num_rows()) +
              " for " + std::to_string(partition.size()) + " nodes)");
  check_total_weight(adjacency);
  validate_unit_interval(variation_in, "variation_in");
  validate_unit_interval(variation_out, "variation_out");
  validate_unit_interval(degree_correction, "degree_correction");
  validate_densities(density_in, density_out);
}

}  // namespace velt::sampler
