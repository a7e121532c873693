/*
 * Turns fit results into plain columns and back, merges several results into one, and reads single
 * fields as series. Both directions walk the same table of sample fields, so a column's position
 * in that table is what identifies it. Going out copies without checking; coming back checks sizes
 * first, then each sample's group count, labels and values, and its block counts last, since those
 * are tested against the labels. Samples and MDL candidates take the same path both ways. Merging
 * compares each result with the first before it copies any sample. A failed check throws
 * std::invalid_argument, so no partly built result reaches the caller.
 */
#include "results/result_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace velt::results {

namespace {

void require(bool condition, const char* message) {
  if (!condition) throw std::invalid_argument(message);
}

// Sums of terms formed in another order agree to within rounding.
double slack(double scale) { return 1e-8 * std::max(1.0, std::abs(scale)); }

// NaN fails both comparisons, so it is refused along with values outside the range.
bool unit(double x) { return x >= 0.0 && x <= 1.0; }

// The ranges every sample of a fit keeps; a damaged or forged state that leaves
// them would turn the queries' answers into NaN, -inf or a false minimum.
void check_values(const SampleState& s) {
  require(s.chain_id >= 0, "chain_id must be non-negative");
  require(std::isfinite(s.density_in) && s.density_in >= 0.0 && std::isfinite(s.density_out) &&
              s.density_out >= 0.0,
          "densities must be finite and non-negative");
  require(unit(s.variation_in) && unit(s.variation_out) && unit(s.degree_correction),
          "variations and degree correction must lie in [0, 1]");
  const double dl = s.description_length;
  // The weight term of a continuous kernel is a density, of either sign; every
  // other term is a probability's and never negative.
  require(std::isfinite(s.H_W), "H_W must be finite");
  // H_W may be negative, so the total alone has no fixed sign; taking H_W out leaves a part that
  // must be non-negative. With a total of 90 and H_W of -10 this is 100, and the terms below may
  // then dip to -1e-6 through rounding. A total that is not finite also shows up here, because H_W
  // is already known to be finite.
  const double topology = dl - s.H_W;
  for (double term : {s.H_b, s.H_M, s.H_k, s.H_A_G_k_M_b, s.H_A_G_b, topology}) {
    require(std::isfinite(term) && term >= -slack(topology),
            "description length terms must be finite and non-negative");
  }
  // The tolerance adds up the scales of the total and of both its parts, because the parts can
  // cancel. With 1e9 from the other terms and an H_W of -1e9 the total is near 0, and its own
  // slack of 1e-8 would be less than the rounding error of the sum.
  require(std::abs(s.H_b + s.H_M + s.H_k + s.H_A_G_k_M_b + s.H_W - dl) <=
              slack(dl) + slack(s.H_W) + slack(topology),
          "description_length must equal H_b + H_M + H_k + H_A_G_k_M_b + H_W");
  require(std::abs(s.H_M + s.H_k + s.H_A_G_k_M_b - s.H_A_G_b) <= slack(s.H_A_G_b),
          "H_A_G_b must equal H_M + H_k + H_A_G_k_M_b");
  // Only the sign is tested, so an infinite concentration passes.
  for (double c : {s.concentration_in, s.concentration_out, s.degree_correction_concentration}) {
    require(c >= 0.0, "concentrations must be non-negative");  // NaN fails too
  }
}

}  // namespace

// Keeps the upper triangle with the diagonal. Rows {(0,4),(1,3)} and {(0,3),(1,2)} become (0,0,4),
// (0,1,3), (1,1,2), in the row and column order that restore_block_counts insists on.
PlainBlockCounts plain_block_counts(const SampleState& sample) {
  PlainBlockCounts plain;
  // A fit that stores block counts stores them for every sample, as group sizes
  // and one row per group; an empty partition has neither.
  plain.stored = !sample.edge_counts.empty();
  if (!plain.stored) return plain;
  plain.node_counts = sample.node_counts;
  const int groups = static_cast<int>(sample.edge_counts.size());
  for (int r = 0; r < groups; ++r) {
    // Rows are sorted by column and hold only non-zero counts.
    for (const auto& entry : sample.edge_counts.rows[r]) {
      // The entry below the diagonal repeats one already listed from its mirror row, and restoring
      // writes it back.
      if (entry.group >= r) plain.edge_counts.push_back({r, entry.group, entry.count});
    }
  }
  return plain;
}

