#include <pybind11/stl.h>

#include "fitting/fit_backend.hpp"
#include "registration.hpp"

namespace py = pybind11;

namespace velt::bindings {

void register_fitting(py::module_& m) {
  m.def("fit_backend", &fitting::fit_backend,
        "Fit a stochastic block model to a weighted undirected graph.\n\n"
        "Runs num_chains Markov chains in parallel threads (the interpreter lock is\n"
        "released meanwhile). Each chain runs burn_sweeps warm-up sweeps, then stores\n"
        "samples_per_chain samples, each after sweeps sweeps and followed by\n"
        "thinning - 1 more. edges holds (u, v, weight) triples; a non-finite weight\n"
        "counts as 1. An empty initial_partition lets every chain choose its own.\n"
        "With show_progress, two progress bars are drawn on standard error.\n"
        "Raises ValueError on invalid input. Returns a FitResult.",
        py::arg("num_nodes"), py::arg("edges"), py::arg("model") = "velt",
        py::arg("degree_correction") = true, py::arg("sweeps") = 100,
        py::arg("burn_sweeps") = 100, py::arg("num_chains") = 2,
        py::arg("samples_per_chain") = 1, py::arg("thinning") = 1, py::arg("seed") = 0,
        py::arg("show_progress") = false, py::arg("initial_partition") = py::list(),
        py::arg("num_groups_fixed") = false, py::arg("store_posterior_predictive_data") = false,
        py::call_guard<py::gil_scoped_release>());
}

}  // namespace velt::bindings
