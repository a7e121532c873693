#include "registration.hpp"

namespace velt::bindings {

void register_sampler(pybind11::module_& /*m*/) {}

}  // namespace velt::bindings
