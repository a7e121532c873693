/*
 * Checks model fitting from the bottom up: model lookup, adjacency building, starting state,
 * progress output, the blocking fit_backend call, the background FitJob and a single chain's
 * schedule. FitCall holds one small, valid fit request; tests change the fields they care about
 * and run it directly, or pass it through job_options and run_job to get the same request as a
 * job. Results are compared through expect_same_samples with exact equality, because a seed must
 * reproduce a chain bit for bit however it is scheduled. A FitJob goes through construct, start,
 * then wait or result, and cancel is accepted at any point of that order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fitting/chain_runner.hpp"
#include "fitting/fit_backend.hpp"
#include "fitting/fit_job.hpp"
#include "fitting/model_config.hpp"
#include "fitting/progress.hpp"
#include "fitting/training_graph.hpp"

namespace velt::fitting {
namespace {

// In a model's settings NaN means that the value is unset and has to be drawn when a chain starts.
// The graph tests also use it as a weight that is not finite.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// NaN never equals itself, so a plain comparison would reject two unset settings that agree.
bool same_value(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// ---------------------------------------------------------------- model catalogue

struct CatalogueCase {
  // Must be lower case here: the catalogue test looks it up as written and again through upper(),
  // which covers both spellings.
  const char* name;
  bool assortative;
  // In the table NaN goes together with a false fixed flag, and a number with a true one. A new
  // row should keep the two in step.
  double variation_in;
  bool variation_in_fixed;
  double variation_out;
  bool variation_out_fixed;
  // The table has no column for the degree correction value itself, since that depends on the
  // caller's switch and not on the model. Only the flag belongs to the model.
  bool degree_correction_fixed;
};

const CatalogueCase kCatalogue[] = {
    {"simple_velt", true, 0.5, true, 0.5, true, true},
    {"general_velt", true, kNaN, false, kNaN, false, true},
    {"hybrid_velt", true, 0.5, true, 0.0, true, true},
    {"planted_partition", true, 0.0, true, 0.0, true, true},
    {"traditional_sbm", false, 0.5, true, 0.5, true, true},
    {"traditional_dcsbm", false, 0.5, true, 0.5, true, true},
    {"traditional_gdcsbm", false, 0.5, true, 0.5, true, false},
    {"microcanonical_sbm", false, 0.5, true, 0.5, true, true},
    {"microcanonical_dcsbm", false, 0.5, true, 0.5, true, true},
    {"velt", true, kNaN, false, kNaN, false, true},
    {"general_canonical", true, kNaN, false, kNaN, false, true},
    {"general_unified", true, kNaN, false, kNaN, false, true},
};

std::string upper(std::string s) {
  // std::toupper is undefined for negative arguments other than EOF, and plain char may be signed,
  // hence the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The expected degree correction d comes as its own argument because one catalogue row is checked
// under both switch positions.
void expect_config(const ModelConfig& got, const CatalogueCase& want, double d) {
  EXPECT_EQ(got.assortative, want.assortative);
  EXPECT_TRUE(same_value(got.variation_in, want.variation_in)) << got.variation_in;
  EXPECT_EQ(got.variation_in_fixed, want.variation_in_fixed);
  EXPECT_TRUE(same_value(got.variation_out, want.variation_out)) << got.variation_out;
  EXPECT_EQ(got.variation_out_fixed, want.variation_out_fixed);
  EXPECT_EQ(got.degree_correction, d);
  EXPECT_EQ(got.degree_correction_fixed, want.degree_correction_fixed);
}

TEST(ModelCatalogue, EveryNameInAnyCaseSelectsItsSettingsAndTheSwitchAloneSetsDegreeCorrection) {
  for (const CatalogueCase& entry : kCatalogue) {
    for (bool switch_on : {true, false}) {
      // The switch maps to 0.5 or 0.0 for each row, including the one whose degree correction is
      // not fixed.
      const double d = switch_on ? 0.5 : 0.0;
      SCOPED_TRACE(std::string(entry.name) + (switch_on ? " on" : " off"));
      expect_config(resolve_model(entry.name, switch_on), entry, d);
      expect_config(resolve_model(upper(entry.name), switch_on), entry, d);
    }
  }
}

TEST(ModelCatalogue, NamesAsTheRejectionMessageListsThemAreAccepted) {
  for (const char* name : {"traditional_SBM", "traditional_DCSBM", "traditional_GDCSBM",
                           "microcanonical_SBM", "microcanonical_DCSBM", "Velt"}) {
    EXPECT_NO_THROW(resolve_model(name, true)) << name;
  }
}

TEST(ModelCatalogue, UnknownNameIsQuotedAsGiven) {
  const std::string accepted =
      "'. Accepted: velt, general_canonical, general_unified, simple_velt, general_velt, "
      "hybrid_velt, planted_partition, traditional_SBM, traditional_DCSBM, traditional_GDCSBM, "
      "microcanonical_SBM, microcanonical_DCSBM";
  // Matching ignores case but nothing else: a leading or trailing space is not trimmed, an empty
  // name has no default, and a bare suffix such as SBM does not select a longer name.
  for (const std::string name : {"", " velt", "velt ", "SBM", "Nope"}) {
    try {
      resolve_model(name, true);
      ADD_FAILURE() << "accepted '" << name << "'";
    } catch (const std::invalid_argument& e) {
      // The right side is a std::string, so the texts are compared and not the pointers. The name
      // must come back unchanged, stray spaces included.
      EXPECT_EQ(e.what(), "unknown model '" + name + accepted);
    }
  }
}

// ---------------------------------------------------------------- training graph

TEST(TrainingGraph, EdgesAccumulateSymmetricallyInEitherOrientation) {
  // Nodes 0 and 1 are joined twice, once in each direction, so both of their entries must hold 1.0
  // + 2.5 = 3.5. The weighted degree is then the sum of a node's entries.
  const auto neighbors = build_adjacency(4, {{0, 1, 1.0}, {1, 0, 2.5}, {2, 3, 0.25}});
  EXPECT_EQ(neighbors[0].at(1), 3.5);
  EXPECT_EQ(neighbors[1].at(0), 3.5);
  EXPECT_EQ(neighbors[2].at(3), 0.25);  // other edges keep fractional weights
  EXPECT_EQ(weighted_degrees(neighbors), (std::vector<double>{3.5, 3.5, 0.25, 0.25}));
}

TEST(TrainingGraph, ZeroWeightEdgeStillCreatesBothEntries) {
  const auto neighbors = build_adjacency(2, {{0, 1, 0.0}});
  // Asserted before the lookup because at() throws on a missing key. An edge of weight zero is
  // still an entry in the map, which is different from having no edge.
  ASSERT_EQ(neighbors[0].count(1), 1u);
  ASSERT_EQ(neighbors[1].count(0), 1u);
  EXPECT_EQ(neighbors[0].at(1), 0.0);
}

TEST(TrainingGraph, NonFiniteWeightsCountAsOne) {
  for (double w : {kNaN, kInf, -kInf}) {
    // The weight is replaced by 1 before the self-loop rule applies, so the ordinary edge stores 1
    // while the loop on node 2 stores 2 * 1 = 2.
    const auto neighbors = build_adjacency(3, {{0, 1, w}, {2, 2, w}});
    EXPECT_EQ(neighbors[0].at(1), 1.0) << w;
    EXPECT_EQ(neighbors[2].at(2), 2.0) << w;
  }
}

TEST(TrainingGraph, SelfLoopAddsTwiceItsRoundedWeightOnce) {
  struct Case {
    double weight;
    double stored;
  };
  // A loop of weight 0.5 used to leave an odd diagonal count (1.0), on which
  // every chain's log_factorial2 threw.
  const Case cases[] = {{2.0, 4.0}, {0.5, 2.0}, {2.5, 6.0}, {1.4, 2.0}, {0.0, 0.0}};
  for (const Case& c : cases) {
    const auto neighbors = build_adjacency(4, {{3, 3, c.weight}});
    EXPECT_EQ(neighbors[3].size(), 1u);
    EXPECT_EQ(neighbors[3].at(3), c.stored) << c.weight;
    // The stored diagonal already counts both ends of the loop, so the degree takes it once.
    // Doubling it again would turn the loop of weight 2.0 into a degree of 8.
    EXPECT_EQ(weighted_degrees(neighbors)[3], c.stored) << c.weight;
  }
}

TEST(TrainingGraph, EmptyEdgeListGivesEdgelessGraph) {
  const auto neighbors = build_adjacency(3, {});
  ASSERT_EQ(neighbors.size(), 3u);
  EXPECT_EQ(weighted_degrees(neighbors), (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_TRUE(build_adjacency(0, {}).empty());
}

// ---------------------------------------------------------------- starting state

TEST(StartingPartition, RoundRobinLabelsOverFloorSqrtGroupsShuffledByTheStandardShuffle) {
  struct Case {
    int num_nodes;
    int groups;
  };
  // The group count is the square root rounded down, so 99 nodes give 9 groups and not 10. Zero
  // nodes still give one group, which keeps the modulo below defined.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{10, 3}, Case{16, 4},
                        Case{99, 9}}) {
    std::mt19937 engine(7);
    // Starts at a value that is no possible group count, so the check fails if the function leaves
    // its output argument unset.
    int num_groups = -1;
    const std::vector<int> partition = starting_partition({}, c.num_nodes, engine, num_groups);
    EXPECT_EQ(num_groups, c.groups) << c.num_nodes;

    std::vector<int> expected(static_cast<std::size_t>(c.num_nodes));
    for (int i = 0; i < c.num_nodes; ++i) expected[i] = i % c.groups;
    std::mt19937 reference(7);
    // The order produced by std::shuffle differs between standard libraries, so the expected
    // labels are computed with the same call instead of being written out.
    std::shuffle(expected.begin(), expected.end(), reference);
    EXPECT_EQ(partition, expected) << c.num_nodes;
    // Equal engine states show that the same number of draws was used. An extra draw would leave
    // this partition correct but shift the random values taken after it.
    EXPECT_TRUE(engine == reference) << c.num_nodes;
  }
}

TEST(StartingPartition, TenNodesUseThreeLabelsFourThreeAndThreeTimes) {
  std::mt19937 engine(0);
  int num_groups = 0;
  const std::vector<int> partition = starting_partition({}, 10, engine, num_groups);
  ASSERT_EQ(num_groups, 3);
  // The labels are i % 3 before shuffling, so nodes 0, 3, 6 and 9 carry label 0 and the other two
  // labels get three nodes each. Shuffling moves labels without changing these counts, so the seed
  // does not matter.
  EXPECT_EQ(std::count(partition.begin(), partition.end(), 0), 4);
  EXPECT_EQ(std::count(partition.begin(), partition.end(), 1), 3);
  EXPECT_EQ(std::count(partition.begin(), partition.end(), 2), 3);
}

TEST(StartingPartition, CallersLabelsAreRelabelledByFirstAppearanceWithoutDraws) {
  std::mt19937 engine(3);
  const std::mt19937 untouched(3);
  int num_groups = 0;
  // Labels are only names: 5 is seen first and becomes 0, -1 becomes 1 and 7 becomes 2. Negative
  // values and gaps are accepted, and the group count is the number of distinct labels.
  EXPECT_EQ(starting_partition({5, 5, -1, 7}, 4, engine, num_groups),
            (std::vector<int>{0, 0, 1, 2}));
  EXPECT_EQ(num_groups, 3);
  EXPECT_EQ(starting_partition({9, -4, 9, 2, -4}, 5, engine, num_groups),
            (std::vector<int>{0, 1, 0, 2, 1}));
  EXPECT_EQ(num_groups, 3);
  // Both calls above shared this engine, so neither may have taken a draw when the caller supplies
  // the labels.
  EXPECT_TRUE(engine == untouched);
}

TEST(StartingParameters, OnlyUnsetValuesConsumeDrawsInFieldOrder) {
  // Three draws are taken in advance from an engine with the same seed. The three calls below
  // share one engine, so each must pick up exactly where the previous one stopped.
  std::mt19937 reference(11);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double first = uniform(reference);
  const double second = uniform(reference);
  const double third = uniform(reference);

  std::mt19937 engine(11);
  const StartingParameters fixed = starting_parameters(resolve_model("simple_velt", true), engine);
  EXPECT_EQ(fixed.variation_in, 0.5);
  EXPECT_EQ(fixed.variation_out, 0.5);
  EXPECT_EQ(fixed.degree_correction, 0.5);
  // A model with every value set must leave the engine as it was seeded, otherwise the next call
  // would not see the first draw.
  EXPECT_TRUE(engine == std::mt19937(11));

  const StartingParameters drawn =
      starting_parameters(resolve_model("general_velt", false), engine);
  // variation_in takes the earlier draw. Swapping the order of the two would still give valid
  // values but would change the result for every seed.
  EXPECT_EQ(drawn.variation_in, first);
  EXPECT_EQ(drawn.variation_out, second);
  EXPECT_EQ(drawn.degree_correction, 0.0);

  // The catalogue always sets degree correction, so the unset case has to be made by hand. The two
  // variations stay at 0.5 and use no draw, which leaves the third one for this field.
  ModelConfig only_degree_correction_unset = resolve_model("simple_velt", true);
  only_degree_correction_unset.degree_correction = kNaN;
  EXPECT_EQ(starting_parameters(only_degree_correction_unset, engine).degree_correction, third);
}

// ---------------------------------------------------------------- progress display

TEST(ProgressLine, FieldsHaveFixedWidthsAndPercentIsTruncated) {
  struct Case {
    const char* label;
    int done;
    int total;
    const char* line;
  };
  // The label is padded to 11 columns and each count to 6; longer text widens the line and is not
  // cut. The percentage drops its fraction, so 1234567 of 2000000 (61.7) shows 61. A total of zero
  // or less shows 100, which avoids the division, and a count above its total is not capped: 2 of
  // 1 shows 200.
  const Case cases[] = {
      {"Warmup:", 50, 200, "\rWarmup:        50 /    200 [ 25%]"},
      {"Sampling:", 1, 3, "\rSampling:       1 /      3 [ 33%]"},
      {"Sampling:", 0, 0, "\rSampling:       0 /      0 [100%]"},
      {"Warmup:", 7, -2, "\rWarmup:         7 /     -2 [100%]"},
      {"Warmup:", 1234567, 2000000, "\rWarmup:    1234567 / 2000000 [ 61%]"},
      {"A longer label", 2, 1, "\rA longer label     2 /      1 [200%]"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    print_progress_line(c.label, c.done, c.total);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST(ProgressLoop, FinishedChainsShowZeroThenTotalsThenClosingLines) {
  ProgressCounters counters;
  counters.warmup_total = 4;
  counters.warmup_done = 4;
  counters.samples_total = 2;
  counters.samples_done = 2;
  testing::internal::CaptureStderr();
  // The counters are complete before the call, so the loop can run on this thread and return
  // without a worker changing them.
  progress_loop(counters);
  // Each bar opens with a literal zero, even though its counter is already full, then shows the
  // polled count, then a closing line at the total with the newline.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\rWarmup:         0 /      4 [  0%]"
            "\rWarmup:         4 /      4 [100%]"
            "\rWarmup:         4 /      4 [100%]\n"
            "\rSampling:       0 /      2 [  0%]"
            "\rSampling:       2 /      2 [100%]"
            "\rSampling:       2 /      2 [100%]\n");
}

TEST(ProgressLoop, NoWarmupBarWithoutWarmupSweeps) {
  ProgressCounters counters;
  // The warm-up total keeps its default here, and its bar must be left out entirely instead of
  // being shown as 0 of 0.
  counters.samples_total = 1;
  counters.samples_done = 1;
  testing::internal::CaptureStderr();
  progress_loop(counters);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\rSampling:       0 /      1 [  0%]"
            "\rSampling:       1 /      1 [100%]"
            "\rSampling:       1 /      1 [100%]\n");
}

TEST(ProgressLoop, StopClosesBothBarsAtTheirTotals) {
  ProgressCounters counters;
  counters.warmup_total = 6;
  counters.warmup_done = 1;
  counters.samples_total = 4;
  // With the counters short of their totals, only this flag lets the loop return. The polled line
  // shows the true count, 1 of 6 as 16 percent, but the closing line prints the total so that a
  // stopped display still ends at 100.
  counters.stop = true;
  testing::internal::CaptureStderr();
  progress_loop(counters);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\rWarmup:         0 /      6 [  0%]"
            "\rWarmup:         1 /      6 [ 16%]"
            "\rWarmup:         6 /      6 [100%]\n"
            "\rSampling:       0 /      4 [  0%]"
            "\rSampling:       0 /      4 [  0%]"
            "\rSampling:       4 /      4 [100%]\n");
}

// ---------------------------------------------------------------- fit_backend

// Two 4-cliques joined by one edge: small enough for many quick fits.
std::vector<Edge> two_cliques() {
  std::vector<Edge> edges;
  for (int base : {0, 4}) {
    for (int i = 0; i < 4; ++i) {
      // Starting j after i lists each pair once, giving 6 edges per clique and 13 with the bridge.
      // The bridge raises nodes 3 and 4 to degree 4, while the other nodes have degree 3.
      for (int j = i + 1; j < 4; ++j) edges.emplace_back(base + i, base + j, 1.0);
    }
  }
  edges.emplace_back(3, 4, 1.0);
  return edges;
}

// One complete fit request with defaults that pass validation. Two chains with two samples each
// give 4 samples in total, and two warm-up sweeps per chain give a warm-up total of 4; several
// tests below rely on these numbers.
struct FitCall {
  int num_nodes = 8;
  std::vector<Edge> edges = two_cliques();
  std::string model = "velt";
  bool degree_correction = true;
  int sweeps = 2;
  int burn_sweeps = 2;
  int num_chains = 2;
  int samples_per_chain = 2;
  int thinning = 1;
  int seed = 0;
  bool show_progress = false;
  std::vector<int> initial_partition;
  bool store_posterior_predictive_data = false;

  results::FitResultNative run() const {
    return fit_backend(num_nodes, edges, model, degree_correction, sweeps, burn_sweeps,
                       num_chains, samples_per_chain, thinning, seed, show_progress,
                       initial_partition, false, store_posterior_predictive_data);
  }
};

// Gives the rejection text, or a marker that matches no expected message if the call succeeds.
// Another exception type is not caught, so it fails the test instead of passing for a rejection.
std::string rejection(const FitCall& call) {
  try {
    call.run();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(FitValidation, FailuresAreReportedInOrderWithTheirMessages) {
  const std::string nodes = "num_nodes must be non-negative";
  const std::string schedule = "invalid MCMC schedule parameters";
  const std::string range = "edge contains out-of-range node index";
  const std::string negative = "edge weight must be non-negative";
  const std::string labels = "initial_partition must have num_nodes labels";
  struct Case {
    const char* what;
    FitCall call;
    std::string message;
  };
  // Builds each case from a fresh default call, so that a case differs from a valid request only
  // in the fields its lambda sets.
  auto with = [](auto change) {
    FitCall call;
    change(call);
    return call;
  };
  // 2^30 fits in an int, but two chains of it make 2^31, one more than the largest 32-bit int.
  // Each value is valid alone; only the product is out of range.
  const int big = 1 << 30;
  // Cases that break two rules at once fix the order of the checks: node count, schedule, model
  // name, edges, then partition. Edges are checked one at a time, range before weight, so a
  // negative weight on the first edge is reported ahead of a bad index on the second.
  const Case cases[] = {
      {"negative node count", with([](FitCall& c) { c.num_nodes = -1; }), nodes},
      {"node count before schedule",
       with([](FitCall& c) { c.num_nodes = -1, c.sweeps = 0; }), nodes},
      {"sweeps 0", with([](FitCall& c) { c.sweeps = 0; }), schedule},
      {"burn_sweeps -1", with([](FitCall& c) { c.burn_sweeps = -1; }), schedule},
      {"num_chains 0", with([](FitCall& c) { c.num_chains = 0; }), schedule},
      {"samples_per_chain 0", with([](FitCall& c) { c.samples_per_chain = 0; }), schedule},
      {"thinning 0", with([](FitCall& c) { c.thinning = 0; }), schedule},
      {"warm-up total overflows",
       with([=](FitCall& c) { c.burn_sweeps = big, c.num_chains = 2; }), schedule},
      {"sample total overflows",
       with([=](FitCall& c) { c.samples_per_chain = big, c.num_chains = 3; }), schedule},
      {"schedule before model", with([](FitCall& c) { c.thinning = 0, c.model = "x"; }),
       schedule},
      {"model before edges",
       with([](FitCall& c) { c.model = "x", c.edges = {{0, 8, 1.0}}; }),
       "unknown model 'x'. Accepted: velt, general_canonical, general_unified, simple_velt, "
       "general_velt, hybrid_velt, planted_partition, traditional_SBM, traditional_DCSBM, "
       "traditional_GDCSBM, microcanonical_SBM, microcanonical_DCSBM"},
      {"second node out of range", with([](FitCall& c) { c.edges = {{0, 8, 1.0}}; }), range},
      {"first node negative", with([](FitCall& c) { c.edges = {{-1, 0, 1.0}}; }), range},
      {"range before weight of one edge", with([](FitCall& c) { c.edges = {{0, 9, -1.0}}; }),
       range},
      {"negative weight", with([](FitCall& c) { c.edges = {{0, 1, -0.5}}; }), negative},
      {"edges in list order",
       with([](FitCall& c) { c.edges = {{0, 1, -1.0}, {0, 9, 1.0}}; }), negative},
      {"partition too short", with([](FitCall& c) { c.initial_partition = {0, 1}; }), labels},
      {"edges before partition",
       with([](FitCall& c) { c.initial_partition = {0}, c.edges = {{0, 9, 1.0}}; }), range},
  };
  for (const Case& c : cases) EXPECT_EQ(rejection(c.call), c.message) << c.what;
}

TEST(FitValidation, AdjacencyTheSamplerCannotCountIsRefusedBeforeAnyOutput) {
  FitCall call;
  // The weight is finite, non-negative and between existing nodes, but lies beyond the 32-bit
  // integer range.
  call.edges = {{0, 1, 5e9}};
  // With the display on, a refusal that came only after the progress output had begun would leave
  // text on standard error.
  call.show_progress = true;
  testing::internal::CaptureStderr();
  EXPECT_THROW(call.run(), std::invalid_argument);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Compares values exactly, with no tolerance, since a repeated chain must do the same arithmetic.
// The chain id is compared too, so a caller matching chains with different numbers has to relabel
// them first.
void expect_same_samples(const std::vector<SampleState>& a, const std::vector<SampleState>& b) {
  // This stops only the helper when the sizes differ, which keeps the loop in range. The calling
  // test continues after it.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].chain_id, b[i].chain_id);
    EXPECT_EQ(a[i].partition, b[i].partition);
    EXPECT_EQ(a[i].num_groups, b[i].num_groups);
    EXPECT_EQ(a[i].density_in, b[i].density_in);
    EXPECT_EQ(a[i].density_out, b[i].density_out);
    EXPECT_EQ(a[i].variation_in, b[i].variation_in);
    EXPECT_EQ(a[i].variation_out, b[i].variation_out);
    EXPECT_EQ(a[i].degree_correction, b[i].degree_correction);
    EXPECT_EQ(a[i].H_b, b[i].H_b);
    EXPECT_EQ(a[i].H_M, b[i].H_M);
    EXPECT_EQ(a[i].H_k, b[i].H_k);
    EXPECT_EQ(a[i].H_A_G_k_M_b, b[i].H_A_G_k_M_b);
    EXPECT_EQ(a[i].H_A_G_b, b[i].H_A_G_b);
    EXPECT_EQ(a[i].description_length, b[i].description_length);
    EXPECT_EQ(a[i].node_counts, b[i].node_counts);
    EXPECT_EQ(a[i].edge_counts, b[i].edge_counts);
    EXPECT_EQ(a[i].concentration_in, b[i].concentration_in);
    EXPECT_EQ(a[i].concentration_out, b[i].concentration_out);
    EXPECT_EQ(a[i].degree_correction_concentration, b[i].degree_correction_concentration);
  }
}

TEST(Fit, SamplesAreCollectedInChainOrder) {
  FitCall call;
  call.num_chains = 3;
  call.samples_per_chain = 2;
  const auto result = call.run();
  ASSERT_EQ(result.samples.size(), 6u);
  std::vector<int> chain_ids;
  for (const auto& sample : result.samples) {
    chain_ids.push_back(sample.chain_id);
    EXPECT_EQ(sample.partition.size(), 8u);
    // The per-group counts are kept only on request, and the default call does not ask for them.
    EXPECT_TRUE(sample.node_counts.empty());
    EXPECT_TRUE(sample.edge_counts.empty());
    EXPECT_GT(sample.concentration_in, 0.0);
  }
  // Chains may finish in any order, but their samples are grouped by chain index, two for each
  // chain here.
  EXPECT_EQ(chain_ids, (std::vector<int>{0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(result.num_nodes, 8);
  EXPECT_EQ(result.training_degrees, (std::vector<double>{3, 3, 3, 4, 4, 3, 3, 3}));
}

TEST(Fit, SameSeedGivesIdenticalSamplesAndChainsDiffer) {
  FitCall call;
  call.seed = 12345;
  call.store_posterior_predictive_data = true;
  const auto first = call.run();
  const auto second = call.run();
  expect_same_samples(first.samples, second.samples);

  ASSERT_EQ(first.samples.size(), 4u);
  const SampleState& chain0 = first.samples[0];
  // With two samples per chain, index 2 is the first sample of chain 1.
  const SampleState& chain1 = first.samples[2];
  // On eight nodes two chains can easily reach the same partition, so a difference in any one of
  // these values is enough.
  EXPECT_TRUE(chain0.partition != chain1.partition || chain0.density_in != chain1.density_in ||
              chain0.variation_in != chain1.variation_in);
  for (const auto& sample : first.samples) {
    EXPECT_EQ(sample.node_counts.size(), static_cast<std::size_t>(sample.num_groups));
    EXPECT_EQ(sample.edge_counts.size(), static_cast<std::size_t>(sample.num_groups));
  }
}

// Chain 1 of a fit seeded with `seed` must equal a one-chain fit seeded with
// `next_seed` (seed + 1, wrapping at the int range).
void expect_second_chain_is_one_chain_fit(int seed, int next_seed) {
  FitCall two_chains;
  two_chains.seed = seed;
  FitCall second_alone = two_chains;
  second_alone.seed = next_seed;
  second_alone.num_chains = 1;
  const auto pair = two_chains.run();
  auto alone = second_alone.run();
  // A fit with one chain numbers it 0, so the id is changed to 1 before comparing. Everything else
  // must already match.
  for (auto& sample : alone.samples) sample.chain_id = 1;
  // Skips the two samples of chain 0.
  expect_same_samples({pair.samples.begin() + 2, pair.samples.end()}, alone.samples);
}

TEST(Fit, ChainJRunsAsAOneChainFitSeededWithSeedPlusJ) {
  expect_second_chain_is_one_chain_fit(40, 41);
}

TEST(Fit, SeedsWrapAroundTheIntRange) {
  // Adding 1 to the largest int as a signed value would be undefined behaviour. The seed has to
  // continue at the smallest int instead, so a fit seeded at the top of the range still has a
  // defined second chain.
  expect_second_chain_is_one_chain_fit(std::numeric_limits<int>::max(),
                                       std::numeric_limits<int>::min());
}

TEST(Fit, EmptyGraphGivesEmptyPartitionsOfNoLength) {
  FitCall call;
  call.num_nodes = 0;
  call.edges = {};
  const auto result = call.run();
  // The schedule is still carried out on an empty graph: two chains give two samples each, all of
  // them empty.
  ASSERT_EQ(result.samples.size(), 4u);
  for (const auto& sample : result.samples) {
    EXPECT_TRUE(sample.partition.empty());
    // Samples must report zero groups here, even though starting_partition reports one group for
    // zero nodes.
    EXPECT_EQ(sample.num_groups, 0);
    EXPECT_EQ(sample.description_length, 0.0);
  }
  EXPECT_TRUE(result.training_degrees.empty());
}

TEST(Fit, EdgelessGraphAndCallersPartitionRun) {
  FitCall call;
  call.edges = {};
  // Labels with gaps and negative values must be usable through the full fit as well, not only in
  // starting_partition.
  call.initial_partition = {5, 5, -1, 7, 7, 7, 5, -1};
  call.model = "general_velt";
  const auto result = call.run();
  EXPECT_EQ(result.samples.size(), 4u);
  EXPECT_EQ(result.training_degrees, std::vector<double>(8, 0.0));
}

TEST(Fit, ProgressGoesToStandardErrorOnlyWhenAsked) {
  FitCall call;
  testing::internal::CaptureStderr();
  call.run();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  call.show_progress = true;
  testing::internal::CaptureStderr();
  call.run();
  const std::string shown = testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(shown.rfind("\rWarmup:         0 /      4 [  0%]", 0), 0u) << shown;
  // How many lines appear between these points depends on timing, so only the opening, the change
  // from warm-up to sampling and the end are checked.
  const std::string closing =
      "\rWarmup:         4 /      4 [100%]\n\rSampling:       0 /      4 [  0%]";
  EXPECT_NE(shown.find(closing), std::string::npos) << shown;
  const std::string end = "\rSampling:       4 /      4 [100%]\n";
  ASSERT_GE(shown.size(), end.size());
  EXPECT_EQ(shown.substr(shown.size() - end.size()), end);
}

// ---------------------------------------------------------------- background jobs

JobOptions job_options(const FitCall& call, std::vector<int> chains, const char* seeding) {
  JobOptions options;
  options.model = call.model;
  options.degree_correction = call.degree_correction;
  options.sweeps = call.sweeps;
  options.burn_sweeps = call.burn_sweeps;
  options.samples_per_chain = call.samples_per_chain;
  options.thinning = call.thinning;
  options.chains = std::move(chains);
  // Going through 32 bits keeps a negative seed from being sign-extended into the wider field: -1
  // becomes 4294967295.
  options.seed = static_cast<std::uint32_t>(call.seed);
  options.seeding = seeding;
  options.initial_partition = call.initial_partition;
  options.store_posterior_predictive_data = call.store_posterior_predictive_data;
  return options;
}

results::FitResultNative run_job(const FitCall& call, const JobOptions& options) {
  FitJob job(call.num_nodes, call.edges, options);
  job.start();
  // No wait is needed in between, as result() blocks until the chains have ended.
  return job.result();
}

std::vector<SampleState> samples_of_chain(const results::FitResult& result, int chain) {
  std::vector<SampleState> out;
  for (const auto& sample : result.samples) {
    if (sample.chain_id == chain) out.push_back(sample);
  }
  return out;
}

TEST(FitJob, OffsetSeedingRepeatsFitBackend) {
  FitCall call;
  call.num_chains = 3;
  call.seed = 77;
  call.thinning = 2;
  call.store_posterior_predictive_data = true;
  const auto expected = call.run();
  const auto got = run_job(call, job_options(call, {0, 1, 2}, "offset"));
  expect_same_samples(got.samples, expected.samples);
  EXPECT_EQ(got.training_degrees, expected.training_degrees);
}

TEST(FitJob, AnyListOfChainsGivesEachChainAsInTheWholeJob) {
  FitCall call;
  call.seed = 5;
  call.store_posterior_predictive_data = true;
  for (const char* seeding : {"offset", "sequence"}) {
    SCOPED_TRACE(seeding);
    const auto whole = run_job(call, job_options(call, {0, 1, 2}, seeding));
    ASSERT_EQ(whole.samples.size(), 6u);
    for (int j : {0, 1, 2}) {
      SCOPED_TRACE(j);
      // A chain must depend on its index and the job's seed, not on which other chains run or on
      // its place in the list.
      const auto alone = run_job(call, job_options(call, {j}, seeding));
      expect_same_samples(alone.samples, samples_of_chain(whole, j));
    }
    // Leaves out chain 1 and reverses the rest. Samples must follow the order of the list, not the
    // order of the indices.
    const auto reversed = run_job(call, job_options(call, {2, 0}, seeding));
    std::vector<SampleState> expected = samples_of_chain(whole, 2);
    for (const auto& sample : samples_of_chain(whole, 0)) expected.push_back(sample);
    expect_same_samples(reversed.samples, expected);
  }
}

// A job started one thread per chain; chains beyond the cores now queue on a
// pool, and each still gives exactly what it gives alone.
TEST(FitJob, ChainsBeyondTheCoresRunOnAPoolEachAsAlone) {
  FitCall call;
  call.seed = 9;
  // hardware_concurrency may return 0 when the count is unknown, so at least one core is assumed.
  // On 8 cores this gives 17 chains, more than can run at once.
  const int count = 2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) + 1;
  std::vector<int> chains;
  // Listing the chains downwards makes index and list position differ in all but the middle one,
  // so mixing up the two would show.
  for (int j = count - 1; j >= 0; --j) chains.push_back(j);
  const auto whole = run_job(call, job_options(call, chains, "sequence"));
  ASSERT_EQ(whole.samples.size(), static_cast<std::size_t>(2 * count));
  EXPECT_EQ(whole.samples.front().chain_id, count - 1);
  for (int j = 0; j < count; ++j) {
    SCOPED_TRACE(j);
    const auto alone = run_job(call, job_options(call, {j}, "sequence"));
    expect_same_samples(alone.samples, samples_of_chain(whole, j));
  }
}

// What a chain's samples look like, compared across seeds.
std::vector<double> fingerprint(const std::vector<SampleState>& samples) {
  std::vector<double> values;
  for (const auto& sample : samples) {
    values.push_back(sample.density_in);
    values.push_back(sample.variation_in);
    values.push_back(sample.description_length);
  }
  return values;
}

std::vector<std::vector<double>> chain_fingerprints(const char* seeding, std::uint64_t seed) {
  FitCall call;
  JobOptions options = job_options(call, {0, 1, 2}, seeding);
  // Set after job_options because the seed in FitCall is an int and could not hold the seed above
  // 2^32 used below.
  options.seed = seed;
  const auto result = run_job(call, options);
  std::vector<std::vector<double>> prints;
  for (int j : {0, 1, 2}) prints.push_back(fingerprint(samples_of_chain(result, j)));
  return prints;
}

TEST(FitJob, SequenceSeedingReproducesAndNoTwoSeedsShareAChain) {
  // The fault sequence seeding removes: under offset seeding, seed 2's chain 0 is
  // seed 1's chain 1.
  EXPECT_EQ(chain_fingerprints("offset", 2)[0], chain_fingerprints("offset", 1)[1]);

  // The last seed has the same low 32 bits as the first. If the upper half were dropped, the two
  // would produce the same chains.
  const std::uint64_t seeds[] = {1, 2, 3, 1 + (std::uint64_t{1} << 32)};
  std::vector<std::vector<double>> all;
  for (std::uint64_t seed : seeds) {
    const auto prints = chain_fingerprints("sequence", seed);
    EXPECT_EQ(prints, chain_fingerprints("sequence", seed)) << seed;
    all.insert(all.end(), prints.begin(), prints.end());
  }
  // Four seeds with three chains each give 12 fingerprints, and each pair of them must differ,
  // within a seed as well as between seeds.
  for (std::size_t a = 0; a < all.size(); ++a) {
    for (std::size_t b = a + 1; b < all.size(); ++b) EXPECT_NE(all[a], all[b]) << a << " " << b;
  }
}

// A ring of 3000 nodes: each sweep takes a while, and the schedule would run for hours.
FitCall endless_fit() {
  FitCall call;
  call.num_nodes = 3000;
  call.edges.clear();
  // The modulo joins the last node back to node 0, which closes the ring.
  for (int i = 0; i < call.num_nodes; ++i) call.edges.emplace_back(i, (i + 1) % 3000, 1.0);
  call.burn_sweeps = 1000000;
  return call;
}

TEST(FitJob, CancelStopsEveryChainWithinOneSweep) {
  const FitCall call = endless_fit();
  FitJob job(call.num_nodes, call.edges, job_options(call, {0, 1}, "sequence"));
  job.start();
  // Waiting until both chains have finished two sweeps makes sure the cancel arrives while they
  // are running, not before they begin.
  const auto every_chain_swept = [&job] {
    const auto done = job.progress().sweeps_done;
    return std::all_of(done.begin(), done.end(), [](long long d) { return d >= 2; });
  };
  while (!every_chain_swept()) job.wait(0.01);
  job.cancel();
  // Read after the cancel, so at most the sweep in progress can still be added to each count.
  // Reading it before would let chains finish further sweeps in the gap and break the bound of
  // one.
  const std::vector<long long> at_cancel = job.progress().sweeps_done;
  // An infinite timeout waits until the job ends; the return value says whether it has.
  ASSERT_TRUE(job.wait(std::numeric_limits<double>::infinity()));
  const JobProgress after = job.progress();
  EXPECT_TRUE(after.finished);
  for (std::size_t slot = 0; slot < at_cancel.size(); ++slot) {
    EXPECT_LE(after.sweeps_done[slot], at_cancel[slot] + 1) << slot;
  }
  try {
    job.result();
    ADD_FAILURE() << "a cancelled job returned a result";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "fit cancelled");
  }
}

TEST(FitJob, CancelBeforeStartRunsNoSweep) {
  const FitCall call = endless_fit();
  FitJob job(call.num_nodes, call.edges, job_options(call, {0, 1}, "offset"));
  // The request must be remembered: starting afterwards is still allowed and the job finishes, but
  // no chain does a sweep.
  job.cancel();
  job.start();
  ASSERT_TRUE(job.wait(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(job.progress().sweeps_done, (std::vector<long long>{0, 0}));
  EXPECT_THROW(job.result(), ChainCancelled);
}

TEST(FitJob, DestructorStopsRunningChains) {
  const FitCall call = endless_fit();
  // Held by a pointer so that the destructor runs at a chosen line while the chains are busy. If
  // it did not stop them, the test would hang instead of failing an assertion.
  auto job = std::make_unique<FitJob>(call.num_nodes, call.edges,
                                      job_options(call, {0, 1}, "offset"));
  job->start();
  job.reset();  // would run for hours without the cancel
}

TEST(FitJob, LifecycleAndCountersOfAFinishedJob) {
  FitCall call;
  FitJob job(call.num_nodes, call.edges, job_options(call, {4, 1}, "sequence"));
  // Waiting and asking for the result are errors before the start, while progress can be read at
  // any time.
  EXPECT_THROW(job.wait(0.0), std::runtime_error);
  EXPECT_THROW(job.result(), std::runtime_error);
  EXPECT_FALSE(job.progress().finished);
  job.start();
  EXPECT_THROW(job.start(), std::runtime_error);
  ASSERT_TRUE(job.wait(std::numeric_limits<double>::infinity()));
  job.cancel();  // too late to matter: every chain has ended
  const JobProgress progress = job.progress();
  EXPECT_TRUE(progress.finished);
  EXPECT_EQ(progress.warmup_done, progress.warmup_total);
  EXPECT_EQ(progress.warmup_total, 4);
  EXPECT_EQ(progress.samples_done, 4);
  EXPECT_EQ(progress.samples_total, 4);
  // This total is for one chain: 2 warm-up sweeps plus 2 samples of 2 sweeps each, which is 6. The
  // warm-up and sample totals above add up both chains.
  EXPECT_EQ(progress.sweeps_total, 2 + 2 * 2);
  EXPECT_EQ(progress.sweeps_done, (std::vector<long long>{6, 6}));
  const auto result = job.result();
  std::vector<int> ids;
  for (const auto& sample : result.samples) ids.push_back(sample.chain_id);
  EXPECT_EQ(ids, (std::vector<int>{4, 4, 1, 1}));
  // Asking again must give the same samples, so the first call may not empty the job's stored
  // result.
  expect_same_samples(job.result().samples, result.samples);
}

// Three chains run for a few hundred milliseconds while the progress thread polls
// their shared counters (the suite's ThreadSanitizer run watches this overlap);
// showing the display must leave every sample as it is.
TEST(Fit, ProgressDisplayLeavesParallelChainsUnchanged) {
  FitCall call;
  call.num_nodes = 60;
  call.edges.clear();
  for (int i = 0; i < 60; ++i) {
    // Each node links to the ones 1, 2, 3 and 7 steps ahead, which gives 240 distinct edges and
    // degree 8 throughout.
    for (int step : {1, 2, 3, 7}) call.edges.emplace_back(i, (i + step) % 60, 1.0);
  }
  call.num_chains = 3;
  call.burn_sweeps = 100;
  call.samples_per_chain = 10;
  call.store_posterior_predictive_data = true;
  const auto quiet = call.run();
  call.show_progress = true;
  testing::internal::CaptureStderr();
  const auto shown = call.run();
  // Shows that the display really ran during the second fit; otherwise the comparison below would
  // prove nothing.
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  expect_same_samples(quiet.samples, shown.samples);
}

}  // namespace
}  // namespace velt::fitting

// ---------------------------------------------------------------- schedule controls

namespace velt::fitting {
namespace {

// Holds what run_chain needs for one chain and calls it directly, without fit_backend or FitJob,
// so that a test can set ChainControl itself. Tests build a new one for each run, so counts from
// one run do not reach the next.
struct OneChain {
  ChainSeeding seeding{Seeding::sequence, 3};
  int num_nodes = 60;
  std::vector<int> initial_partition;
  ModelConfig config = resolve_model("velt", true);
  sampler::FlatAdjacency adjacency;
  bool num_groups_fixed = false;
  // Far more sweeps than a test should need, so that a chain ending its warm-up early is clearly
  // visible.
  int burn_sweeps = 100000;
  int sweeps = 1;
  int samples_per_chain = 50;
  int thinning = 1;
  bool store = false;
  ProgressCounters counters;
  InferenceMethod method = InferenceMethod::merge_split;

  OneChain() {
    std::vector<Edge> edges;
    for (int u = 0; u < num_nodes; ++u) {
      for (int v = u + 1; v < num_nodes; ++v) {
        // Makes four separate blocks of 15 nodes and drops pairs whose sum is a multiple of 3.
        // That leaves 70 of the 105 pairs in each block, 280 edges in all, giving the chain a
        // clear structure to settle on.
        if (u / 15 == v / 15 && (u + v) % 3 != 0) edges.emplace_back(u, v, 1.0);
      }
    }
    adjacency = sampler::FlatAdjacency::from(build_adjacency(num_nodes, edges));
  }
  ChainOutput run(const ChainControl& control) {
    // The values are matched by position. Several neighbours are plain ints, so swapping two of
    // them would compile and quietly run a different schedule.
    const ChainInputs inputs{seeding,   num_nodes,         initial_partition, config,
                             adjacency, num_groups_fixed,  burn_sweeps,       sweeps,
                             samples_per_chain, thinning, store, counters, method};
    return run_chain(inputs, 0, control);
  }
};

TEST(ChainSchedule, AdaptiveWarmupEndsOnceTheDescriptionLengthStopsDrifting) {
  for (InferenceMethod method : {InferenceMethod::merge_split, InferenceMethod::single_node}) {
    OneChain chain;
    chain.method = method;
    chain.samples_per_chain = 2;
    ChainControl control;
    control.adaptive_burn = true;
    const ChainOutput output = chain.run(control);
    // Warm-up ends only on a block boundary and after at least two blocks. Staying below
    // burn_sweeps shows that the drift check ended it and not the limit.
    EXPECT_GE(output.warmup_sweeps, 2 * warmup_block(chain.num_nodes));
    EXPECT_EQ(output.warmup_sweeps % warmup_block(chain.num_nodes), 0);
    EXPECT_LT(output.warmup_sweeps, chain.burn_sweeps);
    EXPECT_EQ(output.samples.size(), 2u);
  }
}

TEST(ChainSchedule, DeadlineStopsAtTheEndOfASweepWithAtLeastOneSample) {
  // Covers a deadline that passes during warm-up and one that passes with no warm-up at all.
  for (int burn : {100000, 0}) {
    OneChain chain;
    chain.burn_sweeps = burn;
    ChainControl control;
    // Already past when the chain first looks at the clock. Warm-up may still finish the sweep it
    // is in, and one sample is taken out of the 50 requested, so the output is never empty.
    control.deadline = std::chrono::steady_clock::now();
    const ChainOutput output = chain.run(control);
    EXPECT_EQ(output.samples.size(), 1u) << "burn " << burn;
    EXPECT_LE(output.warmup_sweeps, 1);
  }
}

TEST(ChainSchedule, MaxTimeMustBeAFiniteNonNegativeNumber) {
  // NaN is false in every ordering comparison, so a test for values below zero would let it
  // through. Infinity is refused as well, although wait() accepts it as a timeout.
  for (double bad : {-1.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    JobOptions options;
    options.max_time = bad;
    // The constructor itself must throw, so a bad limit is reported before start() is called.
    EXPECT_THROW(FitJob(4, {{0, 1, 1.0}}, options), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace velt::fitting
