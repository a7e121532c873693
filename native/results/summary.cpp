/*
 * Reduces the samples of a fit to two views that only read the result. One pass over the samples
 * gathers running sums and a minimum, from which the statistics are formed at the end. The table
 * is built column by column: the sample index, the listed sample fields, then one group column per
 * node. Row i of each column belongs to sample i.
 */
#include "results/summary.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "results/sample_fields.hpp"

namespace velt::results {

Summary summary(const FitResult& result) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Summary out;
  out.num_samples = static_cast<long long>(result.samples.size());
  // Without samples the divisions by n below would have no meaning, so the statistics are NaN
  // while the count stays 0.
  if (result.samples.empty()) {
    out.mean_num_groups = nan;
    out.var_num_groups = nan;
    out.mean_description_length = nan;
    out.best_description_length = nan;
    return out;
  }

  double sum_groups = 0.0;
  double sum_groups_sq = 0.0;
  double sum_length = 0.0;
  // Stays infinite if every description length is NaN, whereas the mean then becomes NaN.
  double best = std::numeric_limits<double>::infinity();
  for (const SampleState& s : result.samples) {
    const double g = static_cast<double>(s.num_groups);
    sum_groups += g;
    sum_groups_sq += g * g;
    sum_length += s.description_length;
    // A NaN never compares smaller, so it never becomes the best value.
    if (s.description_length < best) best = s.description_length;
  }
  const double n = static_cast<double>(result.samples.size());
  const double mean_groups = sum_groups / n;
  // Population variance, divided by n: group counts 2 and 4 give 20 / 2 - 3 * 3 = 1.
  double var = sum_groups_sq / n - mean_groups * mean_groups;
  // Two raw moments can cancel to a tiny negative value; NaN becomes 0 too.
  if (!(var > 0.0)) var = 0.0;

  out.mean_num_groups = mean_groups;
  out.var_num_groups = var;
  out.mean_description_length = sum_length / n;
  out.best_description_length = best;
  return out;
}

std::vector<Column> samples_table(const FitResult& result) {
  using Ints = std::vector<long long>;
  using Reals = std::vector<double>;
  const auto& samples = result.samples;
  const std::size_t rows = samples.size();

  std::vector<Column> table;
  // A negative node count would wrap to a huge size in the reserve below.
  const int num_nodes = result.num_nodes > 0 ? result.num_nodes : 0;
  const std::vector<SampleField> fields = table_fields();
  table.reserve(1 + fields.size() + static_cast<std::size_t>(num_nodes));
  auto add_int = [&](std::string name, auto field) {
    Ints values;
    values.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) values.push_back(field(i));
    table.push_back({std::move(name), std::move(values)});
  };

  add_int("sample_id", [](std::size_t i) { return static_cast<long long>(i); });
  for (const SampleField& field : fields) {
    // A field with no integer member is read through `real`, which must then be set.
    if (field.integer != nullptr) {
      add_int(field.name,
              [&](std::size_t i) { return static_cast<long long>(samples[i].*field.integer); });
      continue;
    }
    Reals values;
    values.reserve(rows);
    for (const SampleState& s : samples) values.push_back(s.*field.real);
    table.push_back({field.name, std::move(values)});
  }
  for (int v = 0; v < num_nodes; ++v) {
    const auto node = static_cast<std::size_t>(v);
    // Each sample's partition needs at least num_nodes entries, as the index is unchecked.
    add_int("node_" + std::to_string(v) + "_group",
            [&](std::size_t i) { return static_cast<long long>(samples[i].partition[node]); });
  }
  return table;
}

}  // namespace velt::results
