// A fit result as plain columns of numbers: what a pickle, or the worker that ran
// one chain of a distributed fit, carries. Converting back checks every size and
// label, so a damaged or hand-made state is refused instead of read out of range.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "results/fit_result.hpp"
#include "results/sample_fields.hpp"

namespace velt::results {

// Block counts of one sample in a form that does not depend on how a sample
// holds them: the group sizes and the non-zero entries (r, s, count), r <= s, of
// the symmetric edge-count matrix in row order.
struct PlainBlockCounts {
  bool stored = false;
  std::vector<int> node_counts;
  std::vector<std::array<int, 3>> edge_counts;
};

// One field of kSampleFields over the samples: `integers` for an integer
// field, `reals` for a real one.
struct FieldColumn {
  std::vector<int> integers;
  std::vector<double> reals;
};

// A list of samples as columns.
struct SampleColumns {
  std::vector<FieldColumn> fields;             // one per kSampleFields entry, in its order
  std::vector<int> partitions;                 // samples x num_nodes, row by row
  std::vector<PlainBlockCounts> block_counts;  // one per sample
};

struct ResultState {
  int num_nodes = 0;
  std::vector<double> training_degrees;  // num_nodes values (none without nodes)
  SampleColumns samples;
  SampleColumns mdl_candidates;  // end states offered only to the MDL queries
  FitOrigin origin;
};

PlainBlockCounts plain_block_counts(const SampleState& sample);
// Throws std::invalid_argument when the counts do not fit the sample's groups.
void restore_block_counts(const PlainBlockCounts& plain, SampleState& sample);

ResultState to_state(const FitResult& result);
// Throws std::invalid_argument naming the first inconsistency or value out of
// its range: a count or label outside its bounds, a group without nodes, block
// counts that are not positive or disagree with the partition, degrees that are
// negative or not finite, parameters outside their domains, description-length
// terms that are negative, not finite or do not add up.
FitResultNative from_state(const ResultState& state);

// The samples (and MDL candidates) of every result in list order. Throws
// std::invalid_argument, naming the difference, for an empty list and for
// results that do not belong together: another node count, other training
// degrees, another origin (graph, model, method, schedule, start or predictive
// setting), predictive data in some samples only, or a chain id in two results.
FitResultNative combine_results(const std::vector<const FitResult*>& results);

// One value per sample of the kSampleFields field `name`;
// throws std::invalid_argument for another name.
std::vector<double> trace(const FitResult& result, const std::string& name);
std::vector<int> chain_ids(const FitResult& result);

}  // namespace velt::results
