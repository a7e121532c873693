// The _velt module: docstring, then each area's classes and functions in order.
#include <pybind11/pybind11.h>

#include "registration.hpp"

PYBIND11_MODULE(_velt, m) {
  m.doc() = "velt consolidated bindings (a thin wrapper over the native sampler and fitting code)";
  velt::bindings::register_edges(m);
  velt::bindings::register_sampler(m);
  velt::bindings::register_results(m);
  velt::bindings::register_fitting(m);
  velt::bindings::register_predictive(m);
  velt::bindings::register_job(m);
}
