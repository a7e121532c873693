// Two text progress bars on standard error (warm-up, then sampling), drawn by a
// thread that only polls the shared counters.
#pragma once

#include <string>

#include "fitting/chain_runner.hpp"

namespace velt::fitting {

void print_progress_line(const std::string& label, int done, int total);
void progress_loop(const ProgressCounters& counters);

}  // namespace velt::fitting