// Needs the sample's partition and num_groups to be set already, since sizes and bounds are
// checked against them. Old counts are dropped first, and a throw part way leaves the sample
// partly filled, so the caller must discard it.
void restore_block_counts(const PlainBlockCounts& plain, SampleState& sample) {
  sample.node_counts.clear();
  sample.edge_counts.rows.clear();
  if (!plain.stored) return;
  const int groups = sample.num_groups;
  // Comes before the allocation below: a negative num_groups converts to a huge size that no list
  // matches, so it is refused here.
  require(plain.node_counts.size() == static_cast<std::size_t>(groups),
          "block counts must hold one group size per group");
  std::vector<int> sizes(static_cast<std::size_t>(groups), 0);
  for (int label : sample.partition) {
    // The bounds test keeps the index valid for a caller that has not checked the labels itself.
    if (label >= 0 && label < groups) ++sizes[static_cast<std::size_t>(label)];
  }
  require(plain.node_counts == sizes, "block counts' group sizes must match the partition");
  sample.node_counts = plain.node_counts;
  // Groups without edges get a row too, so rows can be indexed by any group.
  sample.edge_counts.rows.assign(static_cast<std::size_t>(groups), {});
  for (const auto& [r, s, count] : plain.edge_counts) {
    // With r <= s, testing the lower bound on r and the upper bound on s is enough to bound both
    // row indices used below.
    require(r >= 0 && r <= s && s < groups, "block count refers to a group out of range");
    require(count > 0, "block counts must be positive");
    auto& row = sample.edge_counts.rows[r];
    // The state lists pairs row by row in column order, so rows fill in sorted order.
    require(row.empty() || row.back().group < s, "block counts must be listed in order");
    row.push_back({s, count});
    // A diagonal count is stored once, any other in both rows. From (0,0,4), (0,1,3), (1,1,2), the
    // second triple appends (1,3) to row 0 and (0,3) to row 1, and the third then adds (1,2) after
    // it.
    if (r != s) {
      auto& mirror = sample.edge_counts.rows[s];
      // The strict comparison refuses repeated pairs as well as misplaced ones. If (1,1) came
      // before (0,1), row 1 would already end in group 1 and could not take group 0 in sorted
      // order.
      require(mirror.empty() || mirror.back().group < r, "block counts must be listed in order");
      mirror.push_back({r, count});
    }
  }
}

