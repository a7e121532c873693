/*
 * Maps a model name to sampler settings by comparing a lower-cased copy with fixed names and
 * returning at the first match. Names sharing a branch are synonyms with identical settings, and
 * every branch builds its result through one positional helper.
 */
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>

#include "fitting/model_config.hpp"

namespace velt::fitting {

namespace {

// NaN equals nothing, itself included, so readers must test for it with std::isnan.
constexpr double unset = NAN;  // each chain draws its own starting value

// Bools and doubles convert to each other silently, so swapped arguments still compile; keep each
// value followed by its fixed flag.
ModelConfig make(bool assortative, double variation_in, bool variation_in_fixed,
                 double variation_out, bool variation_out_fixed, double degree_correction,
                 bool degree_correction_fixed) {
  ModelConfig config;
  config.assortative = assortative;
  config.variation_in = variation_in;
  config.variation_in_fixed = variation_in_fixed;
  config.variation_out = variation_out;
  config.variation_out_fixed = variation_out_fixed;
  config.degree_correction = degree_correction;
  config.degree_correction_fixed = degree_correction_fixed;
  return config;
}

}  // namespace

ModelConfig resolve_model(const std::string& model, bool degree_correction) {
  std::string name = model;
  for (char& c : name) {
    // Without the unsigned char cast, a negative char would be undefined behaviour in
    // std::tolower.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // The switch alone decides the degree-correction start; no name overrides it.
  const double d = degree_correction ? 0.5 : 0.0;

  if (name == "simple_velt") return make(true, 0.5, true, 0.5, true, d, true);
  if (name == "general_velt" || name == "velt" || name == "general_canonical" ||
      name == "general_unified") {
    return make(true, unset, false, unset, false, d, true);
  }
  if (name == "hybrid_velt") return make(true, 0.5, true, 0.0, true, d, true);
  if (name == "planted_partition") return make(true, 0.0, true, 0.0, true, d, true);
  if (name == "traditional_sbm" || name == "traditional_dcsbm" || name == "microcanonical_sbm" ||
      name == "microcanonical_dcsbm") {
    return make(false, 0.5, true, 0.5, true, d, true);
  }
  // Here the degree correction is free, so d is just where its fit starts: 0.5 or 0.0.
  if (name == "traditional_gdcsbm") return make(false, 0.5, true, 0.5, true, d, false);

  // Quotes the caller's own spelling; the list is kept by hand, so extend it with each new branch.
  throw std::invalid_argument(
      "unknown model '" + model +
      "'. Accepted: velt, general_canonical, general_unified, simple_velt, general_velt, "
      "hybrid_velt, planted_partition, traditional_SBM, traditional_DCSBM, traditional_GDCSBM, "
      "microcanonical_SBM, microcanonical_DCSBM");
}

}  // namespace velt::fitting
