#include "fitting/multilevel_minimiser.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "fitting/chain_runner.hpp"
#include "fitting/partition_score.hpp"
#include "results/sample_state.hpp"
#include "sampler/descent_moves.hpp"

namespace velt::fitting {

namespace {

// A state the search may return to, recorded as a sample is: the partition,
// the parameters and the description length.
using Snapshot = SampleState;

Snapshot take(const sampler::MCMC& m) { return record_sample(m, 0, false); }

void restore(sampler::MCMC& m, const Snapshot& s) {
  m.variation_in = s.variation_in;
  m.variation_out = s.variation_out;
  m.degree_correction = s.degree_correction;
  m.density_in = s.density_in;
  m.density_out = s.density_out;
  sampler::reset_partition(m, s.partition);
}

bool small_groups(const sampler::MCMC& m) {
  return m.num_nodes < kSmallGroupSize * m.num_groups;
}

// Parameters fitted to a partition score its merges unfairly: the density
// inside groups fitted to singletons is about zero, so every merge of two
// neighbours would look like a costly surprise. Merges are therefore scored with
// the density inside groups raised to at least the graph's own.
void neutral_densities(sampler::MCMC& m) {
  const double nodes = m.num_nodes;
  double density = m.num_edges / (nodes * nodes * 0.5);
  if (!(density > 0.0)) density = 1.0;
  m.density_in = std::max(m.density_in, density);
  if (!m.assortative) m.density_out = m.density_in;
  m.check_state_bookkeeping(false);
}

// The densities estimated from the partition's counts, every term rescored:
// O(nodes + edges).
void reestimate_densities(sampler::MCMC& m) {
  m.density_in = -1.0;
  m.check_state_bookkeeping(false);
}

// A level's fit only compares partitions, and starts from the parameters of a
// partition a few merges or moves away: a search near them, in at most three
// rounds of coordinate descent, settles them well enough for that.
constexpr FitEffort kLevelFit{3, 20, true};

// The densities estimated from the partition's counts (cheap), cold sweeps
// until one moves few nodes, then the best parameters for the partition reached
// (each rescores every term).
void settle(sampler::MCMC& m, const ModelConfig& config) {
  m.density_in = -1.0;
  m.check_state_bookkeeping(false);
  const double settled = std::max(1.0, kSettledShare * m.num_nodes);
  const int sweeps = small_groups(m) ? kEarlyRefineSweeps : kMaxRefineSweeps;
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    if (sampler::descent_sweep(m).moves < settled) break;
  }
  optimise_parameters(m, config, kLevelFit);
}

// Over few groups, sweeps that offer each node every group until one moves few
// nodes; returns the nodes moved.
int sweep_every_group(sampler::MCMC& m) {
  const double settled = std::max(1.0, kSettledShare * m.num_nodes);
  int moved = 0;
  for (int sweep = 0; sweep < kBestGroupSweeps; ++sweep) {
    const int moves = sampler::best_group_sweep(m).moves;
    moved += moves;
    if (moves < settled) break;
  }
  return moved;
}

// One run of the descent, the search and the polish from m's state, the levels
// appended to `levels`.
void minimise_once(sampler::MCMC& m, const ModelConfig& config, sampler::MergeGuide guide,
                   std::vector<MinimiserLevel>& levels,
                   const std::function<void(const MinimiserLevel&)>& after_level,
                   const std::function<bool()>& out_of_time);

// Under a weight model, runs take turns: partners among neighbours, then across
// the heaviest edges, then across the lightest.
constexpr sampler::MergeGuide kRunGuides[] = {sampler::MergeGuide::neighbours,
                                              sampler::MergeGuide::heaviest,
                                              sampler::MergeGuide::lightest};
constexpr int kGuides = static_cast<int>(std::size(kRunGuides));

}  // namespace

int minimiser_runs(const sampler::MCMC& m) {
  const double entries = std::max<std::size_t>(1, m.adjacency.targets.size());
  // Under a weight model the runs take turns between the guides, so a graph
  // small enough for three runs tries every guide.
  return std::clamp(static_cast<int>(kRestartWork / entries), 1, kMaxRuns);
}

std::vector<MinimiserLevel> minimise_description_length(
    sampler::MCMC& m, const ModelConfig& config,
    const std::function<void(const MinimiserLevel&)>& after_level,
    const std::function<bool()>& out_of_time, int max_runs) {
  std::vector<MinimiserLevel> levels;
  if (m.num_nodes == 0) return levels;
  optimise_parameters(m, config);
  levels.push_back({m.num_groups, m.H_A_b, false});
  after_level(levels.back());

  const Snapshot start = take(m);
  Snapshot best;
  const int runs = std::min(minimiser_runs(m), std::max(1, max_runs));
  for (int run = 0; run < runs; ++run) {
    if (run > 0 && out_of_time()) break;
    if (run > 0) restore(m, start);
    const sampler::MergeGuide guide =
        m.weight_model ? kRunGuides[run % kGuides] : sampler::MergeGuide::neighbours;
    minimise_once(m, config, guide, levels, after_level, out_of_time);
    if (run == 0 || m.H_A_b < best.description_length) best = take(m);
  }
  if (runs > 1) restore(m, best);
  // The levels were fitted lightly; the state handed on gets the full fit,
  // after sweeps that offer each node every group (once, for the best run's
  // state: on a small graph of many runs each would pay for its own fit).
  const Snapshot lightly = take(m);
  Snapshot swept;
  const bool moved = !out_of_time() && sweep_every_group(m) > 0;
  if (moved) {
    optimise_parameters(m, config);
    swept = take(m);
    restore(m, lightly);
  }
  optimise_parameters(m, config);
  if (!(m.H_A_b <= lightly.description_length)) restore(m, lightly);
  if (moved && swept.description_length < m.H_A_b) restore(m, swept);
  return levels;
}

