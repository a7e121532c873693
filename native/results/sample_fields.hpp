// The scalar fields of a sample record, listed once. The pickled state, the
// traces, the sample table and (through the module) the Python package read
// this table, so a field added to SampleState and here reaches all of them.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include "results/sample_state.hpp"

namespace velt::results {

struct SampleField {
  const char* name;
  // Exactly one of the two is set.
  int SampleState::*integer;
  double SampleState::*real;
  // Position in the sample table after its "sample_id" column; -1 for a field
  // the table leaves out.
  int table_column;
  // A field that results saved before it existed lack: read as zeros.
  bool added_later = false;

  double value(const SampleState& sample) const {
    return integer != nullptr ? sample.*integer : sample.*real;
  }
};

// In the order of the pickled state and of the names that trace accepts; the
// sample table orders its columns by table_column.
inline constexpr std::array<SampleField, 17> kSampleFields = {{
    {"chain_id", &SampleState::chain_id, nullptr, 0},
    {"num_groups", &SampleState::num_groups, nullptr, 2},
    {"density_in", nullptr, &SampleState::density_in, 3},
    {"density_out", nullptr, &SampleState::density_out, 4},
    {"variation_in", nullptr, &SampleState::variation_in, 5},
    {"variation_out", nullptr, &SampleState::variation_out, 6},
    {"degree_correction", nullptr, &SampleState::degree_correction, 7},
    {"H_b", nullptr, &SampleState::H_b, 8},
    {"H_M", nullptr, &SampleState::H_M, 9},
    {"H_k", nullptr, &SampleState::H_k, 10},
    {"H_A_G_k_M_b", nullptr, &SampleState::H_A_G_k_M_b, 11},
    {"H_A_G_b", nullptr, &SampleState::H_A_G_b, 12},
    {"description_length", nullptr, &SampleState::description_length, 1},
    {"concentration_in", nullptr, &SampleState::concentration_in, -1},
    {"concentration_out", nullptr, &SampleState::concentration_out, -1},
    {"degree_correction_concentration", nullptr, &SampleState::degree_correction_concentration,
     -1},
    {"H_W", nullptr, &SampleState::H_W, -1, true},
}};

// The fields of the sample table, in its column order (after "sample_id").
inline std::vector<SampleField> table_fields() {
  std::vector<SampleField> fields;
  for (const SampleField& field : kSampleFields) {
    if (field.table_column >= 0) fields.push_back(field);
  }
  std::sort(fields.begin(), fields.end(), [](const SampleField& a, const SampleField& b) {
    return a.table_column < b.table_column;
  });
  return fields;
}

}  // namespace velt::results
