// A caller's edge list as three parallel columns (sources, targets, weights),
// either owned or viewed in place, and the one set of checks every caller of
// the core applies to such a list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <tuple>
#include <vector>

namespace velt::graph {

class EdgeList {
 public:
  EdgeList() = default;
  // Copies (u, v, w) triples into owned columns; implicit, so that callers
  // holding a vector of triples pass it where an EdgeList is taken.
  EdgeList(const std::vector<std::tuple<int, int, double>>& edges);  // NOLINT
  EdgeList(std::initializer_list<std::tuple<int, int, double>> edges)  // NOLINT
      : EdgeList(std::vector<std::tuple<int, int, double>>(edges)) {}
  // Views columns that the caller keeps alive for as long as the list is used.
  static EdgeList view(const std::int64_t* sources, const std::int64_t* targets,
                       const double* weights, std::size_t size);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::int64_t source(std::size_t k) const { return sources_[k]; }
  std::int64_t target(std::size_t k) const { return targets_[k]; }
  double weight(std::size_t k) const { return weights_[k]; }

 private:
  struct Columns {
    std::vector<std::int64_t> sources;
    std::vector<std::int64_t> targets;
    std::vector<double> weights;
  };
  std::shared_ptr<const Columns> owned_;
  const std::int64_t* sources_ = nullptr;
  const std::int64_t* targets_ = nullptr;
  const double* weights_ = nullptr;
  std::size_t size_ = 0;
};

// What a caller refuses and how it says so. Messages are fixed texts, so the
// loop over every edge builds no string until one fails.
struct EdgeRules {
  enum class Raise { invalid_argument, runtime_error };
  Raise raise = Raise::invalid_argument;
  const char* out_of_range = "edge contains out-of-range node index";
  const char* bad_weight = "edge weight must be non-negative";
  // A training graph of a fit reads a NaN or infinite weight as 1 (only its sign
  // is checked); scorers refuse it with bad_weight.
  bool non_finite_is_one = false;
  // When set, the running total of 2 * round(w) must stay below INT_MAX: every
  // block total is a partial sum of the rounded weights counted at both ends.
  const char* too_heavy = nullptr;
};

// Checks the edges in list order, each for its node range, then its weight,
// then the running total; throws the rule's exception with the first failure.
void check_edges(const EdgeList& edges, int num_nodes, const EdgeRules& rules);

// A weight as a fit's training graph counts it: non-finite reads as 1.
double training_weight(double weight);

}  // namespace velt::graph
