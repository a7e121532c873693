// The comparison primitive of the bookkeeping audit.
#pragma once

#include <string>

namespace velt::numerics {

// Returns `actual`. When `enabled`, a difference above the tolerance (relative
// when |actual| > 1) or a NaN on either side is reported on standard error and
// ends the process with status 1.
double value_check(double actual, double stored, double tolerance, bool enabled,
                   const std::string& name);

// As value_check, with the tolerance relative to the larger of 1, |actual| and
// `scale`. A sum whose parts cancel carries the rounding error of its parts, not
// of its result: callers pass the magnitude of the parts as `scale`.
double value_check_scaled(double actual, double stored, double tolerance, double scale,
                          bool enabled, const std::string& name);

}  // namespace velt::numerics
