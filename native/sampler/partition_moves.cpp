// Defines members of MCMC declared in sampler/mcmc.hpp: the move table and the
// single-node partition move.
#include <cmath>
#include <random>
#include <string>

#include "numerics/diagnostics.hpp"
#include "numerics/random_sources.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/term_timer.hpp"
#include "sampler/undo_checks.hpp"

namespace velt::sampler {

MCMC::MoveTable MCMC::move_table() const {
  MoveTable table;
  for (const auto& entry : move_weights) table.total += entry.second;
  // Scanned in this fixed order; the first kind whose running share exceeds the
  // draw wins.
  static const std::string kKeys[] = {"parameter_move", "single_site_move"};
  for (int kind = 0; kind < 2; ++kind) {
    const auto found = move_weights.find(kKeys[kind]);
    table.present[kind] = found != move_weights.end();
    if (table.present[kind]) table.weight[kind] = found->second;
  }
  return table;
}

MCMC::MoveKind MCMC::propose_move_from(const MoveTable& table) {
  const double u = numerics::uniform_random(engine);
  MoveKind chosen = MoveKind::none;
  double running = 0.0;
  for (int kind = 0; kind < 2; ++kind) {
    if (!table.present[kind]) continue;
    running += table.weight[kind];
    if (running / table.total > u) {
      chosen = kind == 0 ? MoveKind::parameter : MoveKind::single_site;
      break;
    }
  }
  if (chosen == MoveKind::single_site) propose_single_site_move();
  if (chosen == MoveKind::parameter) propose_parameter_move();
  return chosen;
}

TermClock::time_point MCMC::add_proposal_time(MoveKind kind, TermClock::time_point start) {
  if (kind == MoveKind::single_site) return add_elapsed(time_single_site_proposals, start);
  if (kind == MoveKind::parameter) return add_elapsed(time_parameter_proposals, start);
  return TermClock::now();
}

void MCMC::propose_move() {
  // Timed whether or not `timing` is on; the clock reading is local to this call.
  const TermClock::time_point start = TermClock::now();
  add_proposal_time(propose_move_from(move_table()), start);
}

void MCMC::propose_single_site_move() {
  if (numerics::verbose) numerics::print("Proposing single site move " + std::string(33, '='));

  const int B = num_groups;
  const double u = numerics::uniform_random(engine);
  const int r = numerics::uniform_int_draw(engine, 0, B - 1);
  // What the proposal reads next sits at random places: r's members and row,
  // then the node's edges and t's row. Each is asked for as soon as its
  // address is known, so that the misses overlap the draws in between instead
  // of following one another (hints only: nothing read changes).
  __builtin_prefetch(group_members[static_cast<std::size_t>(r)].data());
  __builtin_prefetch(edge_counts.rows[static_cast<std::size_t>(r)].data());
  const int m = node_counts[r];
  const int i = group_members[r][numerics::uniform_int_draw(engine, 0, m - 1)];
  __builtin_prefetch(adjacency.offsets.data() + i);

  int t = 0;
  bool merge = false;
  if (m == 1) {
    if (num_groups_fixed) return;
    if (u <= static_cast<double>(B - 1) / num_nodes) return;
    // A lone node in the only group has no other group to merge into.
    if (B == 1) return;
    // t = r stands for the last group (flip_nodes redirects it), so every other
    // group is equally likely.
    t = numerics::uniform_int_draw(engine, 0, B - 2);
    merge = true;
  } else if (u <= static_cast<double>(B) / num_nodes) {
    if (num_groups_fixed) return;
    t = B;
  } else {
    t = numerics::uniform_int_draw(engine, 0, B - 1);
    if (t == r) return;
  }

  if (quick_single_node_moves()) {
    // Scored from the counts; only an accepted move is applied.
    const int target = merge && t == r ? B - 1 : t;
    if (target < B) __builtin_prefetch(edge_counts.rows[static_cast<std::size_t>(target)].data());
    __builtin_prefetch(adjacency.whole.data() + adjacency.begin(i));
    const TermChanges changes = single_node_move_delta(i, r, target);
    const double u2 = numerics::uniform_random(engine);
    if (!(u2 >= std::exp(-beta * changes.H_A_G_b()))) {
      apply_scored_single_node_move(i, t, changes);
      return;
    }
    keep_rejected_move_order(i, r, merge);
    return;
  }

  const double H_before = H_A_G_b;
  flip_nodes({i}, t);
  const double delta = H_A_G_b - H_before;
  const double u2 = numerics::uniform_random(engine);
  // Written as "reject when u2 >= ..." so that a NaN change is accepted.
  if (!(u2 >= std::exp(-beta * delta))) return;

  undo_single_node_move(*this, i, r, merge);
}

}  // namespace velt::sampler
