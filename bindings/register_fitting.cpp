#include "registration.hpp"

namespace velt::bindings {

void register_fitting(pybind11::module_& /*m*/) {}

}  // namespace velt::bindings
