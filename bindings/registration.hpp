// One registration function per area of the module, called in this order.
#pragma once

#include <pybind11/pybind11.h>

namespace velt::bindings {

void register_edges(pybind11::module_& m);    // class EdgeArrays
void register_sampler(pybind11::module_& m);  // class MCMC
void register_results(pybind11::module_& m);  // class FitResult
void register_fitting(pybind11::module_& m);     // fit_backend
void register_predictive(pybind11::module_& m);  // log_posterior_predictive_at_point
void register_job(pybind11::module_& m);         // class FitJob

}  // namespace velt::bindings
