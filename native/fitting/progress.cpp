#include "fitting/progress.hpp"

#include <cerrno>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace velt::fitting {

namespace {

// 100 ms, resumed with the remaining time when a signal interrupts it.
void sleep_poll_interval() {
  timespec request{0, 100000000};
  timespec remaining{};
  while (nanosleep(&request, &remaining) == -1 && errno == EINTR) request = remaining;
}

void run_phase(const char* label, const std::atomic<int>& done, int total,
               const std::atomic<bool>& stop) {
  print_progress_line(label, 0, total);
  int last = -1;
  while (true) {
    sleep_poll_interval();
    const int now = done.load();
    if (now != last) print_progress_line(label, now, total);
    if (now >= total || stop.load()) break;
    last = now;
  }
  // The closing line shows the phase as complete, also when it ended on `stop`.
  print_progress_line(label, total, total);
  std::cerr << '\n' << std::flush;
}

}  // namespace

void print_progress_line(const std::string& label, int done, int total) {
  const int percent = total <= 0 ? 100 : static_cast<int>(done * 100.0 / total);
  std::ostringstream line;
  line << '\r' << std::left << std::setw(11) << label << std::right << std::setw(6) << done
       << " / " << std::setw(6) << total << " [" << std::setw(3) << percent << "%]";
  // One write per line so that the bar never shows half an update.
  std::cerr << line.str() << std::flush;
}

void progress_loop(const ProgressCounters& counters) {
  if (counters.warmup_total > 0) {
    run_phase("Warmup:", counters.warmup_done, counters.warmup_total, counters.stop);
  }
  run_phase("Sampling:", counters.samples_done, counters.samples_total, counters.stop);
}

}  // namespace velt::fitting
