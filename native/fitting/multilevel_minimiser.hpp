// The multilevel minimiser: a quick point estimate of the partition with the
// smallest full description length H_A_b, used as the start of every chain of
// the merge-split method and on its own by callers who want the estimate only.
//
// From the sampler's partition (one node per group, or a caller's), each level
// merges groups until their number has fallen by kLevelRatio, every group
// choosing among a few partners (the group of a random neighbour, groups two
// hops away, which share the group's role in bipartite or core-periphery
// structure, and one drawn uniformly) the merge that lowers H_A_b most, each
// group merging once per level; cold node moves then refine the
// partition until a sweep changes little, and the model's free continuous
// parameters are set to their best values. Levels continue until kPatience
// levels in a row end above the best one, each above the level before it; the
// number of groups is then searched
// between the best level's two neighbours, merging down from the larger one,
// and the best state is polished by trial splits of its groups (seeded by
// nearness, by the sides of a bipartition and by weight inside the group),
// greedy merges and cold sweeps.
//
// Cost: a level scores kMergeCandidates merges per group, each read from two
// block-count rows and the group-size histogram, so O(kMergeCandidates * (E +
// B * distinct sizes)), plus at most kMaxRefineSweeps cold sweeps of O(E) each
// (E adjacency entries, a node move's cost growing with the rows it touches);
// the levels shrink the group count geometrically and stop soon after the
// minimum, so the whole is O(E log N) at worst and close to linear in E up to
// about 500 000 edges (measured, one run on one core of planted graphs of mean
// degree 10: 1.6 s at 25 000 edges, 52-57 s at 500 000). Beyond, node moves on
// the rows of large groups grow with the rows' length: 360 s at 1 500 000.
#pragma once

#include <functional>
#include <vector>

#include "fitting/model_config.hpp"
#include "sampler/mcmc.hpp"

namespace velt::fitting {

// Groups are divided by this at each level.
constexpr double kLevelRatio = 1.3;
// While groups hold fewer than kSmallGroupSize nodes on average, a level's
// refinement makes at most kEarlyRefineSweeps sweeps: those first levels pair
// nodes with their neighbours, cost the most and decide little.
constexpr double kSmallGroupSize = 4.0;
constexpr int kEarlyRefineSweeps = 2;
// Cold sweeps after a level's merges: at most this many, and they stop once a
// sweep moves fewer than kSettledShare of the nodes.
constexpr int kMaxRefineSweeps = 10;
constexpr double kSettledShare = 0.01;
// Rising levels above the best that end the descent.
constexpr int kPatience = 2;
// Points evaluated by the search between the best level's neighbours.
constexpr int kMaxSearchPoints = 8;
// Rounds of the final polish (a split offered to every group, greedy merges,
// cold sweeps), repeated while a round lowers H_A_b.
constexpr int kPolishRounds = 3;
// At most this many sweeps that offer each node every group, run once on the
// state the minimiser hands on (over few groups only).
constexpr int kBestGroupSweeps = 3;
// Up to this many groups, the polish judges each trial split with the
// parameters fitted to it.
constexpr int kRefitSplitGroups = 4;
// Small graphs, whose description length has many local minima, get several
// runs from the same start, the best kept: as many as kRestartWork adjacency
// entries allow, at most kMaxRuns (one from about 25 000 edges on).
constexpr double kRestartWork = 50000.0;
constexpr int kMaxRuns = 8;

// The number of runs for m's graph.
int minimiser_runs(const sampler::MCMC& m);

struct MinimiserLevel {
  int num_groups = 0;
  // H_A_b after the level's merges and refinement, at the fitted parameters.
  double description_length = 0.0;
  // True for a point of the final search or a round of the polish, false for a
  // level of the descent.
  bool search = false;
};

// Minimises H_A_b over the partitions and the model's free parameters (see
// partition_score.hpp for which those are), starting from the sampler's state
// and drawing from its engine, so each engine reaches its own local optimum.
// Leaves `m` in the best state found, every term current, and returns the
// levels in the order they were evaluated (the start first). `after_level`
// sees each level as it ends (a chain passes its cancel check, which may throw).
// Once `out_of_time` returns true, checked after each level and before each
// run, the search ends with the best state it has: a fit's time limit covers
// its chains' starts too. At most `max_runs` runs are made (at least one).
std::vector<MinimiserLevel> minimise_description_length(
    sampler::MCMC& m, const ModelConfig& config,
    const std::function<void(const MinimiserLevel&)>& after_level = [](const MinimiserLevel&) {},
    const std::function<bool()>& out_of_time = [] { return false; }, int max_runs = kMaxRuns);

}  // namespace velt::fitting
