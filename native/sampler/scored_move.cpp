// Defines a member of MCMC declared in sampler/mcmc.hpp: making a single-node
// move that single_node_move_delta has scored. It leaves the counts, member
// lists, labels and statistics exactly as flip_nodes leaves them, but touches
// each block pair once, with the node's edges summed per neighbouring group,
// and changes the terms by the scored amounts instead of rescoring the rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sampler/full_move.hpp"
#include "sampler/mcmc.hpp"

namespace velt::sampler {

namespace {

// Group sizes, diagonal pairs, group totals and the pair of r and t, from the
// counts before the move: each leaves its old value and, unless emptied, takes
// its new one.
inline void move_group_statistics(TermStatistics& stats, const SingleMoveCounts& move,
                                  bool new_group) {
  const std::int64_t n_r = move.source.size;
  const std::int64_t n_t = move.target.size;
  const std::int64_t new_n_r = move.source.new_size;
  const std::int64_t new_n_t = move.target.new_size;
  const std::int64_t e_rr = move.source.diagonal;
  const std::int64_t e_tt = move.target.diagonal;
  const std::int64_t new_e_rr = move.source.new_diagonal;
  const std::int64_t new_e_tt = move.target.new_diagonal;
  const std::int64_t e_r = move.source.total;
  const std::int64_t e_t = move.target.total;
  const std::int64_t e_rt = move.between;
  const std::int64_t new_e_rt = move.new_between;
  stats.sizes.add(static_cast<int>(n_r), -1);
  if (new_n_r > 0) stats.sizes.add(static_cast<int>(new_n_r), +1);
  if (!new_group) stats.sizes.add(static_cast<int>(n_t), -1);
  stats.sizes.add(static_cast<int>(new_n_t), +1);

  stats.diagonal.add(e_rr / 2, n_r * n_r, -1);
  if (new_n_r > 0) stats.diagonal.add(new_e_rr / 2, new_n_r * new_n_r, +1);
  if (!new_group) stats.diagonal.add(e_tt / 2, n_t * n_t, -1);
  stats.diagonal.add(new_e_tt / 2, new_n_t * new_n_t, +1);

  stats.group_totals.add(pack_group_total(static_cast<int>(e_r), static_cast<int>(n_r)), -1);
  if (new_n_r > 0) {
    stats.group_totals.add(
        pack_group_total(static_cast<int>(move.source.new_total), static_cast<int>(new_n_r)), +1);
  }
  if (!new_group) {
    stats.group_totals.add(pack_group_total(static_cast<int>(e_t), static_cast<int>(n_t)), -1);
  }
  stats.group_totals.add(
      pack_group_total(static_cast<int>(move.target.new_total), static_cast<int>(new_n_t)), +1);

  NegBinomPairs& pairs = stats.off_diagonal;
  if (e_rt > 0) pairs.add(e_rt, n_r * n_t, -1);
  if (new_e_rt > 0) pairs.add(new_e_rt, new_n_r * new_n_t, +1);
}

// Whether u's pair with t was updated in t's row during this move.
inline bool in_target_row(const NodeMoveScratch& scratch, bool new_group, int u) {
  return !new_group && scratch.in_target_row[static_cast<std::size_t>(u)] == scratch.call;
}

// The pairs of r and t with every other group move to their new size products
// and, for groups the node has edges into, their new counts (r's and t's rows
// of edge_counts change with them); then the pairs t gains.
inline void move_row_pairs(MCMC& m, NodeMoveScratch& scratch, int node, int r, int t,
                           const SingleMoveCounts& move, bool new_group) {
  BlockCounts& edge_counts = m.edge_counts;
  const std::vector<int>& node_counts = m.node_counts;
  NegBinomPairs& pairs = m.statistics.off_diagonal;
  const auto weight_to = [&scratch](int g) {
    return scratch.weight_to[static_cast<std::size_t>(g)];
  };
  const auto listed = [&scratch](int g) {
    return scratch.listed[static_cast<std::size_t>(g)] == scratch.call;
  };
  const std::int64_t n_r = move.source.size;
  const std::int64_t n_t = move.target.size;
  const std::int64_t new_n_r = move.source.new_size;
  const std::int64_t new_n_t = move.target.new_size;
  // Every pair of r and t moves to its new size product. A row the proposal
  // did not walk is walked here once: the counts of pairs with groups the node
  // has edges into change in place, instead of being searched for again below,
  // and entries emptied in r's row are dropped after the walk.
  if (scratch.in_target_row.size() < scratch.listed.size()) {
    scratch.in_target_row.resize(scratch.listed.size(), 0);
  }
  if (scratch.totals_of_size.size() < static_cast<std::size_t>(m.num_nodes) + 2) {
    scratch.totals_of_size.resize(static_cast<std::size_t>(m.num_nodes) + 2, 0);
  }
  bool emptied = false;
  const BlockCounts::EntryLabels label_of = edge_counts.entry_labels();
  const auto update_row = [&](int g, std::int64_t n, std::int64_t new_n, std::int64_t sign) {
    for (BlockEntry& e : edge_counts.rows[static_cast<std::size_t>(g)]) {
      const int u = label_of(e.group);
      if (u == r || u == t) continue;
      const std::int64_t n_u = node_counts[u];
      if (!listed(u)) {
        // Pairs whose count stays: collected by the other group's size.
        const auto z = static_cast<std::size_t>(n_u);
        if (scratch.totals_of_size[z] == 0) scratch.row_sizes.push_back(static_cast<int>(z));
        scratch.totals_of_size[z] += (std::int64_t{1} << NodeMoveScratch::kPairShift) + e.count;
        continue;
      }
      const std::int64_t count = e.count + sign * weight_to(u);
      pairs.add(e.count, n * n_u, -1);
      if (count > 0) pairs.add(count, new_n * n_u, +1);
      e.count = static_cast<int>(count);
      if (count == 0) emptied = true;
      if (sign > 0) scratch.in_target_row[static_cast<std::size_t>(u)] = scratch.call;
    }
    for (int z : scratch.row_sizes) {
      const auto index = static_cast<std::size_t>(z);
      const std::int64_t packed = scratch.totals_of_size[index];
      scratch.totals_of_size[index] = 0;
      pairs.move_products(packed >> NodeMoveScratch::kPairShift, packed & 0xffffffffLL, n * z,
                          new_n * z);
    }
    scratch.row_sizes.clear();
  };
  // A row the proposal of this very move walked is not walked again: its
  // unchanged pairs move by size, and the pairs with groups the node has edges
  // into are the ones the proposal listed with their counts.
  const bool scored = scratch.scored_node == node && scratch.scored_target == t &&
                      scratch.scored_call == scratch.call &&
                      scratch.scored_version == m.statistics_version &&
                      scratch.scored_groups == m.num_groups;
  const auto move_by_size = [&](int side, std::int64_t n, std::int64_t new_n) {
    for (const NodeMoveScratch::SizeTotals& s : scratch.row_totals[side]) {
      pairs.move_products(s.pairs, s.counts, n * s.size, new_n * s.size);
    }
  };
  if (scored && scratch.row_totals_kept[0]) {
    move_by_size(0, n_r, new_n_r);
    for (const auto& [u, from_r, to_t] : scratch.pair_counts) {
      if (from_r == 0) continue;
      const std::int64_t n_u = node_counts[u];
      const std::int64_t count = from_r - weight_to(u);
      pairs.add(from_r, n_r * n_u, -1);
      if (count > 0) pairs.add(count, new_n_r * n_u, +1);
      if (count != from_r) edge_counts.shift(r, u, static_cast<double>(count - from_r));
    }
  } else {
    update_row(r, n_r, new_n_r, -1);
  }
  if (!new_group && scored && scratch.row_totals_kept[1]) {
    move_by_size(1, n_t, new_n_t);
    for (const auto& [u, from_r, to_t] : scratch.pair_counts) {
      if (to_t == 0) continue;
      const std::int64_t n_u = node_counts[u];
      const std::int64_t d = weight_to(u);
      pairs.add(to_t, n_t * n_u, -1);
      pairs.add(to_t + d, new_n_t * n_u, +1);
      if (d != 0) edge_counts.shift(t, u, static_cast<double>(d));
      scratch.in_target_row[static_cast<std::size_t>(u)] = scratch.call;
    }
  } else if (!new_group) {
    update_row(t, n_t, new_n_t, +1);
  }
  if (emptied) {
    BlockRow& row = edge_counts.rows[static_cast<std::size_t>(r)];
    row.erase(std::remove_if(row.begin(), row.end(),
                             [](const BlockEntry& e) { return e.count == 0; }),
              row.end());
  }
  // Pairs that t gains: groups the node has edges into that t had none with.
  for (int u : scratch.touched) {
    if (u == r || u == t || weight_to(u) == 0 || in_target_row(scratch, new_group, u)) continue;
    pairs.add(weight_to(u), new_n_t * node_counts[u], +1);
  }
}

// The counts the pair walk left: r's and t's diagonals, the pair of r and t,
// the other groups' rows and the row totals, with the node's edges summed per
// group (whole-number weights, so the order of the updates cannot change a
// count). Clears the node's gathered weights.
inline void shift_remaining_counts(MCMC& m, NodeMoveScratch& scratch, int r, int t,
                                   const SingleMoveCounts& move, bool new_group) {
  const auto shift = [&m](int a, int b, std::int64_t w) {
    if (w != 0) m.edge_counts.shift(a, b, static_cast<double>(w));
  };
  shift(r, r, move.source.new_diagonal - move.source.diagonal);
  shift(t, t, move.target.new_diagonal - move.target.diagonal);
  shift(r, t, move.new_between - move.between);
  shift(t, r, move.new_between - move.between);
  // The other groups' rows, each losing d at r and gaining it at t, are updated
  // together (distinct cells, so the order of the updates cannot matter).
  scratch.column_moves.clear();
  for (int u : scratch.touched) {
    if (u == r || u == t) continue;
    const std::int64_t d = scratch.weight_to[static_cast<std::size_t>(u)];
    if (!in_target_row(scratch, new_group, u)) shift(t, u, d);
    if (d != 0) scratch.column_moves.push_back({u, static_cast<int>(d)});
  }
  m.edge_counts.move_column_weight(scratch.column_moves, r, t);
  m.edge_counts_sum[r] -= static_cast<int>(move.degree);
  m.edge_counts_sum[t] += static_cast<int>(move.degree);
  for (int u : scratch.touched) scratch.weight_to[static_cast<std::size_t>(u)] = 0;
  scratch.touched.clear();
  scratch.gathered_node = -1;
}

// The pair sums by size (rows_by_size) on the counts before the move: every
// other group's pairs with r and t move to the new sizes of r and t (and to
// their new counts when the node has edges into it), and r's and t's own sums
// change only at the groups the node has edges into and at each other. What
// t's sums gain under a label it does not hold yet (a new group) waits in
// scratch.size_sums_due for add_target_size_sums.
inline void move_size_sums(MCMC& m, NodeMoveScratch& scratch, int r, int t,
                           const SingleMoveCounts& move, bool new_group) {
  SizeGroupedRows& sums = m.rows_by_size;
  sums.note_move();
  if (!sums.kept()) return;
  const BlockCounts& edge_counts = m.edge_counts;
  const std::vector<int>& node_counts = m.node_counts;
  const BlockCounts::EntryLabels label_of = edge_counts.entry_labels();
  const int n_r = move.source.size;
  const int n_t = move.target.size;
  const int r_id = edge_counts.id_of(r);
  const int t_id = new_group ? -1 : edge_counts.id_of(t);
  const auto weight_to = [&scratch](int g) {
    return static_cast<int>(scratch.weight_to[static_cast<std::size_t>(g)]);
  };
  const auto listed = [&scratch](int g) {
    return scratch.listed[static_cast<std::size_t>(g)] == scratch.call;
  };
  if (scratch.size_sums_met.size() < scratch.listed.size()) {
    scratch.size_sums_met.resize(scratch.listed.size(), 0);
  }
  for (const BlockEntry& e : edge_counts.rows[static_cast<std::size_t>(r)]) {
    if (e.group == r_id || e.group == t_id) continue;
    const int u = label_of(e.group);
    const int count = listed(u) ? e.count - weight_to(u) : e.count;
    sums.move_pair(e.group, n_r, e.count, n_r - 1, count);
    if (count != e.count) sums.move_pair(r_id, node_counts[u], e.count, node_counts[u], count);
  }
  if (!new_group) {
    for (const BlockEntry& e : edge_counts.rows[static_cast<std::size_t>(t)]) {
      if (e.group == t_id || e.group == r_id) continue;
      const int u = label_of(e.group);
      const int count = listed(u) ? e.count + weight_to(u) : e.count;
      sums.move_pair(e.group, n_t, e.count, n_t + 1, count);
      if (count != e.count) sums.move_pair(t_id, node_counts[u], e.count, node_counts[u], count);
      if (listed(u)) scratch.size_sums_met[static_cast<std::size_t>(u)] = scratch.call;
    }
    if (move.between > 0) {
      sums.remove_pair(r_id, n_t, static_cast<int>(move.between));
      sums.remove_pair(t_id, n_r, static_cast<int>(move.between));
    }
  }
  // Pairs t gains with groups the node has edges into.
  scratch.size_sums_due.clear();
  for (int u : scratch.touched) {
    if (u == r || u == t || weight_to(u) == 0) continue;
    if (!new_group && scratch.size_sums_met[static_cast<std::size_t>(u)] == scratch.call) continue;
    sums.add_pair(edge_counts.id_of(u), n_t + 1, weight_to(u));
    scratch.size_sums_due.push_back({node_counts[u], weight_to(u)});
  }
}

// t's sums gain what move_size_sums left due, and the pair of r and t comes
// back at its new count and sizes; r's id keeps no sums once r is emptied.
inline void add_target_size_sums(MCMC& m, NodeMoveScratch& scratch, int r, int t,
                                 const SingleMoveCounts& move) {
  SizeGroupedRows& sums = m.rows_by_size;
  if (!sums.kept()) return;
  const int t_id = m.edge_counts.id_of(t);
  for (const auto& [size, count] : scratch.size_sums_due) sums.add_pair(t_id, size, count);
  const int new_between = static_cast<int>(move.new_between);
  if (new_between > 0) {
    // A pair with a count has two non-empty groups: r survives the move.
    sums.add_pair(m.edge_counts.id_of(r), move.target.new_size, new_between);
    sums.add_pair(t_id, move.source.new_size, new_between);
  }
}

}  // namespace

// The move in its steps: statistics of r and t, the pairs with their rows, the
// remaining counts, the member lists and labels, then the scored terms.
void MCMC::apply_scored_single_node_move(int node, int target, const TermChanges& changes) {
  NodeMoveScratch& scratch = node_move_scratch_;
  const int r = partition[node];
  const int B = num_groups;
  int t = target;
  if (node_counts[r] == 1 && t == r) t = B - 1;  // the singleton rule of flip_nodes
  const bool new_group = t == B;

  const SingleMoveCounts move = single_move_counts(node, r, t, true);
  const std::int64_t n_r = move.source.size;
  const std::int64_t n_t = move.target.size;
  const std::int64_t new_n_r = move.source.new_size;
  const std::int64_t new_n_t = move.target.new_size;
  // From the group count and sizes before the move: a node leaves n_r and joins
  // n_t (0 for a new group), and r closes when n_r is 1.
  const double delta_H_b = partition_change(*this, static_cast<int>(n_r), static_cast<int>(n_t));

  move_size_sums(*this, scratch, r, t, move, new_group);
  move_group_statistics(statistics, move, new_group);
  move_row_pairs(*this, scratch, node, r, t, move, new_group);
  ++statistics_version;

  if (new_group) open_group();
  add_target_size_sums(*this, scratch, r, t, move);
  shift_remaining_counts(*this, scratch, r, t, move, new_group);
  if (weight_model) move_node_weights(node, edge_counts.id_of(r), edge_counts.id_of(t));

  // Member lists and labels as flip_nodes leaves them.
  take_out_member(node, r);
  partition[node] = t;
  append_member(node, t);
  if (node_counts[r] == 0) close_group(r);
  if (!assortative && num_groups > 1) density_out = density_in;

  node_counts_norm_2 += static_cast<double>(new_n_r * new_n_r - n_r * n_r) +
                        static_cast<double>(new_n_t * new_n_t - n_t * n_t);
  H_b += delta_H_b;
  H_k += changes.H_k;
  H_M += changes.H_M;
  H_A_G_k_M_b += changes.H_A_G_k_M_b;
  H_A_G_b += (changes.H_k + changes.H_M) + changes.H_A_G_k_M_b;
  H_A_b += ((delta_H_b + changes.H_k) + changes.H_M) + changes.H_A_G_k_M_b;
  if (weight_model) {
    H_W += changes.H_W;
    H_A_b += changes.H_W;
  }
}

}  // namespace velt::sampler
