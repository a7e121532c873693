/*
 * Sends a node back after a rejected proposal with a second flip_nodes call, then reads partition
 * and node_counts to confirm where it landed; the two steps must run in that order.
 */
#include "sampler/undo_checks.hpp"

#include <cstdlib>
#include <iostream>

namespace velt::sampler {

namespace {

[[noreturn]] void fail(const char* message) {
  std::cout << message << std::endl;
  std::exit(1);
}

}  // namespace

void require_undone_merge(const MCMC& sampler, int node) {
  const int last = sampler.num_groups - 1;
  if (sampler.node_counts[last] != 1 || sampler.partition[node] != last) {
    fail(
        "Error: failed to undo merge move. Node is not in its own singleton group after "
        "flip_nodes.");
  }
}

void require_undone_move(const MCMC& sampler, int node, int original_group) {
  if (sampler.partition[node] != original_group) {
    fail(
        "Error: failed to undo move. Node is not back in its original group after flip_nodes.");
  }
}

void undo_single_node_move(MCMC& sampler, int node, int source, bool was_merge) {
  if (was_merge) {
    // num_groups, one past the last label, asks for a new group. The check reads num_groups afresh
    // to find that group's label.
    sampler.flip_nodes({node}, sampler.num_groups);
    require_undone_merge(sampler, node);
  } else {
    sampler.flip_nodes({node}, source);
    require_undone_move(sampler, node, source);
  }
}

}  // namespace velt::sampler
