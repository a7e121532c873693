// The body of a plain delimited edge-list file (CSV, TSV) split into edge
// columns in one pass, node names numbered as they first appear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velt::graph {

struct EdgeText {
  // Row k joins labels[sources[k]] and labels[targets[k]]; labels are numbered
  // in order of first appearance, row by row, source first.
  std::vector<std::int64_t> sources;
  std::vector<std::int64_t> targets;
  std::vector<std::string_view> labels;
  // Row k's weight is weight_texts[weight_codes[k]] (both empty without a
  // weight column): each distinct text once, for the caller to read.
  std::vector<std::int64_t> weight_codes;
  std::vector<std::string_view> weight_texts;
};

// Splits `body` (the lines after the header; views into it are returned) at
// '\n' (a '\r' before it dropped) and each line at `delimiter`, skipping empty
// lines. Returns nullopt, leaving the caller to read the text row by row and
// name the fault, when the text is not plain (a quote, a NUL, a '\r' not
// before '\n'), a line has other than `columns` fields or a node name is
// empty. `weight` is the weight column's index, or negative for none.
std::optional<EdgeText> split_edge_text(std::string_view body, char delimiter,
                                        std::size_t columns, std::size_t source,
                                        std::size_t target, long weight);

}  // namespace velt::graph
