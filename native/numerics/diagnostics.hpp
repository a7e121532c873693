// Module-wide diagnostic switches and the output functions the sampler narrates
// through. Nothing in the Python interface writes the switches.
#pragma once

#include <string>
#include <vector>

namespace velt::numerics {

inline bool verbose = false;  // narrate sampler operations on standard output
inline bool timing = true;    // time the term recomputations of node moves

// Writes the text, a newline, and flushes.
void print(std::string text);

// One line per row, every element followed by one space; no flush.
void print(std::vector<std::vector<int>> matrix);

// A real in the C "%f" form (six decimals).
std::string format_real(double value);

// Every value in decimal followed by one space, as one line of a diagnostic.
std::string format_ints(const std::vector<int>& values);

}  // namespace velt::numerics
