// Defines the members of MCMC declared in sampler/mcmc.hpp that keep the weight
// term H_W: the pair statistics a node move or a merge changes, and the change
// of H_W, read from those pairs alone.
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "sampler/mcmc.hpp"

namespace velt::sampler {

namespace {

// Stands for the id of a group a move would open: no group holds it.
constexpr int kOpeningId = INT_MAX;

using numerics::PairWeight;

PairWeight plus(const PairWeight& a, const PairWeight& b) {
  return {a.m + b.m, a.X + b.X, a.Q + b.Q};
}

}  // namespace

void MCMC::use_weight_model(std::shared_ptr<const WeightModel> model) {
  weight_model = std::move(model);
  pair_weights.pairs.clear();
  H_W = 0.0;
  check_state_bookkeeping(false);
}

void MCMC::gather_weight_changes(int node, int from, int to) const {
  weight_changes_.clear();
  const std::vector<double>& values = weight_model->entry_values;
  for (std::size_t e = adjacency.begin(node); e < adjacency.end(node); ++e) {
    const int j = adjacency.targets[e];
    const double y = values[e];
    const PairWeight edge{1, y, y * y};
    if (j == node) {
      weight_changes_.push_back({PairWeights::key(from, from), {-1, -y, -y * y}});
      weight_changes_.push_back({PairWeights::key(to, to), edge});
      continue;
    }
    const int s = edge_counts.id_of(partition[j]);
    weight_changes_.push_back({PairWeights::key(from, s), {-1, -y, -y * y}});
    weight_changes_.push_back({PairWeights::key(to, s), edge});
  }
  // One change per pair, in key order.
  std::sort(weight_changes_.begin(), weight_changes_.end(),
            [](const WeightChange& a, const WeightChange& b) { return a.key < b.key; });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < weight_changes_.size(); ++k) {
    if (kept > 0 && weight_changes_[kept - 1].key == weight_changes_[k].key) {
      weight_changes_[kept - 1].change = plus(weight_changes_[kept - 1].change,
                                              weight_changes_[k].change);
    } else {
      weight_changes_[kept++] = weight_changes_[k];
    }
  }
  weight_changes_.resize(kept);
}

double MCMC::weight_move_change(int node, int target) {
  if (!weight_model) return 0.0;
  const int source = partition[node];
  int t = target;
  if (node_counts[source] == 1 && t == source) t = num_groups - 1;  // as flip_nodes reads it
  if (t == source) return 0.0;
  const int to = t == num_groups ? kOpeningId : edge_counts.id_of(t);
  gather_weight_changes(node, edge_counts.id_of(source), to);
  return score_weight_changes(false);
}

double MCMC::move_node_weights(int node, int from, int to) {
  if (!weight_model || from == to) return 0.0;
  gather_weight_changes(node, from, to);
  return score_weight_changes(true);
}

double MCMC::score_weight_changes(bool apply) {
  const numerics::KernelPrior& prior = weight_model->prior;
  double change = 0.0;
  for (const WeightChange& c : weight_changes_) {
    // The pair of `from` and `to` may lose one edge and gain another (m
    // unchanged, X changed): it is scored like any other.
    const PairWeight before = pair_weights.get(c.key);
    change += numerics::pair_weight_term(prior, plus(before, c.change)) -
              numerics::pair_weight_term(prior, before);
    if (apply) pair_weights.add(c.key, c.change);
  }
  return change;
}

double MCMC::weight_merge_change(int a, int b) const {
  if (!weight_model) return 0.0;
  const numerics::KernelPrior& prior = weight_model->prior;
  const auto term = [&](const PairWeight& pair) { return numerics::pair_weight_term(prior, pair); };
  const int id_a = edge_counts.id_of(a);
  const int id_b = edge_counts.id_of(b);
  const PairWeight aa = pair_weights.get(PairWeights::key(id_a, id_a));
  const PairWeight bb = pair_weights.get(PairWeights::key(id_b, id_b));
  const PairWeight ab = pair_weights.get(PairWeights::key(id_a, id_b));
  double change = term(plus(plus(aa, bb), ab)) - term(aa) - term(bb) - term(ab);
  // Pairs with a third group change only when both a and b have one: the
  // non-empty pairs of a are the non-zero block counts of its row.
  for (const BlockEntry& e : edge_counts.rows[static_cast<std::size_t>(a)]) {
    if (e.group == id_a || e.group == id_b) continue;
    const PairWeight theirs = pair_weights.get(PairWeights::key(id_b, e.group));
    if (theirs.m == 0) continue;
    const PairWeight mine = pair_weights.get(PairWeights::key(id_a, e.group));
    change += term(plus(mine, theirs)) - term(mine) - term(theirs);
  }
  return change;
}

double MCMC::recount_weight_term(PairWeights& fresh, double& magnitude) const {
  fresh.pairs.clear();
  const std::vector<double>& values = weight_model->entry_values;
  for (int i = 0; i < num_nodes; ++i) {
    const int r = edge_counts.id_of(partition[i]);
    for (std::size_t e = adjacency.begin(i); e < adjacency.end(i); ++e) {
      const int j = adjacency.targets[e];
      if (j < i) continue;  // each edge once, from its lower end
      const double y = values[e];
      fresh.add(PairWeights::key(r, edge_counts.id_of(partition[j])), {1, y, y * y});
    }
  }
  double total = 0.0;
  magnitude = weight_model->edge_part_magnitude;
  for (const auto& [key, pair] : fresh.pairs) {
    const double term = numerics::pair_weight_term(weight_model->prior, pair);
    total += term;
    magnitude += std::abs(term);
  }
  return total + weight_model->edge_part;
}

}  // namespace velt::sampler
