#include "numerics/diagnostics.hpp"

#include <cstdio>
#include <iostream>

namespace velt::numerics {

void print(std::string text) { std::cout << text << std::endl; }

void print(std::vector<std::vector<int>> matrix) {
  for (const auto& row : matrix) {
    for (int value : row) std::cout << value << ' ';
    std::cout << '\n';
  }
}

std::string format_real(double value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return buffer;
}

std::string format_ints(const std::vector<int>& values) {
  std::string line;
  for (int value : values) line += std::to_string(value) + " ";
  return line;
}

}  // namespace velt::numerics
