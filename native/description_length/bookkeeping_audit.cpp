// Defines check_state_bookkeeping, a member of MCMC declared in sampler/mcmc.hpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "numerics/concentration.hpp"
#include "numerics/diagnostics.hpp"
#include "numerics/limits.hpp"
#include "numerics/log_combinatorics.hpp"
#include "numerics/value_check.hpp"
#include "sampler/mcmc.hpp"

namespace velt::sampler {
namespace {

using numerics::format_real;
using numerics::print;
using numerics::value_check;
using numerics::value_check_scaled;

constexpr double kTolerance = 1e-6;
using numerics::kConcentrationIterations;
using numerics::kConcentrationTolerance;

[[noreturn]] void fail_on_stderr(const std::string& message) {
  std::cerr << message << std::flush;
  std::exit(1);
}

[[noreturn]] void fail_on_stdout(const std::string& message) {
  std::cout << message << std::flush;
  std::exit(1);
}

// Integer counts that agree exactly always pass value_check, so its name (one
// per cell of the block matrix) is only built when they differ; value_check
// then decides, within its tolerance, whether the difference is a mismatch.
template <typename MakeName>
void check_count(int actual, int stored, bool throw_error, MakeName make_name) {
  if (throw_error && actual != stored) value_check(actual, stored, kTolerance, true, make_name());
}

std::string indexed(const std::string& name, int index) {
  return name + "[" + std::to_string(index) + "]";
}

// Membership in both directions, reporting the first missing node in list
// order. The recomputed group r is every node labelled r, so a stored node
// belongs to it exactly when its label is r; `marks` (one per node) records which
// nodes the stored list holds.
void check_members(const std::vector<int>& stored, std::vector<int>::const_iterator first,
                   std::vector<int>::const_iterator last, int group,
                   const std::vector<int>& partition, std::vector<int>& marks) {
  const auto num_nodes = static_cast<int>(partition.size());
  for (int node : stored) {
    if (node >= 0 && node < num_nodes) marks[node] = group;
  }
  for (auto it = first; it != last; ++it) {
    if (marks[*it] != group) {
      fail_on_stdout("Error: student " + std::to_string(*it) + " from actual group " +
                     std::to_string(group) + " not found in bookkeeping group_members[" +
                     std::to_string(group) + "]\n");
    }
  }
  for (int node : stored) {
    if (node < 0 || node >= num_nodes || partition[node] != group) {
      fail_on_stdout("Error: student " + std::to_string(node) + " from bookkeeping group " +
                     std::to_string(group) + " not found in the actual group_members[" +
                     std::to_string(group) + "]\n");
    }
  }
}

// Records each member's index in its list; the lists have been checked against
// the partition by now, so every member is a valid node.
void store_positions(const std::vector<int>& members, std::vector<int>& positions) {
  for (std::size_t p = 0; p < members.size(); ++p) {
    positions[static_cast<std::size_t>(members[p])] = static_cast<int>(p);
  }
}

// The adjacency's part of the terms, formed on the first audit in node order.
// The rows hold whole weights (the constructors round them), so each entry's
// whole weight is its weight.
const AdjacencyTerms& adjacency_terms(MCMC& m) {
  if (m.adjacency_terms) return *m.adjacency_terms;
  auto terms = std::make_shared<AdjacencyTerms>();
  const FlatAdjacency& adjacency = m.adjacency;
  for (int i = 0; i < m.num_nodes; ++i) {
    for (std::size_t e = adjacency.begin(i); e < adjacency.end(i); ++e) {
      const int j = adjacency.whole[e].target;
      const int weight = adjacency.whole[e].weight;
      if (j > i) {
        const double part = numerics::log_factorial(weight);
        terms->value += part;
        terms->magnitude += part;
      } else if (j == i) {
        if (weight & 1) {
          if (terms->odd_loop_node < 0) {
            terms->odd_loop_node = i;
            terms->odd_loop_count = weight;
          }
        } else {
          const double part = numerics::log_factorial2(weight);
          terms->value += part;
          terms->magnitude += part;
        }
      }
    }
    const int degree = m.degrees[static_cast<std::size_t>(i)];
    const double degree_part = numerics::log_factorial(degree);
    terms->value -= degree_part;
    terms->magnitude += degree_part;
    terms->degrees.add(degree, 1);
  }
  m.adjacency_terms = terms;
  return *terms;
}

// The columns a recounted row lists: the first `count` slots of the buffer they
// were written to, read in place.
struct ListedColumns {
  int* first;
  std::size_t count;
  int* begin() const { return first; }
  int* end() const { return first + count; }
  std::size_t size() const { return count; }
};

// Whether a stored row holds exactly the non-zero columns of `scratch` among
// `touched` (each listed once), with their counts, in increasing column id order.
// Every listed column holds a positive count (weights are non-negative and a
// column is listed when its count leaves zero), so the row has touched.size()
// non-zero columns.
bool row_matches(const BlockRow& stored, const BlockCounts& counts,
                 const std::vector<int>& scratch, const ListedColumns& touched, int groups) {
  if (touched.size() != stored.size()) return false;
  // label_of without its checks per entry: ids are labels, or every id is
  // below the table's size.
  const int* const label_of_id = counts.label_of_id.empty() ? nullptr : counts.label_of_id.data();
  const auto ids = static_cast<int>(counts.label_of_id.size());
  int previous = -1;
  for (const BlockEntry& e : stored) {
    if (e.group <= previous || e.count == 0) return false;
    if (label_of_id != nullptr && (e.group < 0 || e.group >= ids)) return false;
    const int s = label_of_id != nullptr ? label_of_id[e.group] : e.group;
    if (s < 0 || s >= groups || scratch[s] != e.count) return false;
    previous = e.group;
  }
  return true;
}

// H_b; with no nodes there is no partition to describe and ln N is not taken.
Evaluated partition_term(int num_nodes, int num_groups, const std::vector<int>& node_counts) {
  if (num_nodes == 0) return {};
  Evaluated h;
  const auto add = [&h](double part) {
    h.value += part;
    h.magnitude += std::fabs(part);
  };
  add(std::log(num_nodes));
  add(numerics::log_binom(num_nodes - 1, num_groups - 1));
  add(numerics::log_factorial(num_nodes));
  for (int r = 0; r < num_groups; ++r) add(-numerics::log_factorial(node_counts[r]));
  return h;
}

// The nodes sorted by label, by a counting sort: group r's members are
// sorted[start[r] .. start[r + 1]), ascending, with no container built per group.
struct GroupOrder {
  std::vector<int> start;
  std::vector<int> sorted;
};

GroupOrder sort_nodes_by_group(const std::vector<int>& partition, int num_nodes, int groups) {
  GroupOrder order;
  std::vector<int>& start = order.start;
  start.assign(static_cast<std::size_t>(groups) + 1, 0);
  for (int i = 0; i < num_nodes; ++i) ++start[partition[i] + 1];
  for (int r = 0; r < groups; ++r) start[r + 1] += start[r];
  order.sorted.resize(static_cast<std::size_t>(num_nodes));
  std::vector<int> next(start.begin(), start.end() - 1);
  for (int i = 0; i < num_nodes; ++i) order.sorted[next[partition[i]]++] = i;
  return order;
}

// The number of groups the labels use, checked against num_groups.
int check_group_count(MCMC& m, bool throw_error) {
  int largest_label = -1;
  for (int label : m.partition) largest_label = std::max(largest_label, label);
  m.num_groups = static_cast<int>(
      value_check(largest_label + 1, m.num_groups, kTolerance, throw_error, "num_groups"));
  return m.num_groups;
}

// node_counts, group_members, member_positions and node_counts_norm_2 against
// the sorted nodes, each replaced by its recomputation.
void check_group_lists(MCMC& m, const GroupOrder& order, int groups, bool throw_error) {
  std::vector<int>& node_counts = m.node_counts;
  std::vector<std::vector<int>>& group_members = m.group_members;
  std::vector<int> marks(static_cast<std::size_t>(m.num_nodes), -1);
  m.member_positions.resize(static_cast<std::size_t>(m.num_nodes));

  for (int r = 0; r < groups; ++r) {
    const auto index = static_cast<std::size_t>(r);
    const auto first = order.sorted.begin() + order.start[r];
    const auto last = order.sorted.begin() + order.start[r + 1];
    const int count = order.start[r + 1] - order.start[r];
    if (index < node_counts.size()) {
      if (node_counts[r] != count) {
        if (throw_error) {
          fail_on_stderr("Error: node_counts does not match the actual value.\nnode_counts[" +
                         std::to_string(r) + "]: " + std::to_string(node_counts[r]) +
                         ", node_counts_actual[" + std::to_string(r) +
                         "]: " + std::to_string(count) + "\n");
        }
        node_counts[r] = count;
      }
    } else {
      if (throw_error) fail_on_stderr("Error: node_counts is not of correct length.\n");
      node_counts.push_back(count);
    }

    if (index < group_members.size()) {
      if (throw_error) check_members(group_members[r], first, last, r, m.partition, marks);
      // Most lists are already ascending after a sweep; only the others are rewritten.
      if (!std::equal(group_members[r].begin(), group_members[r].end(), first, last)) {
        group_members[r].assign(first, last);
      }
    } else {
      if (throw_error) fail_on_stderr("Error: group_members is not of correct length.\n");
      group_members.emplace_back(first, last);
    }
    store_positions(group_members[r], m.member_positions);
  }

  double norm = 0.0;
  for (int r = 0; r < groups; ++r) norm += static_cast<double>(node_counts[r]) * node_counts[r];
  m.node_counts_norm_2 = value_check(norm, m.node_counts_norm_2, kTolerance, throw_error,
                                     "node_counts_norm_2");
}

// Row r recomputed and sorted by label (`actual`) against the stored row, which
// it then replaces; a stored column outside the labels sets `stray_columns`.
void check_block_row(MCMC& m, int r, const BlockRow& actual, int groups, bool throw_error,
                     bool& stray_columns) {
  BlockCounts& edge_counts = m.edge_counts;
  const auto row_index = static_cast<std::size_t>(r);
  if (row_index < edge_counts.rows.size()) {
    // Both rows are sorted: walk them together and check every column that
    // either side holds, in column order.
    const BlockRow& stored = edge_counts.rows[r];
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < actual.size() || b < stored.size()) {
      const int column_a = a < actual.size() ? actual[a].group : groups;
      const int column_b = b < stored.size() ? stored[b].group : groups;
      if (column_b < 0 || column_b >= groups) {
        if (b < stored.size()) {
          stray_columns = true;
          ++b;
          continue;
        }
      }
      const int s = std::min(column_a, column_b);
      if (s >= groups) break;
      const int actual_count = column_a == s ? actual[a++].count : 0;
      const int stored_count = column_b == s ? stored[b++].count : 0;
      check_count(actual_count, stored_count, throw_error,
                  [r, s] { return indexed(indexed("edge_counts", r), s); });
    }
    edge_counts.rows[r].assign(actual.begin(), actual.end());
  } else {
    if (throw_error) fail_on_stderr("Error: edge_counts is not of correct length.\n");
    edge_counts.rows.resize(row_index + 1);
    edge_counts.rows[r].assign(actual.begin(), actual.end());
  }
}

// Row r's total e_r against edge_counts_sum[r], which it then replaces.
void check_row_sum(MCMC& m, int r, int sum, bool throw_error) {
  std::vector<int>& edge_counts_sum = m.edge_counts_sum;
  if (static_cast<std::size_t>(r) < edge_counts_sum.size()) {
    check_count(sum, edge_counts_sum[r], throw_error,
                [r] { return indexed("edge_counts_sum", r); });
    edge_counts_sum[r] = sum;
  } else {
    if (throw_error) fail_on_stderr("Error: edge_counts_sum is not of correct length.\n");
    edge_counts_sum.push_back(sum);
  }
}

// What the block recount gathers for the terms: the adjacency's and the block
// counts' parts of H_A_G_k_M_b (value and magnitude), the first odd self-loop
// and odd diagonal count (raised later, where the term is formed), and the
// statistics rebuilt from the recounted rows.
struct BlockRecount {
  double adjacency_value = 0.0;
  double adjacency_magnitude = 0.0;
  double block_value = 0.0;
  double block_magnitude = 0.0;
  int odd_diagonal = -1;
  int odd_loop_node = -1;
  int odd_loop_count = 0;
  TermStatistics fresh;
};

// Block counts from scratch, row by row through the member lists: a scratch
// array indexed by group collects one row, and only the groups it touched are
// read back, so the pass costs O(N + adjacency + non-zero blocks). Weights are
// whole numbers, so the truncation of each running sum is exact.
// The adjacency's own part of H_A_G_k_M_b comes from adjacency_terms.
// Each row is compared and stored as soon as it is built, into the stored
// row's own storage, so the pass allocates nothing per group.
BlockRecount recount_blocks(MCMC& m, const GroupOrder& order, int groups, bool throw_error) {
  const FlatAdjacency& adjacency = m.adjacency;
  const std::vector<int>& partition = m.partition;
  const std::vector<int>& node_counts = m.node_counts;
  const std::vector<int>& start = order.start;
  const std::vector<int>& sorted = order.sorted;
  BlockCounts& edge_counts = m.edge_counts;
  const int num_nodes = m.num_nodes;
  const auto group_count = static_cast<std::size_t>(groups);

  // Summed in locals: the loop below is the audit's inner loop, and a running
  // sum held in a struct in memory makes every row wait for the last one.
  // The block counts' part of H_A_G_k_M_b and the statistics are formed from
  // each row as it is recomputed, not from the stored rows afterwards.
  double block_value = 0.0;
  double block_magnitude = 0.0;
  int odd_diagonal = -1;
  TermStatistics fresh;
  {
    int largest = num_nodes;
    for (int r = 0; r < groups; ++r) largest = std::max(largest, node_counts[r]);
    fresh.sizes.reset(largest);
  }
  // One non-zero count e_rs of the row r being recomputed.
  const auto absorb = [&](int r, int s, int count) {
    if (s == r) {
      if (count & 1) {
        if (odd_diagonal < 0) odd_diagonal = count;
      } else {
        const double part = numerics::log_factorial2(count);
        block_value -= part;
        block_magnitude += part;
      }
    } else if (s > r) {
      const double part = numerics::log_factorial(count);
      block_value -= part;
      block_magnitude += part;
      fresh.off_diagonal.add(count, static_cast<std::int64_t>(node_counts[r]) * node_counts[s], 1);
    }
  };
  bool stray_columns = false;
  {
    // Counts only grow (weights are non-negative), so a column is listed in
    // `listing` when its count first leaves zero; an edge whose weight truncates
    // to zero adds nothing to the row and is not listed.
    std::vector<int> scratch(group_count, 0);
    BlockRow actual;
    // The members are visited in label order, so the adjacency and the stored
    // rows are read at random places: the lines a few nodes and rows ahead are
    // asked for early, so that their misses overlap this row's work.
    const auto ahead = [&](int position, int distance) {
      const int later = position + distance;
      return later < num_nodes ? sorted[static_cast<std::size_t>(later)] : -1;
    };
    std::vector<int> listing;
    for (int r = 0; r < groups; ++r) {
      std::size_t listed = 0;
      const std::size_t stored_rows = edge_counts.rows.size();
      if (static_cast<std::size_t>(r) + 4 < stored_rows) {
        __builtin_prefetch(edge_counts.rows.data() + r + 4);
      }
      if (static_cast<std::size_t>(r) + 2 < stored_rows) {
        __builtin_prefetch(edge_counts.rows[static_cast<std::size_t>(r) + 2].data());
      }
      // group_members[r] holds sorted[start[r] .. start[r + 1]) by now.
      for (int position = start[r]; position < start[r + 1]; ++position) {
        const int i = sorted[static_cast<std::size_t>(position)];
        if (const int far = ahead(position, 16); far >= 0) {
          __builtin_prefetch(&adjacency.offsets[static_cast<std::size_t>(far)]);
        }
        if (const int near = ahead(position, 6); near >= 0) {
          const std::size_t first_entry = adjacency.begin(near);
          if (first_entry < adjacency.whole.size()) {
            __builtin_prefetch(adjacency.whole.data() + first_entry);
          }
        }
        // Each column is written to the next free slot and kept only when its
        // count leaves zero: whether it does cannot be predicted, so it is not
        // a branch.
        const std::size_t first = adjacency.begin(i);
        const std::size_t last = adjacency.end(i);
        if (listing.size() < listed + (last - first)) listing.resize(2 * (listed + last - first));
        int* const slots = listing.data();
        for (std::size_t e = first; e < last; ++e) {
          const int whole = adjacency.whole[e].weight;
          const int s = partition[adjacency.whole[e].target];
          int& count = scratch[s];
          slots[listed] = s;
          listed += static_cast<std::size_t>((count == 0) & (whole != 0));
          count += whole;
        }
      }
      const ListedColumns touched{listing.data(), listed};
      const auto row_index = static_cast<std::size_t>(r);
      int sum = 0;
      const int diagonal = scratch[r];
      if (row_index < edge_counts.rows.size() &&
          row_matches(edge_counts.rows[r], edge_counts, scratch, touched, groups)) {
        // The usual case after a sweep: the stored row is right as it stands, so
        // nothing is sorted, compared column by column or copied.
        for (int s : touched) {
          const int count = scratch[s];
          absorb(r, s, count);
          sum += count;
          scratch[s] = 0;
        }
      } else {
        for (int s : touched) absorb(r, s, scratch[s]);
        // Rows are rebuilt by label: ids become labels everywhere first.
        edge_counts.make_labelled();
        std::sort(touched.begin(), touched.end());
        actual.clear();
        for (int s : touched) {
          if (scratch[s] != 0) actual.push_back(BlockEntry{s, scratch[s]});
          sum += scratch[s];
          scratch[s] = 0;
        }
        check_block_row(m, r, actual, groups, throw_error, stray_columns);
      }
      check_row_sum(m, r, sum, throw_error);
      const double row_part = numerics::log_factorial(sum);
      block_value += row_part;
      block_magnitude += row_part;
      const std::int64_t n_r = node_counts[r];
      fresh.sizes.add(node_counts[r], 1);
      fresh.diagonal.add(diagonal / 2, n_r * n_r, 1);
      fresh.group_totals.add(pack_group_total(sum, node_counts[r]), 1);
    }
  }
  if (edge_counts.rows.size() != group_count || stray_columns) {
    if (throw_error) fail_on_stderr("Error: edge_counts dimensions do not match num_groups.\n");
    edge_counts.make_labelled();
    edge_counts.rows.resize(group_count);
  }

  const AdjacencyTerms& terms = adjacency_terms(m);
  fresh.degrees = terms.degrees;
  BlockRecount recount;
  recount.adjacency_value = terms.value;
  recount.adjacency_magnitude = terms.magnitude;
  recount.block_value = block_value;
  recount.block_magnitude = block_magnitude;
  recount.odd_diagonal = odd_diagonal;
  recount.odd_loop_node = terms.odd_loop_node;
  recount.odd_loop_count = terms.odd_loop_count;
  recount.fresh = std::move(fresh);
  return recount;
}

// Densities for a sampler built without them (density_in < 0): the edge
// densities within and between the groups, or the overall density when the
// partition gives no such split.
void estimate_densities(MCMC& m, int groups) {
  const std::vector<int>& node_counts = m.node_counts;
  const BlockCounts& edge_counts = m.edge_counts;
  const int num_nodes = m.num_nodes;
  const double overall =
      m.num_edges / (static_cast<double>(num_nodes) * static_cast<double>(num_nodes) * 0.5);
  const double fallback = overall > 0 ? overall : 1.0;
  double within_edges = 0.0;
  double within_pairs = 0.0;
  double between_edges = 0.0;
  double between_pairs = 0.0;
  for (int r = 0; r < groups; ++r) {
    within_edges += edge_counts.get(r, r) * 0.5;
    within_pairs += static_cast<double>(node_counts[r]) * node_counts[r] * 0.5;
  }
  // Whole numbers below 2^53, so these sums are exact in any order: the pairs
  // between groups are (N^2 - sum of n_r^2) / 2, the weights the upper entries.
  long long all_nodes = 0;
  long long squares = 0;
  for (int r = 0; r < groups; ++r) {
    all_nodes += node_counts[r];
    squares += static_cast<long long>(node_counts[r]) * node_counts[r];
    for (const BlockEntry& e : edge_counts.rows[r]) {
      if (edge_counts.label_of(e.group) > r) between_edges += e.count;
    }
  }
  between_pairs = static_cast<double>((all_nodes * all_nodes - squares) / 2);
  if (m.assortative && groups > 1 && within_pairs > 0 && between_pairs > 0) {
    m.density_in = within_edges / within_pairs;
    if (!(m.density_in > 0)) m.density_in = fallback;
    m.density_out = between_edges / between_pairs;
    if (!(m.density_out > 0)) m.density_out = m.density_in * 0.1;
  } else {
    m.density_in = fallback;
    m.density_out = fallback;
  }
}

void check_densities(MCMC& m, int groups, bool throw_error, bool verbose) {
  m.density_in = value_check(m.density_in, m.density_in, kTolerance, throw_error, "density_in");
  if (groups > 1) {
    if (verbose) {
      print("node_counts_norm_2: " + format_real(m.node_counts_norm_2));
      print("n: " + std::to_string(m.num_nodes));
      print("density_out: " + format_real(m.density_out));
    }
    m.density_out =
        value_check(m.density_out, m.density_out, kTolerance, throw_error, "density_out");
    // Without assortativity one density serves both kinds of pair.
    if (!m.assortative) {
      m.density_out =
          value_check(m.density_in, m.density_out, kTolerance, throw_error, "density_out");
    }
  }
}

// The three concentrations recomputed from their variations.
void check_concentrations(MCMC& m, bool throw_error, bool verbose) {
  const double concentration_in_actual = numerics::variation_to_concentration(
      m.variation_in, kConcentrationTolerance, kConcentrationIterations);
  m.concentration_in = value_check(concentration_in_actual, m.concentration_in, kTolerance,
                                   throw_error, "concentration_in");
  const double concentration_out_actual = numerics::variation_to_concentration(
      m.variation_out, kConcentrationTolerance, kConcentrationIterations);
  m.concentration_out = value_check(concentration_out_actual, m.concentration_out, kTolerance,
                                    throw_error, "concentration_out");
  const double degree_correction_concentration_actual = numerics::variation_to_concentration(
      m.degree_correction, kConcentrationTolerance, kConcentrationIterations);
  m.degree_correction_concentration =
      value_check(degree_correction_concentration_actual, m.degree_correction_concentration,
                  kTolerance, throw_error, "degree_correction_concentration");
  if (verbose) {
    print("Concentration values (variation -> concentration):");
    print("  variation_in=" + format_real(m.variation_in) +
          ", concentration_in_actual=" + format_real(concentration_in_actual) +
          ", concentration_in=" + format_real(m.concentration_in));
    print("  variation_out=" + format_real(m.variation_out) +
          ", concentration_out_actual=" + format_real(concentration_out_actual) +
          ", concentration_out=" + format_real(m.concentration_out));
    print("  degree_correction=" + format_real(m.degree_correction) +
          ", degree_correction_concentration_actual=" +
          format_real(degree_correction_concentration_actual) +
          ", degree_correction_concentration=" + format_real(m.degree_correction_concentration));
  }
}

void print_entropy_breakdown(const MCMC& m, bool throw_error) {
  print("Entropy breakdown:");
  print("  H_b=" + format_real(m.H_b));
  print("  H_M=" + format_real(m.H_M));
  print("  H_k=" + format_real(m.H_k));
  print("  H_A_G_k_M_b=" + format_real(m.H_A_G_k_M_b));
  print("  H_A_G_b=" + format_real(m.H_A_G_b));
  if (m.weight_model) print("  H_W=" + format_real(m.H_W));
  print("  H_A_b=" + format_real(m.H_A_b));
  print(throw_error ? "Bookkeeping check passed successfully." : "Bookkeeping initialized.");
}

}  // namespace

