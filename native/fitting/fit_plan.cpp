/*
 * Checks a fit's inputs and prepares the data its chains share. With weights as counts, plan_fit
 * validates, builds the rows and derives the degrees, the graph text and the rounded adjacency
 * from them. With another weight model it splits the edges into topology and weights, plans the
 * topology by calling itself, and attaches the weight model to that plan.
 */
#include "fitting/fit_plan.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "fitting/fit_origin.hpp"
#include "fitting/inference_method.hpp"

namespace velt::fitting {

namespace {

// Widened before multiplying, so the product itself cannot overflow: 50000 * 50000 = 2500000000 is
// computed exactly and refused. Only the upper bound is tested, as validate_schedule rules out
// negative counts first.
bool product_fits_int(int a, int b) {
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  return product <= std::numeric_limits<int>::max();
}

void validate_schedule(int sweeps, int burn_sweeps, int num_chains, int samples_per_chain,
                       int thinning) {
  const bool counts_valid = sweeps > 0 && burn_sweeps >= 0 && num_chains >= 1 &&
                            samples_per_chain > 0 && thinning > 0;
  // The progress totals are ints; a schedule they cannot hold is refused too.
  if (!counts_valid || !product_fits_int(burn_sweeps, num_chains) ||
      !product_fits_int(samples_per_chain, num_chains)) {
    throw std::invalid_argument("invalid MCMC schedule parameters");
  }
}

sampler::FlatAdjacency training_rows(int num_nodes, const graph::EdgeList& edges,
                                     RowOrder order) {
  if (order == RowOrder::maps) {
    return sampler::FlatAdjacency::from(build_adjacency(num_nodes, edges));
  }
  // The edges are checked against the node count before any row is built from them.
  graph::check_edges(edges, num_nodes, training_edge_rules());
  return sampler::FlatAdjacency::from_edges(num_nodes, edges);
}

}  // namespace

RowOrder row_order(const std::string& method) {
  try {
    return resolve_method(method) == InferenceMethod::merge_split ? RowOrder::sorted
                                                                   : RowOrder::maps;
  } catch (const std::invalid_argument&) {
    return RowOrder::maps;
  }
}

FitPlan plan_fit(int num_nodes, const graph::EdgeList& edges, const std::string& model,
                 bool degree_correction, int sweeps, int burn_sweeps, int num_chains,
                 int samples_per_chain, int thinning, const std::vector<int>& initial_partition,
                 RowOrder order, const std::string& weight_model) {
  if (!sampler::weights_are_counts(weight_model)) {
    // Repeated from the plain path below because the split already uses num_nodes, before the
    // inner call could check it.
    if (num_nodes < 0) throw std::invalid_argument("num_nodes must be non-negative");
    const numerics::WeightKernel kernel = numerics::weight_kernel_named(weight_model);
    const sampler::WeightedEdges split = sampler::split_weighted_edges(edges, num_nodes, kernel, 0);
    // No weight model is passed on, so the inner call takes the default "counts" and the recursion
    // ends after one level.
    FitPlan plan = plan_fit(num_nodes, split.topology, model, degree_correction, sweeps,
                            burn_sweeps, num_chains, samples_per_chain, thinning,
                            initial_partition, order);
    plan.weights = sampler::build_weight_model(plan.adjacency, split, kernel, 0);
    return plan;
  }
  if (num_nodes < 0) throw std::invalid_argument("num_nodes must be non-negative");
  validate_schedule(sweeps, burn_sweeps, num_chains, samples_per_chain, thinning);
  FitPlan plan;
  plan.config = resolve_model(model, degree_correction);
  sampler::FlatAdjacency rows = training_rows(num_nodes, edges, order);
  // An empty partition means none was given. Only the length is checked here, not the labels.
  if (!initial_partition.empty() &&
      initial_partition.size() != static_cast<std::size_t>(num_nodes)) {
    throw std::invalid_argument("initial_partition must have num_nodes labels");
  }
  // Refuse here what a chain's sampler would refuse, so no thread starts on bad input.
  sampler::check_total_weight(rows);
  // The degrees and the graph text come from the rows before rounding; taken from plan.adjacency
  // they would describe the rounded weights instead.
  plan.training_degrees = rows.row_sums();
  plan.graph_entry = describe_graph(num_nodes, rows);
  plan.adjacency = rows.rounded();
  return plan;
}

}  // namespace velt::fitting
