// Posterior predictive log-probability of held-out edges, averaged over the
// samples of a fit that carry their block counts.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "graph/edge_list.hpp"
#include "numerics/limits.hpp"
#include "numerics/log_combinatorics.hpp"
#include "results/fit_result.hpp"

namespace velt::results {
namespace {

using numerics::log_binom;
using numerics::log_factorial;
using numerics::log_factorial2;
using numerics::log_neg_binom;

using PairTotals = std::map<std::pair<int, int>, double>;

using numerics::kMinConcentration;
using numerics::kPoissonConcentration;
using numerics::kUniformDegreeConcentration;

// Nearest integer, halves away from zero; formed in 64 bits so that doubling
// a rounded weight cannot overflow before it is narrowed.
long long rnd(double x) { return std::llround(x); }
int narrow(long long x) { return static_cast<int>(x); }

void validate(const std::vector<TestEdge>& test_edges, int num_nodes) {
  graph::EdgeRules rules;
  rules.raise = graph::EdgeRules::Raise::runtime_error;
  rules.out_of_range = "test edge contains out-of-range node index";
  // A negative weight gives NaN terms and a non-finite one has no nearest integer.
  rules.bad_weight = "test edge weight must be finite and non-negative";
  // Every test degree, group total and block total is a partial sum of the
  // rounded weights counted at both ends, and ln n! forms n + 1 in int: as for
  // training graphs, the whole sum must stay below INT_MAX.
  rules.too_heavy = "total test edge weight is too large for 32-bit counts";
  graph::check_edges(test_edges, num_nodes, rules);
}

// Held-out weights become counts as training weights do: each is rounded to the
// nearest integer (halves away from zero) before it enters any sum, so degrees,
// group totals and block totals agree with one another under every partition.
std::vector<TestEdge> as_counts(const std::vector<TestEdge>& test_edges) {
  std::vector<TestEdge> counts;
  counts.reserve(test_edges.size());
  for (const auto& [u, v, w] : test_edges) counts.emplace_back(u, v, std::round(w));
  return counts;
}

std::vector<double> test_degrees(const std::vector<TestEdge>& test_edges, int num_nodes) {
  std::vector<double> k(static_cast<std::size_t>(num_nodes), 0.0);
  for (const auto& [u, v, w] : test_edges) {
    if (u == v) {
      k[u] = 2 * w + k[u];
    } else {
      k[u] = k[u] + w;
      k[v] = k[v] + w;
    }
  }
  return k;
}

// Total test weight over total training weight, both read from the first sample.
double default_scale(const SampleState& first, const std::vector<double>& k) {
  const int B = first.num_groups;
  if (B <= 0) throw std::runtime_error("training graph has no edges; cannot compute default f");
  if (first.edge_counts.empty()) {
    throw std::runtime_error(
        "samples hold no block counts to derive f from; pass f or fit with "
        "store_posterior_predictive_data=True");
  }
  // Whole numbers: the sum is exact whatever the order of the non-zero entries.
  double total = 0.0;
  for (const auto& row : first.edge_counts.rows) {
    for (const auto& entry : row) total += static_cast<double>(entry.count);
  }
  const double e_train = 0.5 * total;
  if (e_train == 0.0) {
    throw std::runtime_error("training graph has no edges; cannot compute default f");
  }
  double k_sum = 0.0;
  for (double kj : k) k_sum += kj;
  return (0.5 * k_sum) / e_train;
}

// Configuration-model probability of the test edges given their block totals
// and degrees.
double adjacency_term(const SampleState& s, const std::vector<TestEdge>& test_edges,
                      const std::vector<double>& k, const PairTotals& x) {
  const int N = static_cast<int>(k.size());
  double A = 0.0;
  for (const auto& [u, v, w] : test_edges) {
    if (u == v) {
      A = log_factorial2(narrow(2 * rnd(w))) + A;
    } else {
      A = log_factorial(narrow(rnd(w))) + A;
    }
  }
  for (int j = 0; j < N; ++j) A = A - log_factorial(narrow(rnd(k[j])));
  std::vector<double> g(static_cast<std::size_t>(s.num_groups), 0.0);
  for (int j = 0; j < N; ++j) g[s.partition[j]] = g[s.partition[j]] + k[j];
  for (double gr : g) A = log_factorial(narrow(rnd(gr))) + A;
  for (const auto& [rs, total] : x) {
    if (rs.first == rs.second) {
      A = A - log_factorial2(narrow(rnd(2 * total)));
    } else {
      A = A - log_factorial(narrow(rnd(total)));
    }
  }
  return 0.0 - A;
}

// log_neg_binom of the test total x of one block pair given its training total.
double block_pair_term(double x, double n_r, double n_t, double count, bool diagonal,
                       const SampleState& s, double f) {
  double m, l, h;
  if (diagonal) {
    m = (n_r * (s.density_in * n_r)) * 0.5;
    l = count * 0.5;
    h = s.concentration_in;
  } else {
    m = (n_r * s.density_out) * n_t;
    l = count;
    h = s.concentration_out;
  }
  double mu;
  if (m + h <= 0) {
    mu = 0.0;
  } else if (h > kPoissonConcentration) {
    mu = f * m;
  } else {
    mu = ((f * (l + h)) * m) / (m + h);
  }
  return log_neg_binom(x, mu, l + h);
}

// Gamma-Poisson update of the training block totals, scaled by f. A pair empty
// in both the training counts and the test edges scores a value that depends on
// the two group sizes alone, so those pairs are summed over a histogram of
// sizes; only the diagonal, the non-zero training counts and the test pairs are
// visited one by one.
double block_term(const SampleState& s, const PairTotals& x, double f, double L) {
  const int B = s.num_groups;
  const auto size_of = [&s](int r) { return static_cast<double>(s.node_counts[r]); };

  double diagonal = 0.0;
  for (int r = 0; r < B; ++r) {
    const auto it = x.find({r, r});
    const double count = it == x.end() ? 0.0 : it->second;
    diagonal += block_pair_term(count, size_of(r), size_of(r), s.edge_counts.get(r, r), true, s, f);
  }

  // Off-diagonal pairs with a training count or a test total, each once.
  std::vector<std::pair<int, int>> visited;
  for (int r = 0; r < B; ++r) {
    for (const auto& entry : s.edge_counts.rows[r]) {
      if (entry.group > r) visited.emplace_back(r, entry.group);
    }
  }
  for (const auto& [rs, total] : x) {
    if (rs.first != rs.second) visited.push_back(rs);
  }
  std::sort(visited.begin(), visited.end());
  visited.erase(std::unique(visited.begin(), visited.end()), visited.end());
  double filled = 0.0;
  for (const auto& [r, t] : visited) {
    const auto it = x.find({r, t});
    const double count = it == x.end() ? 0.0 : it->second;
    const double training = s.edge_counts.get(r, t);
    // Counted once here and, as an empty pair, once in the histogram sum below.
    filled += block_pair_term(count, size_of(r), size_of(t), training, false, s, f) -
              block_pair_term(0.0, size_of(r), size_of(t), 0.0, false, s, f);
  }

  std::map<int, double> groups_of_size;
  for (int r = 0; r < B; ++r) groups_of_size[s.node_counts[r]] += 1.0;
  double empty = 0.0;
  for (auto a = groups_of_size.begin(); a != groups_of_size.end(); ++a) {
    const double n_a = a->first;
    const double same = a->second * (a->second - 1) * 0.5;
    if (same > 0) empty += same * block_pair_term(0.0, n_a, n_a, 0.0, false, s, f);
    for (auto b = std::next(a); b != groups_of_size.end(); ++b) {
      empty += (a->second * b->second) * block_pair_term(0.0, n_a, b->first, 0.0, false, s, f);
    }
  }
  return ((diagonal + empty) + filled) + L;
}

// Dirichlet-multinomial split of each group's test degree given the training
// degrees; equal shares once the concentration is effectively infinite.
double degree_term(const SampleState& s, const std::vector<double>& k,
                   const std::vector<double>& training_degrees, double L) {
  const int N = static_cast<int>(k.size());
  const int B = s.num_groups;
  const double delta = std::max(kMinConcentration, s.degree_correction_concentration);
  const bool uniform = delta > kUniformDegreeConcentration;
  // Nodes grouped by label, each group in ascending node order (a counting sort),
  // so every group is visited once instead of scanning all nodes per group.
  std::vector<int> start(static_cast<std::size_t>(B) + 1, 0);
  for (int j = 0; j < N; ++j) start[s.partition[j] + 1] += 1;
  for (int r = 0; r < B; ++r) start[r + 1] += start[r];
  std::vector<int> by_group(static_cast<std::size_t>(N));
  {
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int j = 0; j < N; ++j) by_group[next[s.partition[j]]++] = j;
  }
  for (int r = 0; r < B; ++r) {
    // Whole numbers: exact in any order.
    double t_r = 0.0;
    for (const auto& entry : s.edge_counts.rows[r]) t_r += static_cast<double>(entry.count);
    double T_r = 0.0;
    for (int position = start[r]; position < start[r + 1]; ++position) {
      const int j = by_group[position];
      const double d_j = training_degrees[j];
      if (uniform) {
        L = L - numerics::log_gamma(1 + k[j]);
      } else {
        L = log_binom(((d_j + k[j]) + delta) - 1, (delta + d_j) - 1) + L;
      }
      T_r = T_r + k[j];
    }
    const double n_r = static_cast<double>(s.node_counts[r]);
    if (uniform) {
      L = numerics::log_gamma(1 + T_r) + (s.node_counts[r] > 1 ? L - std::log(n_r) * T_r : L);
    } else {
      L = L - log_binom(((T_r + t_r) + n_r * delta) - 1, (t_r + n_r * delta) - 1);
    }
  }
  return L;
}

// ln of the mean of exp(L_i), shifted by the largest value for stability.
double log_mean_exp(const std::vector<double>& values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  const double neg_inf = -std::numeric_limits<double>::infinity();
  // Impossible under every sample: the limit, not the NaN of -inf minus -inf.
  if (std::all_of(values.begin(), values.end(), [&](double v) { return v == neg_inf; })) {
    return neg_inf;
  }
  double M = values[0];
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] > M) M = values[i];
  }
  double S = 0.0;
  for (double v : values) S += std::exp(v - M);
  return std::log(S / static_cast<double>(values.size())) + M;
}

}  // namespace

