// Defines members of MCMC declared in sampler/mcmc.hpp: the node relabelling engine.
#include <chrono>
#include <string>
#include <unordered_set>
#include <vector>

#include "numerics/diagnostics.hpp"
#include "numerics/log_combinatorics.hpp"
#include "sampler/mcmc.hpp"

namespace velt::sampler {

namespace {

using numerics::format_real;
using numerics::log_factorial;
using numerics::log_factorial2;
using numerics::log_neg_binom;
using numerics::print;
using Clock = std::chrono::system_clock;

// Adds the seconds since `start` to `accumulator`; the readings are local to the
// call, so an enclosing measurement is not disturbed.
void add_elapsed(double& accumulator, Clock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  accumulator += static_cast<double>(elapsed.count()) / 1e9;
}

// Block counts hold ints; every change goes through double and truncates back.
void shift_count(int& count, double weight) { count = static_cast<int>(count + weight); }

// H_M and H_A_G_k_M_b carry minus the log-terms of each group, so taking a group
// out adds its terms back (sign +1) and putting it in subtracts them (sign -1).
// Negating a product is exact, so either sign gives the same rounding as writing
// += or -= directly.
constexpr double kTakeOut = 1.0;
constexpr double kPutBack = -1.0;

// A pair of two impacted groups is visited from both sides, hence the weight 1/2;
// a pair with a group outside the set is visited once, from the impacted side.
void add_group_terms_H_M(MCMC& m, const std::unordered_set<int>& groups, double sign) {
  for (int g : groups) {
    for (int s = 0; s < m.num_groups; ++s) {
      if (s == g) {
        // Diagonal counts are even, so halving in double equals the integer halving.
        const double mean = static_cast<double>(m.node_counts[g]) * m.node_counts[g] *
                            m.density_in * 0.5;
        m.H_M += sign * log_neg_binom(m.edge_counts[g][g] * 0.5, mean, m.concentration_in);
      } else {
        const double weight = groups.count(s) ? 0.5 : 1.0;
        const double mean = m.node_counts[g] * m.density_out * m.node_counts[s];
        m.H_M += (sign * weight) * log_neg_binom(m.edge_counts[g][s], mean, m.concentration_out);
      }
    }
  }
}

// H_A_G_k_M_b holds +ln e_g! - ln e_gg!! - sum over s != g of ln e_gs! per group.
void add_group_terms_H_A_G_k_M_b(MCMC& m, const std::unordered_set<int>& groups, double sign) {
  for (int g : groups) {
    for (int s = 0; s < m.num_groups; ++s) {
      if (s == g) {
        m.H_A_G_k_M_b += sign * log_factorial2(m.edge_counts[g][g]);
      } else {
        const double weight = groups.count(s) ? 0.5 : 1.0;
        m.H_A_G_k_M_b += (sign * weight) * log_factorial(m.edge_counts[g][s]);
      }
    }
    m.H_A_G_k_M_b -= sign * log_factorial(m.edge_counts_sum[g]);
  }
}

}  // namespace

void MCMC::flip_nodes(const std::vector<int>& nodes, int target) {
  const int r = partition[nodes.front()];
  const int num_moved = static_cast<int>(nodes.size());
  const bool whole_group = num_moved == node_counts[r];

  // A whole group asked onto its own label goes to the last group instead: that
  // is how a singleton merge reaches label B - 1.
  int t = target;
  if (whole_group && t == r) t = num_groups - 1;

  std::unordered_set<int> initial_groups{r};
  if (t < num_groups) initial_groups.insert(t);
  std::unordered_set<int> final_groups{r, t};
  const bool merge = whole_group && t < num_groups;
  if (merge) {
    // The emptied group r is closed by relabelling the last group as r, so the
    // last group's terms leave under its old label and come back under r.
    const int last = num_groups - 1;
    initial_groups.insert(last);
    if (r == last) final_groups.erase(r);
    if (t == last) final_groups.erase(t);
  }

  const bool verbose = numerics::verbose;
  const bool timing = numerics::timing;
  if (verbose) {
    if (merge) print("Merging groups " + std::to_string(r) + " and " + std::to_string(t));
    print("Initial impacted groups:");
    for (int g : initial_groups) print(std::to_string(g));
    print("Final impacted groups:");
    for (int g : final_groups) print(std::to_string(g));
    print("Computed Entropies:");
    print("H_b: " + format_real(H_b));
    print("H_k: " + format_real(H_k));
    print("H_M: " + format_real(H_M));
    print("H_A_G_k_M_b: " + format_real(H_A_G_k_M_b));
    print("H_A_G_b: " + format_real(H_A_G_b));
  }

  const double old_H_b = H_b;
  const double old_H_k = H_k;
  const double old_H_M = H_M;
  const double old_H_A_G_k_M_b = H_A_G_k_M_b;

  Clock::time_point start;

  // Take out the terms of the initial impacted groups, on the state before the move.
  H_b -= numerics::log_binom(num_nodes - 1, num_groups - 1);
  for (int g : initial_groups) H_b += log_factorial(node_counts[g]);

  if (timing) start = Clock::now();
  for (int g : initial_groups) H_k -= group_H_k_term(g);
  if (timing) add_elapsed(time_H_k, start);
  if (verbose) print("Initial H(M): " + format_real(H_M) + " before removing terms");

  if (timing) start = Clock::now();
  add_group_terms_H_M(*this, initial_groups, kTakeOut);
  if (timing) add_elapsed(time_H_M, start);
  if (verbose) {
    print("H(M) after removing initial terms: " + format_real(H_M));
    print("Initial H(A|k,M,b): " + format_real(H_A_G_k_M_b) + " before removing terms");
  }

  if (timing) start = Clock::now();
  add_group_terms_H_A_G_k_M_b(*this, initial_groups, kTakeOut);
  if (timing) add_elapsed(time_H_A_G_k_M_b, start);
  if (verbose) print("H(A|k,M,b) after removing initial terms: " + format_real(H_A_G_k_M_b));

  for (int g : initial_groups) {
    node_counts_norm_2 -= static_cast<double>(node_counts[g]) * node_counts[g];
  }

  // Move the nodes one by one; nodes already moved carry the new label, so an edge
  // between two moved nodes ends on the diagonal of t.
  for (int v : nodes) {
    const std::uint64_t position = member_positions[r][v];
    const int last_member = group_members[r].back();
    group_members[r][position] = last_member;
    member_positions[r][last_member] = position;
    group_members[r].pop_back();
    member_positions[r].erase(v);
    node_counts[r] -= 1;

    for (const auto& [j, w] : neighbors[v]) {
      const int s = partition[j];
      shift_count(edge_counts[r][s], -w);
      shift_count(edge_counts_sum[r], -w);
      if (j != v) {
        shift_count(edge_counts[s][r], -w);
        shift_count(edge_counts_sum[s], -w);
      }
    }

    partition[v] = t;

    if (t == num_groups) {
      group_members.emplace_back();
      member_positions.emplace_back();
      node_counts.push_back(0);
      edge_counts_sum.push_back(0);
      edge_counts.emplace_back(num_groups, 0);
      for (auto& row : edge_counts) row.push_back(0);
      num_groups += 1;
    }

    group_members[t].push_back(v);
    member_positions[t][v] = group_members[t].size() - 1;
    node_counts[t] += 1;

    for (const auto& [j, w] : neighbors[v]) {
      const int s = partition[j];
      shift_count(edge_counts[t][s], w);
      shift_count(edge_counts_sum[t], w);
      if (j != v) {
        shift_count(edge_counts[s][t], w);
        shift_count(edge_counts_sum[s], w);
      }
    }
  }

  // Close the emptied source group: the last label takes its slot.
  if (node_counts[r] == 0) {
    const int last = num_groups - 1;
    if (r != last) swap_groups(r, last);
    group_members.pop_back();
    member_positions.pop_back();
    node_counts.pop_back();
    edge_counts_sum.pop_back();
    edge_counts.pop_back();
    for (auto& row : edge_counts) row.pop_back();
    num_groups -= 1;
  }

  // Put back the terms of the final impacted groups, on the state after the move.
  for (int g : final_groups) {
    node_counts_norm_2 += static_cast<double>(node_counts[g]) * node_counts[g];
  }
  if (!assortative && num_groups > 1) density_out = density_in;

  H_b += numerics::log_binom(num_nodes - 1, num_groups - 1);
  for (int g : final_groups) H_b -= log_factorial(node_counts[g]);

  if (timing) start = Clock::now();
  for (int g : final_groups) H_k += group_H_k_term(g);
  if (timing) add_elapsed(time_H_k, start);

  if (timing) start = Clock::now();
  add_group_terms_H_M(*this, final_groups, kPutBack);
  if (timing) add_elapsed(time_H_M, start);

  if (timing) start = Clock::now();
  add_group_terms_H_A_G_k_M_b(*this, final_groups, kPutBack);
  if (timing) add_elapsed(time_H_A_G_k_M_b, start);

  const double delta_H_b = H_b - old_H_b;
  const double delta_H_k = H_k - old_H_k;
  const double delta_H_M = H_M - old_H_M;
  const double delta_H_A_G_k_M_b = H_A_G_k_M_b - old_H_A_G_k_M_b;

  if (verbose) {
    print("H(A|k,M,b) after adding final terms: " + format_real(H_A_G_k_M_b));
    print("Old Entropies:");
    print("H_b: " + format_real(old_H_b));
    print("H_k: " + format_real(old_H_k));
    print("H_M: " + format_real(old_H_M));
    print("H_A_G_k_M_b: " + format_real(old_H_A_G_k_M_b));
    print("H_A_G_b: " + format_real(H_A_G_b));
    print("Computed Entropies:");
    print("H_b: " + format_real(H_b));
    print("H_k: " + format_real(H_k));
    print("H_M: " + format_real(H_M));
    print("H_A_G_k_M_b: " + format_real(H_A_G_k_M_b));
    print("H_b_delta: " + format_real(delta_H_b));
    print("H_k_delta: " + format_real(delta_H_k));
    print("H_M_delta: " + format_real(delta_H_M));
    print("H_A_G_k_M_b_delta: " + format_real(delta_H_A_G_k_M_b));
    print("M:");
    print(edge_counts);
  }

  H_A_G_b += (delta_H_k + delta_H_M) + delta_H_A_G_k_M_b;
  H_A_b += ((delta_H_b + delta_H_k) + delta_H_M) + delta_H_A_G_k_M_b;

  if (verbose) {
    print("Updated partition:");
    print(numerics::format_ints(partition));
    print("");
  }
}

void MCMC::swap_groups(int a, int b) {
  std::swap(group_members[a], group_members[b]);
  std::swap(member_positions[a], member_positions[b]);
  std::swap(node_counts[a], node_counts[b]);

  for (int s = 0; s < num_groups; ++s) std::swap(edge_counts[a][s], edge_counts[b][s]);
  for (int s = 0; s < num_groups; ++s) std::swap(edge_counts[s][a], edge_counts[s][b]);

  std::swap(edge_counts_sum[a], edge_counts_sum[b]);

  for (int x : group_members[a]) partition[x] = a;
  for (int x : group_members[b]) partition[x] = b;
}

}  // namespace velt::sampler
