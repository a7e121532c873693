// The consensus partition: the stored sample of least posterior expected Binder
// loss against all samples, found without a num_nodes^2 matrix.
#pragma once

#include <cstddef>
#include <vector>

#include "results/sample_state.hpp"

namespace velt::results {

// How the pairs that two samples share are counted. `shared_pairs` walks, node
// by node, the later members of its group in every sample: time grows with the
// samples' numbers of same-group pairs, memory with 3 ints per node per
// distinct sample. `contingency` counts, for every distinct sample t, the node
// pairs t shares with each sample from a table of (group of t, label) counts
// that follows the samples in order, updated by the nodes whose label changed
// since the sample before: time grows with distinct samples x (num_nodes plus
// the label changes along the list), so a chain's samples cost their moves;
// memory with one int per node per distinct sample and the table. `cheaper`
// picks the one of smaller estimated cost (contingency when shared_pairs would
// hold over ~1 GB).
enum class ConsensusPass { cheaper, shared_pairs, contingency };

// Index of the chosen sample. The Binder cost of sample t, up to a term equal
// for all samples, is S * pairs(t) - 2 * sum over samples u of pairs(t, u),
// where pairs(t) counts the node pairs t puts in one group and pairs(t, u)
// those t and u both put in one group: integers, so the costs compare exactly
// and either pass chooses the same sample. Equal costs go to the earliest
// sample. Partitions equal up to label names are counted once. With no samples
// the result is 0. Throws std::invalid_argument when a partition does not
// have num_nodes entries.
// The contingency pass holds its table of (group, label) counts densely up to
// max_table_cells ints (128 MB by default), and as a hash table of the cells
// met beyond.
std::size_t consensus_index(const std::vector<fitting::SampleState>& samples,
                            std::size_t num_nodes,
                            ConsensusPass pass = ConsensusPass::cheaper,
                            std::size_t max_table_cells = std::size_t{1} << 25);

}  // namespace velt::results