double FitResult::log_posterior_predictive(const std::vector<TestEdge>& held_out,
                                           std::optional<double> f) const {
  return log_posterior_predictive_with(held_out, f, nullptr);
}

double FitResult::log_posterior_predictive_with(
    const std::vector<TestEdge>& held_out, std::optional<double> f,
    const std::function<double(const SampleState&)>& extra) const {
  if (samples.empty() || held_out.empty()) return 0.0;
  validate(held_out, num_nodes);
  const std::vector<TestEdge> test_edges = as_counts(held_out);
  const std::vector<double> k = test_degrees(test_edges, num_nodes);
  const double scale = f.has_value() ? *f : default_scale(samples.front(), k);

  std::vector<double> values;
  values.reserve(samples.size());
  for (const SampleState& s : samples) {
    if (s.edge_counts.empty()) continue;
    if (training_degrees.size() < k.size()) {
      throw std::runtime_error("fit result has no training degrees");
    }
    PairTotals x;
    for (const auto& [u, v, w] : test_edges) {
      const int a = s.partition[u];
      const int b = s.partition[v];
      x[{std::min(a, b), std::max(a, b)}] += w;
    }
    double L = adjacency_term(s, test_edges, k, x);
    L = block_term(s, x, scale, L);
    L = degree_term(s, k, training_degrees, L);
    if (extra) L += extra(s);
    values.push_back(L);
  }
  return log_mean_exp(values);
}

}  // namespace velt::results