namespace {

// num_nodes only sizes the reservation, and is clamped at 0 so that a negative value cannot turn
// into a huge one. The labels copied are whatever each partition holds.
SampleColumns to_columns(const std::vector<SampleState>& samples, int num_nodes) {
  SampleColumns columns;
  const std::size_t rows = samples.size();
  columns.fields.resize(kSampleFields.size());
  for (std::size_t f = 0; f < kSampleFields.size(); ++f) {
    const SampleField& field = kSampleFields[f];
    FieldColumn& column = columns.fields[f];
    if (field.integer != nullptr) {
      column.integers.reserve(rows);
      for (const SampleState& sample : samples) column.integers.push_back(sample.*field.integer);
    } else {
      column.reals.reserve(rows);
      for (const SampleState& sample : samples) column.reals.push_back(sample.*field.real);
    }
  }
  columns.partitions.reserve(rows * static_cast<std::size_t>(std::max(num_nodes, 0)));
  columns.block_counts.reserve(rows);
  for (const SampleState& sample : samples) {
    columns.partitions.insert(columns.partitions.end(), sample.partition.begin(),
                              sample.partition.end());
    columns.block_counts.push_back(plain_block_counts(sample));
  }
  return columns;
}

// Looks only at the vector that matches the field's type; values in the other one are ignored.
std::size_t column_size(const SampleField& field, const FieldColumn& column) {
  return field.integer != nullptr ? column.integers.size() : column.reals.size();
}

// All column lengths are compared before any element is read, so the indexing in the sample loop
// stays in range.
std::vector<SampleState> from_columns(const SampleColumns& columns, std::size_t n) {
  require(columns.fields.size() == kSampleFields.size(), "every sample column must be present");
  const std::size_t rows = column_size(kSampleFields[0], columns.fields[0]);
  for (std::size_t f = 0; f < kSampleFields.size(); ++f) {
    require(column_size(kSampleFields[f], columns.fields[f]) == rows,
            "every sample column must hold one value per sample");
  }
  require(columns.block_counts.size() == rows,
          "every sample column must hold one value per sample");
  require(columns.partitions.size() == rows * n, "every partition must hold num_nodes labels");

  std::vector<SampleState> samples(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    SampleState& sample = samples[i];
    for (std::size_t f = 0; f < kSampleFields.size(); ++f) {
      const SampleField& field = kSampleFields[f];
      if (field.integer != nullptr) {
        sample.*field.integer = columns.fields[f].integers[i];
      } else {
        sample.*field.real = columns.fields[f].reals[i];
      }
    }
    // Must precede the allocation of `used`, which is sized by this number.
    require(sample.num_groups >= 0 && static_cast<std::size_t>(sample.num_groups) <= n,
            "num_groups must lie between 0 and num_nodes");
    // Sample i owns labels i * n up to (i + 1) * n: with n = 4, sample 2 reads positions 8 to 11.
    const auto first = columns.partitions.begin() + static_cast<std::ptrdiff_t>(i * n);
    sample.partition.assign(first, first + static_cast<std::ptrdiff_t>(n));
    std::vector<bool> used(static_cast<std::size_t>(sample.num_groups), false);
    for (int label : sample.partition) {
      require(label >= 0 && label < sample.num_groups, "partition label out of range");
      used[static_cast<std::size_t>(label)] = true;
    }
    // With the label check above, this makes the labels cover 0 to num_groups - 1 without gaps.
    // For three groups, labels {0, 2, 2} fail because group 1 is unused; zero groups pass.
    require(std::find(used.begin(), used.end(), false) == used.end(),
            "every group must hold a node");
    check_values(sample);
    restore_block_counts(columns.block_counts[i], sample);
  }
  return samples;
}

}  // namespace

ResultState to_state(const FitResult& result) {
  ResultState state;
  state.num_nodes = result.num_nodes;
  state.training_degrees = result.training_degrees;
  state.origin = result.origin;
  state.samples = to_columns(result.samples, result.num_nodes);
  state.mdl_candidates = to_columns(result.mdl_candidates, result.num_nodes);
  return state;
}

FitResultNative from_state(const ResultState& state) {
  // Tested before the conversion to an unsigned size, which would wrap a negative count.
  require(state.num_nodes >= 0, "num_nodes must be non-negative");
  const auto n = static_cast<std::size_t>(state.num_nodes);
  // Required even without samples: a state claiming millions of nodes must
  // carry as much, rather than make the queries size tables from one number.
  require(state.training_degrees.size() == n, "training degrees must hold one value per node");
  for (double degree : state.training_degrees) {
    require(std::isfinite(degree) && degree >= 0.0,
            "training degrees must be finite and non-negative");
  }
  FitResultNative result(state.num_nodes, from_columns(state.samples, n));
  result.mdl_candidates = from_columns(state.mdl_candidates, n);
  result.set_training_degrees(state.training_degrees);
  result.origin = state.origin;
  return result;
}

