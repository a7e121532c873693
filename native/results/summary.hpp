// Condensed views of a fit for Python users: summary statistics and the sample
// table. The binding turns them into a dict and a pandas DataFrame.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "results/fit_result.hpp"

namespace velt::results {

struct Summary {
  long long num_samples = 0;
  double mean_num_groups = 0.0;
  double var_num_groups = 0.0;
  double mean_description_length = 0.0;
  double best_description_length = 0.0;
};

Summary summary(const FitResult& result);

// One column of the sample table: integer or real values, one per sample.
struct Column {
  std::string name;
  std::variant<std::vector<long long>, std::vector<double>> values;
};

std::vector<Column> samples_table(const FitResult& result);

}  // namespace velt::results
