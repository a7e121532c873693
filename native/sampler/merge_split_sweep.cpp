// Defines a member of MCMC declared in sampler/mcmc.hpp: the sweep of the
// merge-split method.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <string>

#include "numerics/diagnostics.hpp"
#include "numerics/random_sources.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/merge_split.hpp"
#include "sampler/sweep_move.hpp"

namespace velt::sampler {

namespace {

using Clock = std::chrono::system_clock;

double seconds_since(Clock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  return static_cast<double>(elapsed.count()) / 1e9;
}

// The sweep's kinds of proposal. A proposal draws u in [0, total weight) and
// takes the first kind whose running sum of weights exceeds u, the last kind
// when none does; so this order is part of the chain a seed gives.
const SweepMove* const kMoves[] = {&kHastingsNodeMove,        &kParameterMove,
                                   &kMergeSplitMove,          &kTwoHopNodeMove,
                                   &kNeighbourMergeSplitMove, &kTwoHopMergeSplitMove};
constexpr std::size_t kMoveCount = std::size(kMoves);

}  // namespace

double merge_split_weight(int num_nodes) {
  // A merge or split costs a few restricted sweeps over two groups, so it gets
  // far fewer proposals than a node move.
  return std::sqrt(static_cast<double>(num_nodes));
}

double merge_split_budget(const MCMC& m) {
  if (m.num_nodes < 1) return merge_split_weight(m.num_nodes);
  const double nodes = static_cast<double>(m.num_nodes);
  const double mean_size = std::max(1.0, m.node_counts_norm_2 / nodes);
  const double proposals = nodes / (kProposalWorkPerNode * mean_size);
  return std::clamp(proposals, 1.0, std::max(1.0, merge_split_weight(m.num_nodes)));
}

void MCMC::merge_split_sweep(double beta) {
  this->beta = beta;
  move_weights.clear();
  double running_sum[kMoveCount];
  double total = 0.0;
  for (std::size_t k = 0; k < kMoveCount; ++k) {
    const double weight = kMoves[k]->weight(*this);
    move_weights[kMoves[k]->key] = weight;
    total += weight;
    running_sum[k] = total;
  }

  for (int i = 0; i < num_nodes; ++i) {
    const Clock::time_point start = Clock::now();
    const double u = numerics::uniform_random(engine) * total;
    std::size_t k = 0;
    while (k + 1 < kMoveCount && !(u < running_sum[k])) ++k;
    // The proposal runs before its time is read.
    const ProposalTimer timer = kMoves[k]->propose(*this);
    this->*timer += seconds_since(start);
  }

  check_state_bookkeeping(true);
}

}  // namespace velt::sampler
