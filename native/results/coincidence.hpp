// Forms of the coincidence matrix that need no num_nodes^2 array: its non-zero
// entries, and its mean over the blocks of a partition of the nodes.
#pragma once

#include <vector>

#include "results/fit_result.hpp"

namespace velt::results {

// Compressed sparse rows: row i holds columns indices[indptr[i] .. indptr[i + 1])
// in ascending order with their values.
struct SparseCoincidence {
  std::vector<long long> indptr;  // num_nodes + 1 entries
  std::vector<int> indices;
  std::vector<double> values;
};

// The non-zero entries of coincidence_matrix, equal to its entries bit for bit
// (a value depends only on how many samples share the pair). Time grows with
// the sum over samples of their squared group sizes, memory with the entries
// kept and three ints per node per distinct sample. With no samples no row
// has an entry. Throws std::invalid_argument when a partition does not have
// num_nodes entries.
SparseCoincidence coincidence_rows(const FitResult& result);

// For groups numbered 0 ... K - 1, one per node, the K x K means of
// coincidence_matrix over the rows of one group and the columns of another,
// row by row (the diagonal blocks include the matrix's unit diagonal). Time
// grows with samples x num_nodes plus, per sample, the squared number of
// groups meeting each of its groups; memory with K^2. NaN everywhere without
// samples. Throws std::invalid_argument when `groups` does not have num_nodes
// entries, holds a number outside [0, K) or leaves a group in [0, K) empty.
std::vector<double> coincidence_between_groups(const FitResult& result,
                                               const std::vector<int>& groups, int num_groups);

}  // namespace velt::results