namespace {

void minimise_once(sampler::MCMC& m, const ModelConfig& config, sampler::MergeGuide guide,
                   std::vector<MinimiserLevel>& levels,
                   const std::function<void(const MinimiserLevel&)>& after_level,
                   const std::function<bool()>& out_of_time) {
  // The descent: the best level, the one before it (more groups) and the group
  // count of the first level after it.
  Snapshot best = take(m);
  Snapshot above;
  bool has_above = false;
  Snapshot previous = best;
  int below_groups = -1;
  int worse = 0;
  while (m.num_groups > 1) {
    const int groups = m.num_groups;
    const int target =
        std::max(1, std::min(groups - 1, static_cast<int>(std::floor(groups / kLevelRatio))));
    neutral_densities(m);
    if (sampler::merge_round(m, target, guide) == 0) break;
    settle(m, config);
    levels.push_back({m.num_groups, m.H_A_b, false});
    after_level(levels.back());
    if (m.H_A_b < best.description_length) {
      above = std::move(previous);
      has_above = true;
      best = take(m);
      previous = best;
      below_groups = -1;
      worse = 0;
    } else {
      if (below_groups < 0) below_groups = m.num_groups;
      // Only rising levels count: on graphs whose weights carry little structure
      // the description length climbs over a hump before it falls below the start.
      const bool rising = m.H_A_b > previous.description_length;
      previous = take(m);
      worse = rising ? worse + 1 : 0;
      if (worse >= kPatience) break;
    }
    if (out_of_time()) {
      restore(m, best);
      return;
    }
  }

  // The search: the number of groups between the best level's neighbours, each
  // point merged down from the nearest state above it with more groups.
  int lower = below_groups < 0 ? best.num_groups : below_groups;
  Snapshot upper = has_above ? std::move(above) : best;
  for (int point = 0; point < kMaxSearchPoints; ++point) {
    const int upper_gap = upper.num_groups - best.num_groups;
    const int lower_gap = best.num_groups - lower;
    if (std::max(upper_gap, lower_gap) <= 1) break;
    const int target = upper_gap >= lower_gap ? best.num_groups + (upper_gap + 1) / 2
                                              : best.num_groups - (lower_gap + 1) / 2;
    restore(m, upper);
    neutral_densities(m);
    while (m.num_groups > target && sampler::merge_round(m, target, guide) > 0) {
    }
    settle(m, config);
    levels.push_back({m.num_groups, m.H_A_b, true});
    after_level(levels.back());
    Snapshot reached = take(m);
    const bool above_best = reached.num_groups > best.num_groups;
    if (reached.description_length < best.description_length) {
      if (above_best) {
        lower = best.num_groups;
      } else {
        upper = std::move(best);
      }
      best = std::move(reached);
    } else if (above_best) {
      upper = std::move(reached);
    } else {
      lower = reached.num_groups;
    }
    if (out_of_time()) break;
  }
  restore(m, best);

  // Every group split by its sides at once, kept when it gains once settled.
  {
    const Snapshot whole = take(m);
    if (sampler::split_all_by_sides(m) > 0) {
      // Sweeps at the parameters of the merged sides would undo the splits; the
      // split's parameters lie far from those, so they get the full fit.
      reestimate_densities(m);
      optimise_parameters(m, config);
      if (m.H_A_b < whole.description_length - sampler::kDescentMinGain) settle(m, config);
      if (!(m.H_A_b < whole.description_length - sampler::kDescentMinGain)) restore(m, whole);
    }
  }

  // Polish: merges never undo a merge of two real groups, so every group is
  // offered a split; greedy merges then join what the search left apart, and
  // cold sweeps settle the nodes. Rounds go on while they gain.
  for (int round = 0; round < kPolishRounds; ++round) {
    const Snapshot start = take(m);
    if (m.num_groups <= kRefitSplitGroups) {
      sampler::split_round(
          m, [&](sampler::MCMC& s) { optimise_parameters(s, config, kLevelFit); });
    } else {
      sampler::split_round(m);
    }
    m.merge_groups_greedily();
    sampler::merges_of_equals(m);
    settle(m, config);
    if (!(m.H_A_b < start.description_length - sampler::kDescentMinGain)) {
      restore(m, start);
      break;
    }
    levels.push_back({m.num_groups, m.H_A_b, true});
    after_level(levels.back());
    if (out_of_time()) break;
  }
}

}  // namespace

}  // namespace velt::fitting
