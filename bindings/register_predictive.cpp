#include "registration.hpp"

namespace velt::bindings {

void register_predictive(pybind11::module_& /*m*/) {}

}  // namespace velt::bindings
