// Defines members of MCMC declared in sampler/mcmc.hpp: the node relabelling engine.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "numerics/diagnostics.hpp"
#include "numerics/limits.hpp"
#include "numerics/log_combinatorics.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/term_timer.hpp"

namespace velt::sampler {

namespace {

using numerics::format_real;
using numerics::log_factorial;
using numerics::log_factorial2;
using numerics::log_neg_binom;
using numerics::print;
using Clock = TermClock;

// Block counts hold ints; every change goes through double and truncates back.
void shift_count(int& count, double weight) { count = static_cast<int>(count + weight); }

// H_M and H_A_G_k_M_b carry minus the log-terms of each group, so taking a group
// out adds its terms back (sign +1) and putting it in subtracts them (sign -1).
// Negating a product is exact, so either sign gives the same rounding as writing
// += or -= directly.
constexpr double kTakeOut = 1.0;
constexpr double kPutBack = -1.0;

bool contains(const std::vector<int>& groups, int g) {
  return std::find(groups.begin(), groups.end(), g) != groups.end();
}

void insert_once(std::vector<int>& groups, int g) {
  if (!contains(groups, g)) groups.push_back(g);
}

// The impacted groups as the diagnostics list them: in the iteration order of
// hash sets built by these same steps, so the narration keeps its order.
void print_impacted_groups(int r, int t, int num_groups, bool merge) {
  std::unordered_set<int> initial{r};
  if (t < num_groups) initial.insert(t);
  std::unordered_set<int> final_set{r, t};
  if (merge) {
    const int last = num_groups - 1;
    initial.insert(last);
    if (r == last) final_set.erase(r);
    if (t == last) final_set.erase(t);
  }
  print("Initial impacted groups:");
  for (int g : initial) print(std::to_string(g));
  print("Final impacted groups:");
  for (int g : final_set) print(std::to_string(g));
}

// The groups whose terms a move of nodes from r to t changes: `before` on the
// state before it, `after` on the state after it. A whole group asked onto its
// own label goes to the last group instead (`target`): that is how a singleton
// merge reaches label B - 1.
struct ImpactedGroups {
  int target = 0;
  bool merge = false;
  std::vector<int> before;
  std::vector<int> after;
};

ImpactedGroups impacted_groups(int r, int target, int num_groups, bool whole_group) {
  ImpactedGroups groups;
  int t = target;
  if (whole_group && t == r) t = num_groups - 1;
  groups.target = t;
  groups.before = {r};
  if (t < num_groups) insert_once(groups.before, t);
  groups.after = {r};
  insert_once(groups.after, t);
  groups.merge = whole_group && t < num_groups;
  if (groups.merge) {
    // The emptied group r is closed by relabelling the last group as r, so the
    // last group's terms leave under its old label and come back under r.
    const int last = num_groups - 1;
    insert_once(groups.before, last);
    std::vector<int>& after = groups.after;
    const auto drop = [&after](int g) {
      after.erase(std::remove(after.begin(), after.end(), g), after.end());
    };
    if (r == last) drop(r);
    if (t == last) drop(t);
  }
  return groups;
}

// The stored terms a move changes, kept to form its deltas.
struct MoveTerms {
  double H_b;
  double H_k;
  double H_M;
  double H_A_G_k_M_b;
};

MoveTerms stored_move_terms(const MCMC& m) { return {m.H_b, m.H_k, m.H_M, m.H_A_G_k_M_b}; }

// H_b's parts that depend on the groups: ln C(N - 1, B - 1) and -ln n_g! of each
// group of `groups`, taken out (before a move) or put back (after it).
void take_out_partition_terms(MCMC& m, const std::vector<int>& groups) {
  m.H_b -= numerics::log_binom(m.num_nodes - 1, m.num_groups - 1);
  for (int g : groups) m.H_b += log_factorial(m.node_counts[g]);
}

void put_back_partition_terms(MCMC& m, const std::vector<int>& groups) {
  m.H_b += numerics::log_binom(m.num_nodes - 1, m.num_groups - 1);
  for (int g : groups) m.H_b -= log_factorial(m.node_counts[g]);
}

// The four terms a move changes, one line each, named with `suffix`.
void print_four_terms(double H_b, double H_k, double H_M, double H_A_G_k_M_b,
                      const std::string& suffix = "") {
  print("H_b" + suffix + ": " + format_real(H_b));
  print("H_k" + suffix + ": " + format_real(H_k));
  print("H_M" + suffix + ": " + format_real(H_M));
  print("H_A_G_k_M_b" + suffix + ": " + format_real(H_A_G_k_M_b));
}

void print_entropies_before_move(const MCMC& m, int r, const ImpactedGroups& groups) {
  if (groups.merge) {
    print("Merging groups " + std::to_string(r) + " and " + std::to_string(groups.target));
  }
  print_impacted_groups(r, groups.target, m.num_groups, groups.merge);
  print("Computed Entropies:");
  print_four_terms(m.H_b, m.H_k, m.H_M, m.H_A_G_k_M_b);
  print("H_A_G_b: " + format_real(m.H_A_G_b));
}

void print_move_changes(const MCMC& m, const MoveTerms& old, const MoveTerms& delta) {
  print("H(A|k,M,b) after adding final terms: " + format_real(m.H_A_G_k_M_b));
  print("Old Entropies:");
  print_four_terms(old.H_b, old.H_k, old.H_M, old.H_A_G_k_M_b);
  print("H_A_G_b: " + format_real(m.H_A_G_b));
  print("Computed Entropies:");
  print_four_terms(m.H_b, m.H_k, m.H_M, m.H_A_G_k_M_b);
  print_four_terms(delta.H_b, delta.H_k, delta.H_M, delta.H_A_G_k_M_b, "_delta");
  print("M:");
  print(m.edge_counts.dense(m.num_groups));
}

}  // namespace

// Each group of `groups` leaves (sign kTakeOut) or joins (kPutBack) H_k, H_M and
// H_A_G_k_M_b, each term timed on its own; `narrate` adds the take-out's lines.
void MCMC::change_group_terms(const std::vector<int>& groups, double sign, bool narrate) {
  const bool timing = numerics::timing;
  Clock::time_point start;
  if (timing) start = Clock::now();
  if (sign == kTakeOut) {
    for (int g : groups) H_k -= group_H_k_term(g);
  } else {
    for (int g : groups) H_k += group_H_k_term(g);
  }
  if (timing) add_elapsed(time_H_k, start);
  if (narrate) print("Initial H(M): " + format_real(H_M) + " before removing terms");

  if (timing) start = Clock::now();
  for (int g : groups) H_M += sign * group_H_M_terms(g, groups);
  if (timing) add_elapsed(time_H_M, start);
  if (narrate) {
    print("H(M) after removing initial terms: " + format_real(H_M));
    print("Initial H(A|k,M,b): " + format_real(H_A_G_k_M_b) + " before removing terms");
  }

  if (timing) start = Clock::now();
  for (int g : groups) H_A_G_k_M_b += sign * group_H_A_G_k_M_b_terms(g, groups);
  if (timing) add_elapsed(time_H_A_G_k_M_b, start);
  if (narrate) print("H(A|k,M,b) after removing initial terms: " + format_real(H_A_G_k_M_b));
}

// The move in its steps: the impacted groups' terms and sizes leave on the state
// before it, the counts change, and they come back on the state after it.
void MCMC::flip_nodes(const std::vector<int>& nodes, int target) {
  const int r = partition[nodes.front()];
  const bool whole_group = static_cast<int>(nodes.size()) == node_counts[r];
  const ImpactedGroups groups = impacted_groups(r, target, num_groups, whole_group);
  const int t = groups.target;

  const bool verbose = numerics::verbose;
  if (verbose) print_entropies_before_move(*this, r, groups);
  const MoveTerms old = stored_move_terms(*this);

  take_out_partition_terms(*this, groups.before);
  change_group_terms(groups.before, kTakeOut, verbose);
  for (int g : groups.before) {
    node_counts_norm_2 -= static_cast<double>(node_counts[g]) * node_counts[g];
  }
  update_statistics(groups.before, -1);

  const double weight_change = move_nodes_in_counts(nodes, r, t);

  for (int g : groups.after) {
    node_counts_norm_2 += static_cast<double>(node_counts[g]) * node_counts[g];
  }
  update_statistics(groups.after, +1);
  if (!assortative && num_groups > 1) density_out = density_in;
  put_back_partition_terms(*this, groups.after);
  change_group_terms(groups.after, kPutBack, false);

  const MoveTerms delta = {H_b - old.H_b, H_k - old.H_k, H_M - old.H_M,
                           H_A_G_k_M_b - old.H_A_G_k_M_b};
  if (verbose) print_move_changes(*this, old, delta);

  H_A_G_b += (delta.H_k + delta.H_M) + delta.H_A_G_k_M_b;
  H_A_b += ((delta.H_b + delta.H_k) + delta.H_M) + delta.H_A_G_k_M_b;
  if (weight_model) {
    H_W += weight_change;
    H_A_b += weight_change;
  }

  if (verbose) {
    print("Updated partition:");
    print(numerics::format_ints(partition));
    print("");
  }
}

double MCMC::move_nodes_in_counts(const std::vector<int>& nodes, int r, int t) {
  double weight_change = 0.0;
  // Move the nodes one by one; nodes already moved carry the new label, so an edge
  // between two moved nodes ends on the diagonal of t.
  for (int v : nodes) {
    take_out_member(v, r);

    const std::size_t first = adjacency.begin(v);
    const std::size_t last = adjacency.end(v);
    for (std::size_t e = first; e < last; ++e) {
      const int j = adjacency.targets[e];
      const double w = adjacency.weights[e];
      const int s = partition[j];
      edge_counts.shift(r, s, -w);
      shift_count(edge_counts_sum[r], -w);
      if (j != v) {
        edge_counts.shift(s, r, -w);
        shift_count(edge_counts_sum[s], -w);
      }
    }

    partition[v] = t;
    if (t == num_groups) open_group();
    append_member(v, t);
    if (weight_model) {
      weight_change += move_node_weights(v, edge_counts.id_of(r), edge_counts.id_of(t));
    }

    for (std::size_t e = first; e < last; ++e) {
      const int j = adjacency.targets[e];
      const double w = adjacency.weights[e];
      const int s = partition[j];
      edge_counts.shift(t, s, w);
      shift_count(edge_counts_sum[t], w);
      if (j != v) {
        edge_counts.shift(s, t, w);
        shift_count(edge_counts_sum[s], w);
      }
    }
  }

  if (node_counts[r] == 0) close_group(r);
  return weight_change;
}

void MCMC::take_out_member(int v, int r) {
  const int position = member_positions[v];
  const int last_member = group_members[r].back();
  group_members[r][position] = last_member;
  member_positions[last_member] = position;
  group_members[r].pop_back();
  node_counts[r] -= 1;
}

void MCMC::append_member(int v, int t) {
  group_members[t].push_back(v);
  member_positions[v] = static_cast<int>(group_members[t].size()) - 1;
  node_counts[t] += 1;
}

void MCMC::open_group() {
  group_members.emplace_back();
  node_counts.push_back(0);
  edge_counts_sum.push_back(0);
  edge_counts.add_row();
  num_groups += 1;
}

void MCMC::close_group(int r) {
  // The last label takes the emptied group's slot.
  const int last = num_groups - 1;
  if (r != last) swap_groups(r, last);
  group_members.pop_back();
  node_counts.pop_back();
  edge_counts_sum.pop_back();
  edge_counts.remove_last_row();
  num_groups -= 1;
}

double MCMC::group_H_M_terms(int g, const std::vector<int>& impacted) const {
  const int n_g = node_counts[g];
  // Diagonal counts are even, so halving in double equals the integer halving.
  const double mean_in = static_cast<double>(n_g) * n_g * density_in * 0.5;
  double h =
      numerics::log_neg_binom_split(edge_counts.get(g, g) * 0.5, mean_in, concentration_in);

  // Every other group as if its pair with g were empty: the term depends only on
  // the two sizes, so it is summed over the size histogram. Pairs with another
  // impacted group count 1/2, since that group adds them too.
  double empty = 0.0;
  const double c = concentration_out;
  if (n_g > 0 && density_out > 0.0 && density_out <= numerics::kMaxDensity &&
      c >= numerics::kMinConcentration && c <= numerics::kPoissonConcentration) {
    // log_neg_binom(0, mu, c) = c ln c - c ln(mu + c) in this range; the logarithm
    // is memoised per pair of sizes, bit for bit the same value.
    const double c_log_c = c * std::log(c);
    MeanLogCache& logs = node_move_scratch_.mean_logs;
    logs.use(density_out, c);
    for (int size : statistics.sizes.sizes()) {
      empty += statistics.sizes.groups_of(size) * (c_log_c - c * logs.get(n_g, size));
    }
  } else {
    for (int size : statistics.sizes.sizes()) {
      empty += statistics.sizes.groups_of(size) *
               log_neg_binom(0, n_g * density_out * size, concentration_out);
    }
  }
  empty -= log_neg_binom(0, n_g * density_out * n_g, concentration_out);
  for (int s : impacted) {
    if (s != g) {
      empty -= 0.5 * log_neg_binom(0, n_g * density_out * node_counts[s], concentration_out);
    }
  }

  // Then what the non-empty pairs add on top of being empty.
  row_excess_.begin(concentration_out);
  for (const BlockEntry& e : edge_counts.rows[g]) {
    const int s = edge_counts.label_of(e.group);
    if (s == g) continue;
    const double weight = contains(impacted, s) ? 0.5 : 1.0;
    row_excess_.add(e.count, node_counts[s], weight);
  }
  const double filled = row_excess_.finish(n_g * density_out);
  return h + (empty + filled);
}

// +ln e_gg!! + sum over s != g of ln e_gs! - ln e_g!; empty pairs add ln 0! = 0.
double MCMC::group_H_A_G_k_M_b_terms(int g, const std::vector<int>& impacted) const {
  double h = 0.0;
  for (const BlockEntry& e : edge_counts.rows[g]) {
    const int s = edge_counts.label_of(e.group);
    if (s == g) {
      h += log_factorial2(e.count);
    } else {
      const double weight = contains(impacted, s) ? 0.5 : 1.0;
      h += weight * log_factorial(e.count);
    }
  }
  return h - log_factorial(edge_counts_sum[g]);
}

// Adds (+1) or removes (-1) the statistics of the impacted groups; a pair of
// two impacted groups is counted once, from its lower label.
void MCMC::update_statistics(const std::vector<int>& impacted, int delta) {
  ++statistics_version;
  if (rows_by_size.kept()) {
    if (delta < 0) {
      rows_by_size.take_out(edge_counts, node_counts, impacted);
    } else {
      rows_by_size.put_back(edge_counts, node_counts, impacted);
    }
  }
  for (int g : impacted) {
    const std::int64_t n_g = node_counts[g];
    statistics.sizes.add(node_counts[g], delta);
    statistics.diagonal.add(edge_counts.get(g, g) / 2, n_g * n_g, delta);
    statistics.group_totals.add(pack_group_total(edge_counts_sum[g], node_counts[g]), delta);
    for (const BlockEntry& e : edge_counts.rows[g]) {
      const int s = edge_counts.label_of(e.group);
      if (s == g || (s < g && contains(impacted, s))) continue;
      statistics.off_diagonal.add(e.count, n_g * node_counts[s], delta);
    }
  }
}

void MCMC::swap_groups(int a, int b) {
  std::swap(group_members[a], group_members[b]);
  std::swap(node_counts[a], node_counts[b]);

  edge_counts.swap_labels(a, b);

  std::swap(edge_counts_sum[a], edge_counts_sum[b]);

  for (int x : group_members[a]) partition[x] = a;
  for (int x : group_members[b]) partition[x] = b;
}

}  // namespace velt::sampler
