// The model catalogue: a model name and the degree-correction switch select the
// seven sampler settings shared by every chain of a fit.
#pragma once

#include <string>

namespace velt::fitting {

struct ModelConfig {
  bool assortative = true;
  double variation_in = 0.5;  // NaN: each chain draws its own start
  bool variation_in_fixed = true;
  double variation_out = 0.5;  // NaN: each chain draws its own start
  bool variation_out_fixed = true;
  double degree_correction = 0.0;
  bool degree_correction_fixed = true;
};

// Case-insensitive lookup; throws std::invalid_argument for an unknown name.
ModelConfig resolve_model(const std::string& model, bool degree_correction);

}  // namespace velt::fitting
