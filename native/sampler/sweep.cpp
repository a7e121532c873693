// Defines members of MCMC declared in sampler/mcmc.hpp: the sweep driver.
#include <cmath>
#include <string>

#include "numerics/diagnostics.hpp"
#include "sampler/mcmc.hpp"

namespace velt::sampler {

void MCMC::MCMC_sweep(double beta) {
  this->beta = beta;

  // Parameter moves get weight sqrt(N) per free parameter against N for node
  // moves, so their share falls as the graph grows.
  move_weights.clear();
  move_weights["single_site_move"] = static_cast<double>(num_nodes);
  move_weights["parameter_move"] =
      std::sqrt(static_cast<double>(num_nodes)) * static_cast<double>(free_parameters.size());

  // Each proposal is timed from the end of the one before, one clock reading
  // per proposal.
  const MoveTable table = move_table();
  TermClock::time_point last = TermClock::now();
  for (int i = 1; i <= num_nodes; ++i) {
    if (numerics::verbose) {
      numerics::print("MCMC sweep proposal " + std::to_string(i) + " of " +
                      std::to_string(num_nodes));
      last = TermClock::now();
    }
    last = add_proposal_time(propose_move_from(table), last);
  }

  check_state_bookkeeping(true);
}

}  // namespace velt::sampler
