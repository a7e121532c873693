#include "results/point_predictive.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "graph/edge_list.hpp"

namespace velt::results {
namespace {

void require_non_negative(double value, const char* name) {
  // Written so that NaN fails too: it would make every term NaN.
  if (!(value >= 0.0)) throw std::invalid_argument(std::string(name) + " must be non-negative");
}

// The scorer indexes its tables by node and by label, so a bad node or label
// must be refused before any table is built.
void validate(int num_nodes, const std::vector<TestEdge>& train_edges,
              const std::vector<int>& partition, double density_in, double density_out,
              double concentration_in, double concentration_out,
              double degree_correction_concentration) {
  if (num_nodes < 0) throw std::invalid_argument("num_nodes must be non-negative");
  if (partition.empty()) throw std::invalid_argument("partition must not be empty");
  if (partition.size() < static_cast<std::size_t>(num_nodes)) {
    throw std::invalid_argument("partition must have at least num_nodes labels");
  }
  for (int label : partition) {
    if (label < 0) throw std::invalid_argument("partition labels must be non-negative");
    // One more than the largest label is the group count, which must fit an int.
    if (label == INT_MAX) throw std::invalid_argument("partition label is too large");
  }
  require_non_negative(density_in, "density_in");
  require_non_negative(density_out, "density_out");
  require_non_negative(concentration_in, "concentration_in");
  require_non_negative(concentration_out, "concentration_out");
  require_non_negative(degree_correction_concentration, "degree_correction_concentration");
  graph::EdgeRules rules;
  rules.out_of_range = "edge contains out-of-range node index";
  rules.bad_weight = "training edge weight must be finite and non-negative";
  // The bound a fit puts on its graph: every block total is a partial sum of
  // the rounded weights counted at both ends, which must fit an int.
  rules.too_heavy = "total training edge weight is too large for 32-bit counts";
  graph::check_edges(train_edges, num_nodes, rules);
}

}  // namespace

double log_posterior_predictive_at_point(int num_nodes, const std::vector<TestEdge>& train_edges,
                                         const std::vector<TestEdge>& test_edges,
                                         const std::vector<int>& partition, double density_in,
                                         double density_out, double concentration_in,
                                         double concentration_out,
                                         double degree_correction_concentration, double f) {
  validate(num_nodes, train_edges, partition, density_in, density_out, concentration_in,
           concentration_out, degree_correction_concentration);

  int largest = partition[0];
  for (int label : partition) {
    if (label > largest) largest = label;
  }
  const int B = 1 + largest;
  const auto groups = static_cast<std::size_t>(B);

  std::vector<int> node_counts(groups, 0);
  for (int i = 0; i < num_nodes; ++i) node_counts[partition[i]] += 1;

  // Block totals use rounded weights, the degrees the weights themselves. The
  // table is sparse: (row, column, weight) items sorted and merged per cell.
  std::vector<std::tuple<int, int, int>> items;
  items.reserve(train_edges.size() * 2);
  for (const auto& [u, v, w] : train_edges) {
    const int a = partition[u];
    const int b = partition[v];
    const int g = static_cast<int>(std::llround(w));
    items.emplace_back(a, b, g);
    if (u != v) items.emplace_back(b, a, g);
  }
  std::sort(items.begin(), items.end());
  sampler::BlockCounts edge_counts;
  edge_counts.rows.resize(groups);
  for (std::size_t i = 0; i < items.size();) {
    const int a = std::get<0>(items[i]);
    const int b = std::get<1>(items[i]);
    int total = 0;
    for (; i < items.size() && std::get<0>(items[i]) == a && std::get<1>(items[i]) == b; ++i) {
      total += std::get<2>(items[i]);
    }
    if (total != 0) edge_counts.rows[a].push_back(sampler::BlockEntry{b, total});
  }

  std::vector<double> degrees(static_cast<std::size_t>(num_nodes), 0.0);
  for (const auto& [u, v, w] : train_edges) {
    degrees[u] += w;
    if (u != v) degrees[v] += w;
  }

  SampleState sample;
  sample.chain_id = 0;
  sample.partition = partition;
  sample.num_groups = B;
  sample.density_in = density_in;
  sample.density_out = density_out;
  sample.variation_in = 0.5;
  sample.variation_out = 0.5;
  sample.degree_correction = 0.5;
  sample.node_counts = std::move(node_counts);
  sample.edge_counts = std::move(edge_counts);
  sample.concentration_in = concentration_in;
  sample.concentration_out = concentration_out;
  sample.degree_correction_concentration = degree_correction_concentration;

  std::vector<SampleState> samples;
  samples.push_back(std::move(sample));
  FitResult result(num_nodes, std::move(samples));
  result.set_training_degrees(degrees);
  return result.log_posterior_predictive(test_edges, f);
}

}  // namespace velt::results
