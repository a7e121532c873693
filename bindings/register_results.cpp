#include "registration.hpp"

namespace velt::bindings {

void register_results(pybind11::module_& /*m*/) {}

}  // namespace velt::bindings
