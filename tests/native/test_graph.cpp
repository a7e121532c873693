/*
 * Checks how edges enter the program: validating them, holding them as columns, parsing them from
 * delimited text, and flattening them into per-node neighbour rows. Validation runs one table of
 * cases under two callers' rules, so both the refusal message and the exception type are compared.
 * The parsing tests pin the numbering of names and the inputs for which the parser returns no
 * value. The adjacency tests build the same graph by two routes and compare the rows through a
 * helper that also verifies the flat layout as it reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "fitting/training_graph.hpp"
#include "graph/edge_list.hpp"
#include "graph/edge_text.hpp"
#include "sampler/flat_adjacency.hpp"

namespace velt::graph {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------- check_edges

EdgeRules scorer_rules() {
  // Short distinct messages let a failing case show which rule fired, and runtime_error tells
  // these rules apart from the training ones, whose refusals are expected as invalid_argument.
  EdgeRules rules;
  rules.raise = EdgeRules::Raise::runtime_error;
  rules.out_of_range = "range";
  rules.bad_weight = "weight";
  rules.too_heavy = "heavy";
  return rules;
}

struct CheckCase {
  const char* name;
  // Every case is checked against three nodes, so the valid indices are 0 to 2.
  std::vector<std::tuple<int, int, double>> edges;
  bool training;     // the fit's rules, else scorer_rules()
  const char* fails;  // nullptr: accepted
};

class CheckEdges : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckEdges, RefusesTheFirstFaultyEdgeWithItsCallersMessage) {
  const CheckCase& c = GetParam();
  const EdgeRules rules = c.training ? fitting::training_edge_rules() : scorer_rules();
  if (c.fails == nullptr) {
    EXPECT_NO_THROW(check_edges(c.edges, 3, rules));
    return;
  }
  try {
    // The two exception types are unrelated branches of the standard hierarchy, so neither handler
    // can catch the other's error. Each handler therefore also proves that the rules in use chose
    // the right type.
    check_edges(c.edges, 3, rules);
    FAIL() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_TRUE(c.training);
    EXPECT_STREQ(e.what(), c.fails);
  } catch (const std::runtime_error& e) {
    EXPECT_FALSE(c.training);
    EXPECT_STREQ(e.what(), c.fails);
  }
}

// RangeBeforeWeight has two faults in one edge, index 3 and weight -1, and the range message must
// win. FirstFaultInListOrder puts a bad weight in the first edge and a bad index in the second,
// and the earlier edge must win. For the total, each weight counts twice: 2 * 1073741823.5 =
// 2147483647 is refused, while 2 * 1073741823.0 = 2147483646 passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckEdges,
    ::testing::Values(
        CheckCase{"Empty", {}, true, nullptr},
        CheckCase{"TrainingReadsNonFiniteAsOne", {{0, 1, kNaN}, {1, 2, kInf}}, true, nullptr},
        CheckCase{"TrainingTakesMinusZero", {{0, 1, -0.0}}, true, nullptr},
        CheckCase{"TrainingRefusesNegative", {{0, 1, -0.5}}, true,
                  "edge weight must be non-negative"},
        CheckCase{"RangeBeforeWeight", {{0, 3, -1.0}}, true,
                  "edge contains out-of-range node index"},
        CheckCase{"FirstFaultInListOrder", {{0, 1, -1.0}, {-1, 1, 1.0}}, true,
                  "edge weight must be non-negative"},
        CheckCase{"ScorerRefusesNonFinite", {{0, 1, kNaN}}, false, "weight"},
        CheckCase{"ScorerRefusesNegativeRange", {{1, -1, 1.0}}, false, "range"},
        CheckCase{"ScorerTotalCountsBothEnds", {{0, 1, 1073741823.5}}, false, "heavy"},
        CheckCase{"ScorerTotalJustBelowTheLimit", {{0, 1, 1073741823.0}}, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EdgeList, ViewsColumnsInPlaceAndCopiesTriples) {
  const std::vector<std::int64_t> sources{0, 1};
  const std::vector<std::int64_t> targets{1, 2};
  const std::vector<double> weights{2.0, 3.0};
  // The view is given raw pointers and a count, so the three vectors must outlive it and hold at
  // least that many elements.
  const EdgeList view = EdgeList::view(sources.data(), targets.data(), weights.data(), 2);
  const EdgeList copy =
      EdgeList(std::vector<std::tuple<int, int, double>>{{0, 1, 2.0}, {1, 2, 3.0}});
  // A fatal check, because the loop below indexes both lists by the view's size.
  ASSERT_EQ(view.size(), copy.size());
  for (std::size_t k = 0; k < view.size(); ++k) {
    EXPECT_EQ(view.source(k), copy.source(k));
    EXPECT_EQ(view.target(k), copy.target(k));
    EXPECT_EQ(view.weight(k), copy.weight(k));
  }
  const EdgeList shared = copy;  // copies share the owned columns
  EXPECT_EQ(shared.weight(1), 3.0);
}

// ---------------------------------------------------------------- split_edge_text

std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  // Copies the views into owned strings so that they compare directly with the expected vectors;
  // the text behind the views must still be alive here.
  return {views.begin(), views.end()};
}

TEST(SplitEdgeText, NumbersNamesByFirstAppearanceRowByRowSourceFirst) {
  // Row one reads source "a" as 0 and target "b" as 1; row two adds "007" as 2 and "7" as 3, since
  // names are compared as text and not as numbers. The carriage return before a newline is
  // dropped, the blank line makes no row, and the repeated weight "1" reuses code 0.
  const std::string body = "b,a,1\r\n\n7,007,2.5\na,7,1\n";
  const auto text = split_edge_text(body, ',', 3, 1, 0, 2);  // source is column 1
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(strings(text->labels), (std::vector<std::string>{"a", "b", "007", "7"}));
  EXPECT_EQ(text->sources, (std::vector<std::int64_t>{0, 2, 3}));
  EXPECT_EQ(text->targets, (std::vector<std::int64_t>{1, 3, 0}));
  EXPECT_EQ(strings(text->weight_texts), (std::vector<std::string>{"1", "2.5"}));
  EXPECT_EQ(text->weight_codes, (std::vector<std::int64_t>{0, 1, 0}));
}

TEST(SplitEdgeText, PlainNumbersAndOtherNamesShareOneNumbering) {
  std::string body;
  // Sources give 3000 distinct names and targets cycle through n0 to n6, hence 3007 labels. The
  // last row's target is n3 because 2999 = 7 * 428 + 3.
  for (int k = 0; k < 3000; ++k) body += std::to_string(k) + "\tn" + std::to_string(k % 7) + "\n";
  // A weight column of -1 means there is none, so no weight codes are produced.
  const auto text = split_edge_text(body, '\t', 2, 0, 1, -1);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->labels.size(), 3007u);
  EXPECT_EQ(text->labels[text->targets[2999]], "n3");
  EXPECT_EQ(text->labels[text->sources[2999]], "2999");
  EXPECT_TRUE(text->weight_codes.empty());
}

TEST(SplitEdgeText, LeavesAnythingButPlainCleanRowsToTheRowReader) {
  // In order: a quote, a NUL byte, a carriage return without a newline, too few fields, too many,
  // an empty source and an empty target. The NUL case passes its length of 5 because a plain
  // literal would end at the NUL.
  const std::vector<std::string> bodies{"a,\"b\"\n", std::string("a,b\0\n", 5), "a,b\rc,d\n",
                                        "a\n", "a,b,c\n", ",b\n", "a,\n"};
  for (const std::string& body : bodies) {
    EXPECT_FALSE(split_edge_text(body, ',', 2, 0, 1, -1).has_value()) << body;
  }
  // An empty body is not a refusal: the result holds a value.
  EXPECT_TRUE(split_edge_text("", ',', 2, 0, 1, -1).has_value());
}

}  // namespace
}  // namespace velt::graph

namespace velt::sampler {
namespace {

using RowMap = std::map<int, double>;

std::vector<RowMap> rows_of(const FlatAdjacency& flat) {
  std::vector<RowMap> rows(flat.num_rows());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Row i occupies the half-open range from offsets[i] to offsets[i + 1], so an empty row has
    // two equal offsets.
    for (std::size_t e = flat.offsets[i]; e < flat.offsets[i + 1]; ++e) {
      // Must come before the assignment, which would silently overwrite a repeated neighbour and
      // hide it from the comparison of maps.
      EXPECT_EQ(rows[i].count(flat.targets[e]), 0u) << "repeated neighbour";
      rows[i][flat.targets[e]] = flat.weights[e];
      EXPECT_EQ(flat.whole[e].target, flat.targets[e]);
      // The whole-number entry is the weight truncated towards zero, so 2.75 is held as 2;
      // rounding is a separate step.
      EXPECT_EQ(flat.whole[e].weight, static_cast<int>(flat.weights[e]));
    }
  }
  return rows;
}

TEST(FlatAdjacency, RowsFromEdgesHoldWhatTheMapsHoldInNeighbourOrder) {
  // Mixes both directions of one pair, repeated self-loops, a NaN, a zero and a tiny weight, and
  // leaves node 4 without edges.
  const graph::EdgeList edges = {{0, 1, 0.25}, {2, 2, 1.5}, {1, 0, 2.5}, {3, 1, std::nan("")},
                                 {2, 2, 0.4},  {0, 3, 0.0}, {1, 3, 1e-17}, {3, 1, 1.0}};
  const FlatAdjacency sorted = FlatAdjacency::from_edges(5, edges);
  const FlatAdjacency mapped = FlatAdjacency::from(fitting::build_adjacency(5, edges));
  // NaN never equals itself, so this also fails if the NaN weight survives into either set of
  // rows.
  EXPECT_EQ(rows_of(sorted), rows_of(mapped));  // weights bit for bit: same sums in list order
  for (std::size_t i = 0; i < sorted.num_rows(); ++i) {
    // Starting one past the row's first entry leaves nothing to compare in rows of zero or one
    // entry.
    for (std::size_t e = sorted.offsets[i] + 1; e < sorted.offsets[i + 1]; ++e) {
      EXPECT_LT(sorted.targets[e - 1], sorted.targets[e]);
    }
  }
  const FlatAdjacency rounded = sorted.rounded();
  // Edges 0-1 and 1-0 merge into a single entry of 3, and the zero-weight edge to node 3 still
  // keeps its entry.
  EXPECT_EQ(rows_of(rounded)[0], (RowMap{{1, 3.0}, {3, 0.0}}));
  EXPECT_EQ(rows_of(rounded)[2], (RowMap{{2, 4.0}}));  // 2 * round(1.5) + 2 * round(0.4)
  const FlatAdjacency copy = rounded;  // copies share the rows
  EXPECT_EQ(copy.targets.data(), rounded.targets.data());
}

TEST(FlatAdjacency, EmptyGraphsHaveOneOffsetPerNodeAndNoEntries) {
  EXPECT_EQ(FlatAdjacency::from_edges(0, {}).num_rows(), 0u);
  const FlatAdjacency edgeless = FlatAdjacency::from_edges(3, {});
  EXPECT_EQ(edgeless.num_rows(), 3u);
  EXPECT_TRUE(edgeless.targets.empty());
}

TEST(FlatAdjacency, TotalWeightMustFitThirtyTwoBitCounts) {
  // The edge is stored in both end rows, so the totals are 2147483646, which passes, and
  // 2147483647, which is refused: the same boundary as in the check_edges cases.
  EXPECT_NO_THROW(check_total_weight(FlatAdjacency::from_edges(2, {{0, 1, 1073741823.0}})));
  EXPECT_THROW(check_total_weight(FlatAdjacency::from_edges(2, {{0, 1, 1073741823.5}})),
               std::invalid_argument);
}

}  // namespace
}  // namespace velt::sampler
