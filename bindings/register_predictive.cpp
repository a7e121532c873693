// Module function log_posterior_predictive_at_point; conversions only.
#include <pybind11/stl.h>

#include "registration.hpp"
#include "results/point_predictive.hpp"

namespace py = pybind11;

namespace velt::bindings {

// Binds the C++ function directly, so argument conversion and error translation are left to
// pybind11: std::invalid_argument arrives as ValueError, std::runtime_error as RuntimeError.
void register_predictive(py::module_& m) {
  // No argument has a default, f included, whereas FitResult.log_posterior_predictive accepts None
  // for it. Without a call guard the interpreter lock is held throughout.
  m.def("log_posterior_predictive_at_point", &results::log_posterior_predictive_at_point,
        py::arg("num_nodes"), py::arg("train_edges"), py::arg("test_edges"),
        py::arg("partition"), py::arg("density_in"), py::arg("density_out"),
        py::arg("concentration_in"), py::arg("concentration_out"),
        py::arg("degree_correction_concentration"), py::arg("f"),
        "Log predictive probability of held-out (u, v, w) edges at one fixed partition and "
        "parameter point, given the training edges and the scale factor f. Held-out weights count "
        "as their nearest integers; ValueError when the training weights' total, counted at "
        "both ends, reaches 2**31 - 1 (RuntimeError for the test weights).");
}

}  // namespace velt::bindings
