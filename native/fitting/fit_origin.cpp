/*
 * Describes a fit's graph and settings as short text entries that can be compared. describe_graph
 * condenses the adjacency into a node count, a degree sum and a hash, and fit_origin sets that
 * text beside entries for the model, method, schedule, start and predictive data. Numbers are
 * written in full precision, so that two different values do not read alike.
 */
#include "fitting/fit_origin.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>

namespace velt::fitting {

namespace {

// FNV-1a over 64-bit words: stable across runs and machines, unlike std::hash.
class Hash {
 public:
  // Bytes are taken from the low end by shifting, so the hash does not depend on the machine's
  // byte order. The product wraps modulo 2^64, which is well defined for unsigned integers.
  void add(std::uint64_t word) {
    for (int byte = 0; byte < 8; ++byte) {
      value_ ^= (word >> (8 * byte)) & 0xffu;
      value_ *= 0x100000001b3u;
    }
  }
  // Hashes the exact bit pattern, so weights that differ in the last bit count as different, and
  // so do 0.0 and -0.0.
  void add(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    add(bits);
  }
  std::string hex() const {
    std::ostringstream out;
    out << std::hex << std::setw(16) << std::setfill('0') << value_;
    return out.str();
  }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325u;
};

// Seventeen significant digits identify a double uniquely; 0.1 is written as 0.10000000000000001.
std::string number(double x) {
  std::ostringstream out;
  out << std::setprecision(17) << x;
  return out.str();
}

}  // namespace

std::string describe_graph(int num_nodes, const sampler::FlatAdjacency& rows) {
  Hash hash;
  hash.add(static_cast<std::uint64_t>(num_nodes));
  double total = 0.0;
  std::vector<std::pair<int, double>> row;
  for (std::size_t i = 0; i < rows.num_rows(); ++i) {
    row.clear();
    for (std::size_t e = rows.offsets[i]; e < rows.offsets[i + 1]; ++e) {
      row.emplace_back(rows.targets[e], rows.weights[e]);
    }
    // Sorting removes the effect of row order on the hash and also on the rounding of the total,
    // which is summed in this order.
    std::sort(row.begin(), row.end());
    // The length marks where a row ends; without it, moving an entry from the end of one row to
    // the start of the next would leave the hash unchanged.
    hash.add(static_cast<std::uint64_t>(row.size()));
    for (const auto& [j, w] : row) {
      hash.add(static_cast<std::uint64_t>(j));
      hash.add(w);
      total += w;
    }
  }
  return std::to_string(num_nodes) + " nodes, degree sum " + number(total) + ", hash " +
         hash.hex();
}

namespace {

// Only NaN differs from itself, so a NaN start is written as "drawn": NaN and free give
// "variation_in drawn free", 0.5 and fixed give "variation_in 0.5 fixed".
std::string parameter(const char* name, double start, bool fixed) {
  return std::string(name) + " " + (start == start ? number(start) : "drawn") +
         (fixed ? " fixed" : " free");
}

std::string model_entry(const ModelConfig& config) {
  return std::string(config.assortative ? "assortative" : "not assortative") + ", " +
         parameter("variation_in", config.variation_in, config.variation_in_fixed) + ", " +
         parameter("variation_out", config.variation_out, config.variation_out_fixed) + ", " +
         parameter("degree_correction", config.degree_correction,
                   config.degree_correction_fixed);
}

// The labels are hashed as given, so 0, 0, 1 and 1, 1, 0 give different entries although they
// group the nodes alike.
std::string start_entry(const std::vector<int>& initial_partition, bool num_groups_fixed) {
  std::string start = "chosen by each chain";
  if (!initial_partition.empty()) {
    Hash hash;
    for (int label : initial_partition) hash.add(static_cast<std::uint64_t>(label));
    start = "partition " + hash.hex();
  }
  return start + (num_groups_fixed ? ", group count fixed" : "");
}

}  // namespace

results::FitOrigin fit_origin(const std::string& graph_entry, const OriginSettings& settings) {
  return {
      {"graph", graph_entry},
      {"model", model_entry(settings.config)},
      {"method", settings.method == InferenceMethod::merge_split ? "merge-split" : "single-node"},
      {"schedule", "burn " + std::to_string(settings.burn_sweeps) + ", " +
                       std::to_string(settings.samples_per_chain) + " samples " +
                       std::to_string(settings.sweeps) + " sweeps apart, thinning " +
                       std::to_string(settings.thinning)},
      {"start", start_entry(settings.initial_partition, settings.num_groups_fixed)},
      {"predictive", settings.store_posterior_predictive_data ? "stored" : "not stored"},
  };
}

}  // namespace velt::fitting
