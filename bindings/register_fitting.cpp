#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "fitting/fit_backend.hpp"
#include "fitting/partition_score.hpp"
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
        "method chooses how chains move: \"single-node\" (the default) accepts node\n"
        "moves on H_A_G_b; \"merge-split\" samples exp(-H_A_b) with node, merge and\n"
        "split moves that carry their Hastings ratio, starts from one group unless\n"
        "initial_partition is given, and ends each chain with an annealing phase\n"
        "whose end state competes for mdl_value and mdl_partition only.\n"
        "Raises ValueError on invalid input. Returns a FitResult.",
        py::arg("num_nodes"), py::arg("edges"), py::arg("model") = "velt",
        py::arg("degree_correction") = true, py::arg("sweeps") = 100,
        py::arg("burn_sweeps") = 100, py::arg("num_chains") = 2,
        py::arg("samples_per_chain") = 1, py::arg("thinning") = 1, py::arg("seed") = 0,
        py::arg("show_progress") = false, py::arg("initial_partition") = py::list(),
        py::arg("num_groups_fixed") = false, py::arg("store_posterior_predictive_data") = false,
        py::arg("method") = "single-node", py::call_guard<py::gil_scoped_release>());

  m.def(
      "description_length",
      [](int num_nodes, const std::vector<fitting::Edge>& edges, const std::vector<int>& partition,
         const std::string& model, bool degree_correction) {
        return fitting::score_partition(num_nodes, edges, partition, model, degree_correction)
            .description_length;
      },
      "Full description length H_A_b (nats) of a partition under a model.\n\n"
      "The model's free continuous parameters (the densities, and the variations\n"
      "and degree correction where the model leaves them free) take the values that\n"
      "minimise it. Labels may be any ints. Raises ValueError on invalid input.",
      py::arg("num_nodes"), py::arg("edges"), py::arg("partition"), py::arg("model") = "velt",
      py::arg("degree_correction") = true, py::call_guard<py::gil_scoped_release>());
}

}  // namespace velt::bindings
