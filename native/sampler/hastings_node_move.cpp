// Defines a member of MCMC declared in sampler/mcmc.hpp: the node move of the
// merge-split method, which proposes a group for one node and corrects for the
// unequal chances of the move and its reverse; and its entry in that method's sweep.
#include <cmath>
#include <random>

#include "numerics/random_sources.hpp"
#include "sampler/acceptance.hpp"
#include "sampler/full_move.hpp"
#include "sampler/hastings_node_move.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/sweep_move.hpp"
#include "sampler/undo_checks.hpp"

namespace velt::sampler {

namespace {

// Weight of the edges from node i to other nodes of `group` (its self-loop left
// out: it moves with the node) and to all other nodes when `group` < 0.
double weight_to_group(const MCMC& m, int i, int group) {
  double total = 0.0;
  for (std::size_t e = m.adjacency.begin(i); e < m.adjacency.end(i); ++e) {
    const int j = m.adjacency.targets[e];
    if (j != i && (group < 0 || m.partition[j] == group)) total += m.adjacency.weights[e];
  }
  return total;
}


// N proposals per sweep, as many as the single-node method makes.
double node_move_weight(const MCMC& m) { return static_cast<double>(m.num_nodes); }

ProposalTimer propose_node_move(MCMC& m) {
  m.propose_hastings_node_move();
  return &MCMC::time_single_site_proposals;
}

}  // namespace

double weight_to_others(const MCMC& m, int i) { return weight_to_group(m, i, -1); }

int neighbour_by_weight(const MCMC& m, int i, double total, std::mt19937& engine) {
  double remaining = numerics::uniform_random(engine) * total;
  int last = -1;
  for (std::size_t e = m.adjacency.begin(i); e < m.adjacency.end(i); ++e) {
    const int j = m.adjacency.targets[e];
    const double w = m.adjacency.weights[e];
    if (j == i || w <= 0.0) continue;
    last = j;
    remaining -= w;
    if (remaining < 0.0) return j;
  }
  return last;  // rounding left a sliver past the last weight
}

const SweepMove kHastingsNodeMove = {"single_site_move", node_move_weight, propose_node_move};

double node_target_probability(double weight_to_target, double weight_total, int num_groups) {
  const double uniform = 1.0 / num_groups;
  if (!(weight_total > 0.0)) return uniform;
  return kRandomGroupShare * uniform + (1.0 - kRandomGroupShare) * weight_to_target / weight_total;
}

void MCMC::propose_hastings_node_move() {
  if (num_nodes == 0) return;
  const int B = num_groups;
  const int i = numerics::uniform_int_draw(engine, 0, num_nodes - 1);
  const int r = partition[i];
  const bool alone = node_counts[r] == 1;

  // ln of the proposal probabilities of the move and of its reverse (the common
  // 1/N for the choice of the node cancels) and the change of ln B!.
  double log_forward = 0.0;
  double log_reverse = 0.0;
  double log_labellings = 0.0;
  int t = 0;
  const double total = weight_to_group(*this, i, -1);
  if (numerics::uniform_random(engine) < kNewGroupProbability) {
    if (alone || num_groups_fixed) return;  // a lone node already sits in a group of its own
    t = B;
    log_forward = std::log(kNewGroupProbability);
    log_reverse = std::log1p(-kNewGroupProbability) +
                  std::log(node_target_probability(weight_to_group(*this, i, r), total, B + 1));
    log_labellings = std::log(B + 1.0);
  } else {
    const bool by_neighbour = total > 0.0 && numerics::uniform_random(engine) >= kRandomGroupShare;
    t = by_neighbour ? partition[neighbour_by_weight(*this, i, total, engine)]
                     : numerics::uniform_int_draw(engine, 0, B - 1);
    if (t == r) return;
    if (alone && num_groups_fixed) return;
    log_forward = std::log1p(-kNewGroupProbability) +
                  std::log(node_target_probability(weight_to_group(*this, i, t), total, B));
    if (alone) {
      // The reverse sends i back to a group of its own.
      log_reverse = std::log(kNewGroupProbability);
      log_labellings = -std::log(static_cast<double>(B));
    } else {
      log_reverse = std::log1p(-kNewGroupProbability) +
                    std::log(node_target_probability(weight_to_group(*this, i, r), total, B));
    }
  }

  const double log_ratio = log_labellings + log_reverse - log_forward;
  if (quick_single_node_moves()) {
    // Scored from the counts; only an accepted move is applied.
    const FullMove move = score_full_move(*this, i, t);
    if (accept_log_ratio(-beta * move.H_A_b() + log_ratio, engine)) {
      apply_scored_single_node_move(i, t, move.changes);
    }
    return;
  }
  const double H_before = H_A_b;
  flip_nodes({i}, t);
  const double log_accept = -beta * (H_A_b - H_before) + log_labellings + log_reverse - log_forward;
  if (accept_log_ratio(log_accept, engine)) return;

  undo_single_node_move(*this, i, r, alone);
}

}  // namespace velt::sampler