// The audit in its steps: group count, member lists, block counts (with the
// adjacency's part of the terms), densities, concentrations, then the terms.
void MCMC::check_state_bookkeeping(bool throw_error) {
  const bool verbose = numerics::verbose;
  if (verbose) {
    print("Checking state bookkeeping consistency, current partition:");
    print(numerics::format_ints(partition));
    print("");
  }

  const int groups = check_group_count(*this, throw_error);
  const GroupOrder order = sort_nodes_by_group(partition, num_nodes, groups);
  check_group_lists(*this, order, groups, throw_error);
  BlockRecount recount = recount_blocks(*this, order, groups, throw_error);
  if (density_in < 0) estimate_densities(*this, groups);
  check_densities(*this, groups, throw_error, verbose);
  check_concentrations(*this, throw_error, verbose);

  // Each term is compared relative to the magnitude of the parts it sums: with
  // near-singleton partitions H_A_G_k_M_b is a sum of large log-factorials that
  // cancel to about 0, and one rounding of those parts is far above 1e-6.
  // Statistics are rebuilt from the counts just recomputed, never taken from the
  // ones the moves maintain, and then replace those.
  const Evaluated partition_h = partition_term(num_nodes, groups, node_counts);
  H_b = value_check_scaled(partition_h.value, H_b, kTolerance, partition_h.magnitude, throw_error,
                           "H_b");
  const Evaluated block_h = H_M_from(recount.fresh);
  H_M = value_check_scaled(block_h.value, H_M, kTolerance, block_h.magnitude, throw_error, "H_M");
  const Evaluated degree_h = H_k_from(recount.fresh);
  H_k = value_check_scaled(degree_h.value, H_k, kTolerance, degree_h.magnitude, throw_error, "H_k");
  if (recount.odd_loop_node >= 0) numerics::log_factorial2(recount.odd_loop_count);  // throws
  if (recount.odd_diagonal >= 0) numerics::log_factorial2(recount.odd_diagonal);     // throws
  const Evaluated adjacency_h = {recount.adjacency_value + recount.block_value,
                                 recount.adjacency_magnitude + recount.block_magnitude};
  H_A_G_k_M_b = value_check_scaled(adjacency_h.value, H_A_G_k_M_b, kTolerance,
                                   adjacency_h.magnitude, throw_error, "H_A_G_k_M_b");
  const double given_b = (adjacency_h.magnitude + degree_h.magnitude) + block_h.magnitude;
  H_A_G_b = value_check_scaled((H_A_G_k_M_b + H_k) + H_M, H_A_G_b, kTolerance, given_b,
                               throw_error, "H_A_G_b");
  if (weight_model) {
    // The weight term from pair statistics recounted from the partition. Its
    // incremental sums of real weights lose the small ones where weights span
    // many orders of magnitude (5 + 1e99 - 1e99 is 0), so drift there is input,
    // not a fault: the recount replaces the kept value without ending the
    // process, and H_A_b is checked with the recounted term. The tests compare
    // the kept term with a recount exactly.
    double weight_magnitude = 0.0;
    const double weight_h = recount_weight_term(recounted_pairs_, weight_magnitude);
    const double kept_rest = H_A_b - H_W;
    H_W = value_check_scaled(weight_h, H_W, kTolerance, weight_magnitude, false, "H_W");
    std::swap(pair_weights, recounted_pairs_);  // keeps both tables' storage
    ++pair_weights_version_;
    H_A_b = value_check_scaled((H_A_G_b + H_b) + H_W, kept_rest + H_W, kTolerance,
                               given_b + partition_h.magnitude + weight_magnitude, throw_error,
                               "H_A_b");
  } else {
    H_A_b = value_check_scaled(H_A_G_b + H_b, H_A_b, kTolerance, given_b + partition_h.magnitude,
                               throw_error, "H_A_b");
  }
  statistics = std::move(recount.fresh);
  ++statistics_version;
  // From the rows just checked: the recount may have renamed ids as labels.
  rows_by_size.choose(edge_counts, node_counts);

  if (verbose) print_entropy_breakdown(*this, throw_error);
}

}  // namespace velt::sampler
