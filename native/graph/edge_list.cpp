#include "graph/edge_list.hpp"

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

namespace velt::graph {
namespace {

[[noreturn]] void fail(const EdgeRules& rules, const char* message) {
  if (rules.raise == EdgeRules::Raise::runtime_error) throw std::runtime_error(message);
  throw std::invalid_argument(message);
}

}  // namespace

EdgeList::EdgeList(const std::vector<std::tuple<int, int, double>>& edges) {
  auto columns = std::make_shared<Columns>();
  columns->sources.reserve(edges.size());
  columns->targets.reserve(edges.size());
  columns->weights.reserve(edges.size());
  for (const auto& [u, v, w] : edges) {
    columns->sources.push_back(u);
    columns->targets.push_back(v);
    columns->weights.push_back(w);
  }
  sources_ = columns->sources.data();
  targets_ = columns->targets.data();
  weights_ = columns->weights.data();
  size_ = edges.size();
  owned_ = std::move(columns);
}

EdgeList EdgeList::view(const std::int64_t* sources, const std::int64_t* targets,
                        const double* weights, std::size_t size) {
  EdgeList list;
  list.sources_ = sources;
  list.targets_ = targets;
  list.weights_ = weights;
  list.size_ = size;
  return list;
}

double training_weight(double weight) { return std::isfinite(weight) ? weight : 1.0; }

void check_edges(const EdgeList& edges, int num_nodes, const EdgeRules& rules) {
  const std::int64_t n = num_nodes;
  double total = 0.0;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const std::int64_t u = edges.source(k);
    const std::int64_t v = edges.target(k);
    if (u < 0 || u >= n || v < 0 || v >= n) fail(rules, rules.out_of_range);
    double w = edges.weight(k);
    if (rules.non_finite_is_one) w = training_weight(w);
    // Written so that NaN fails too.
    if (!(std::isfinite(w) && w >= 0.0)) fail(rules, rules.bad_weight);
    if (rules.too_heavy != nullptr) {
      total += 2.0 * std::round(w);
      if (!(total < static_cast<double>(INT_MAX))) fail(rules, rules.too_heavy);
    }
  }
}

}  // namespace velt::graph
