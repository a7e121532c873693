// Moves that never raise the full description length H_A_b, for the multilevel
// minimiser: trial merges of whole groups, rounds of the best merges, and cold
// single-node moves. All draws come from the sampler's own engine.
#pragma once

#include <functional>
#include <vector>

#include "sampler/mcmc.hpp"

namespace velt::sampler {

// Partners a group tries in a merge round, drawn in this order: the groups of
// random neighbours of random members; groups two hops away (a random
// neighbour's group, then the far end of a random edge of that group), which in
// a bipartite pair or a core and its periphery lie on the group's own side; and
// groups drawn uniformly.
constexpr int kNeighbourCandidates = 1;
constexpr int kTwoHopCandidates = 2;
constexpr int kRandomCandidates = 1;
constexpr int kMergeCandidates = kNeighbourCandidates + kTwoHopCandidates + kRandomCandidates;

// Shares of a cold node move's targets drawn uniformly over the groups and two
// hops away (as for merges); the rest are the group of a random neighbour.
constexpr double kDescentRandomShare = 0.05;
constexpr double kDescentTwoHopShare = 0.1;

// Under a weight model, a cold sweep over at most this many groups offers each
// node every group and takes the best.
constexpr int kDescentEveryGroup = 12;

// A move is taken only when it lowers H_A_b by more than this, so that moves of
// no gain (or a gain that is only rounding) cannot cycle.
constexpr double kDescentMinGain = 1e-9;

// Puts the state into the given partition, whose labels must be 0 .. B - 1 with
// none empty, and rebuilds every count and term from scratch at the current
// parameters.
void reset_partition(MCMC& m, std::vector<int> partition);

// Which partners a merge round offers. Under a weight model the topology of a
// graph whose groups show only in its weights gives no merge any reason to
// prefer a neighbour of the same group: there the minimiser also makes runs
// whose partners are the groups a group links to with the largest (or the
// smallest) mean weight: in a graph whose weights are high (or low) inside
// groups, those merges join parts of one group.
enum class MergeGuide { neighbours, heaviest, lightest };
// Partners a guided round tries per group: this many groups of the most extreme
// mean weight.
constexpr int kGuidedCandidates = 1;

// One merge level: every group scores a merge with each of its candidate
// partners (as `guide` says) and keeps the best; the scored merges are then made best first, each
// group of the level taking part in one merge at most, until at most
// `target_groups` remain or the list ends. Returns the merges made. One merge
// per group keeps a group that many choose (a hub, or a core every periphery
// node links to) from swallowing them all in one level.
int merge_round(MCMC& m, int target_groups, MergeGuide guide = MergeGuide::neighbours);

struct DescentSweep {
  int moves = 0;
  double gain = 0.0;  // decrease of H_A_b, >= 0
};

// One cold sweep: every node, in a random order, is offered one group (that of a
// random neighbour, with kDescentTwoHopShare one two hops away, with
// kDescentRandomShare any group) and moves when that lowers H_A_b by more than
// kDescentMinGain. No group is emptied or opened, so
// the number of groups stays as the merges left it.
DescentSweep descent_sweep(MCMC& m);

// One cold sweep of the polish over few groups (at most kEveryPairGroups):
// every node, in the order of the nodes, moves to the group that lowers H_A_b most,
// when one lowers it by more than kDescentMinGain. A node whose neighbours sit
// mostly in other groups (one tied to hubs, placed among a community it barely
// touches) seldom draws its own group as a neighbour's. Needs the quick scoring
// path; without it, or over more groups, it moves nothing.
DescentSweep best_group_sweep(MCMC& m);

// Cold sweeps over the nodes of a split on trial, moving each between the two
// sides when that lowers H_A_b.
constexpr int kSplitSweeps = 4;

// Trial splits of a group per round, until one is kept: the first seeded by
// nearness, the second by sides.
constexpr int kSplitAttempts = 3;

// How a trial split deals the group's nodes before its cold sweeps.
enum class SplitSeed {
  // Two random members anchor the sides; the others start on the side of the
  // anchor they are nearer through the group's edges: two communities merged.
  nearness,
  // A random member and one of its neighbours in the group anchor the sides;
  // the others start on the side given by the parity of their distance from
  // the first through the group's edges: the two sides of a bipartite pair, or
  // a core and its periphery, merged.
  sides,
  // The nodes that hold more of the group's internal weight than its mean
  // start on one side, the others on the other: a core and its periphery, or
  // hubs and the group they joined.
  degree,
};

// A split by sides of a group of at least kSidesTrialSize nodes is swept only
// when at least kSidesTrialShare of the group's own edge weight runs between
// the sides it deals.
constexpr int kSidesTrialSize = 32;
constexpr double kSidesTrialShare = 0.7;

// A split by degree is tried only when the nodes above the group's mean weight
// inside it hold on average more than this many times what those below hold.
constexpr double kDegreeSplitContrast = 3.0;

// Offers every group of at least 4 nodes a split, in a random order of groups:
// the nodes are dealt by the attempt's SplitSeed (at random when the group's
// edges do not reach them) and move between the sides over kSplitSweeps cold
// sweeps; the split is kept when it lowers H_A_b by more than kDescentMinGain,
// and undone otherwise, up to kSplitAttempts times per group. Merges cannot undo
// a merge of two real groups; this can. Returns the splits kept. With `refit`,
// each trial split is judged after refit has fitted the parameters to it (the
// parameters are put back when it is undone): for few groups, whose fitted
// parameters can make any split look costly.
int split_round(MCMC& m, const std::function<void(MCMC&)>& refit = nullptr);

// Splits every group of at least 4 nodes at once by the parity of the distance
// from its first member through the group's edges (nodes those edges do not
// reach are dealt by the parity of their index), when at least kSidesShare of the group's own edge
// weight then runs between its two sides; without judging: the caller keeps or
// undoes the whole. When every group holds both sides of a bipartite pair, one such split
// costs more than it gains until the parameters see all pairs split, so the
// splits one at a time of split_round never find them. Returns the splits made.
int split_all_by_sides(MCMC& m);
// Passes of split_all_by_sides that move each node opposite most of its
// neighbours in the group.
constexpr int kSidePasses = 3;
constexpr double kSidesShare = 0.8;

// Below this many groups, merges_of_equals scores every pair of groups.
constexpr int kEveryPairGroups = 64;

// Merges that lower H_A_b at the current parameters between groups that need
// not share an edge: every pair of groups is scored (only when there are at
// most kEveryPairGroups, so the cost stays that of a level's scoring), and the
// improving merges are made best first, each group in one merge per pass, in
// passes until none improves. Two halves of one group of hubs, or two parts of
// a bipartite group's side, link to the same groups but barely to each other,
// so the merges of neighbours never offer them. Returns the merges made.
int merges_of_equals(MCMC& m);

// A group two hops from node v, for the moves of the minimiser: the group of a
// random neighbour u of v, then the group at the far end of a random edge from
// a random member of u's group. -1 when a step finds no edge.
int two_hop_group(MCMC& m, int v);

}  // namespace velt::sampler