namespace {

bool stores_block_counts(const SampleState& sample) { return !sample.edge_counts.empty(); }

// Returns an empty string when the records agree, otherwise a description of the first difference.
// Entries are compared by position: ("a", "1") against ("a", "2") gives "their a differs ('1' and
// '2')", while a different key on the second side is printed with its value. If one record is a
// prefix of the other, only the general message is left.
std::string origin_difference(const FitOrigin& a, const FitOrigin& b) {
  if (a.empty() != b.empty()) {
    return "one records the fit that made it and another does not";
  }
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
    if (a[k] != b[k]) {
      return "their " + a[k].first + " differs ('" + a[k].second + "' and '" +
             (a[k].first == b[k].first ? b[k].second : b[k].first + ": " + b[k].second) + "')";
    }
  }
  return a.size() == b.size() ? "" : "their records of the fit differ";
}

void require_together(bool condition, const std::string& why) {
  if (!condition) throw std::invalid_argument("results do not belong together: " + why);
}

}  // namespace

// The pointers are dereferenced without a test, so none may be null. The inputs stay unchanged;
// their samples are copied.
FitResultNative combine_results(const std::vector<const FitResult*>& results) {
  require(!results.empty(), "combine_results needs at least one result");
  const FitResult& first = *results.front();
  std::size_t rows = 0;
  std::set<int> chains;
  bool any_counts = false;
  bool any_without = false;
  for (const FitResult* result : results) {
    require(result->num_nodes == first.num_nodes, "results must share num_nodes");
    // Exact equality with no tolerance, so degrees that differ only by rounding are refused.
    require(result->training_degrees == first.training_degrees,
            "results must share their training degrees");
    const std::string difference = origin_difference(first.origin, result->origin);
    require_together(difference.empty(), difference);
    // Chains are gathered per result first, because one chain normally has many samples. Ids 0, 0,
    // 1 count as {0, 1}; a later result holding chain 1 is then refused.
    std::set<int> own;
    for (const SampleState& sample : result->samples) {
      own.insert(sample.chain_id);
      (stores_block_counts(sample) ? any_counts : any_without) = true;
    }
    for (int chain : own) {
      // The insertion both records the chain and tests it: `second` is false when an earlier
      // result already holds that id.
      require_together(chains.insert(chain).second,
                       "chain " + std::to_string(chain) +
                           " is in two of them (the same result twice?)");
    }
    rows += result->samples.size();
  }
  // A result of zero nodes stores no block counts whatever its setting.
  require_together(!(any_counts && any_without) || first.num_nodes == 0,
                   "some carry predictive data and some do not");
  std::vector<SampleState> samples;
  std::vector<SampleState> candidates;
  samples.reserve(rows);
  for (const FitResult* result : results) {
    samples.insert(samples.end(), result->samples.begin(), result->samples.end());
    candidates.insert(candidates.end(), result->mdl_candidates.begin(),
                      result->mdl_candidates.end());
  }
  FitResultNative combined(first.num_nodes, std::move(samples));
  combined.mdl_candidates = std::move(candidates);
  // Any result would do as the source here, since the loop above found degrees and origin equal in
  // all of them.
  combined.set_training_degrees(first.training_degrees);
  combined.origin = first.origin;
  return combined;
}

// Integer fields are widened to double, which holds every 32-bit int exactly. A result without
// samples gives an empty series for a known name, while an unknown name still throws.
std::vector<double> trace(const FitResult& result, const std::string& name) {
  for (const SampleField& field : kSampleFields) {
    if (name != field.name) continue;
    std::vector<double> values;
    values.reserve(result.samples.size());
    for (const SampleState& s : result.samples) values.push_back(field.value(s));
    return values;
  }
  std::string accepted;
  for (const SampleField& field : kSampleFields) {
    accepted += (accepted.empty() ? "" : ", ") + std::string(field.name);
  }
  throw std::invalid_argument("unknown trace '" + name + "'. Accepted: " + accepted);
}

// Ids repeat, one per sample in the order trace uses, so entry i here tells which chain value i of
// a trace came from.
std::vector<int> chain_ids(const FitResult& result) {
  std::vector<int> ids;
  ids.reserve(result.samples.size());
  for (const SampleState& s : result.samples) ids.push_back(s.chain_id);
  return ids;
}

}  // namespace velt::results
