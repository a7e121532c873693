/*
 * Exposes partition fitting and scoring to Python as plain module functions over the fitting code.
 * Edge arguments arrive through the EdgeList caster of edge_arrays.hpp, as views of an EdgeArrays
 * or as converted tuples, and stay valid for the duration of the call. Functions that touch only
 * C++ values give up the interpreter lock through a call guard, while minimize, which calls back
 * into Python and builds a dict, releases and retakes it by hand. Errors travel as C++ exceptions
 * that pybind11 turns into Python ones.
 */
#include <pybind11/stl.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "edge_arrays.hpp"
#include "fitting/fit_backend.hpp"
#include "fitting/model_config.hpp"
#include "fitting/partition_score.hpp"
#include "fitting/point_estimate.hpp"
#include "registration.hpp"

namespace py = pybind11;

namespace velt::bindings {

void register_fitting(py::module_& m) {
  // The guard covers the C++ call alone: pybind11 converts the arguments before releasing the lock
  // and the returned result after taking it back.
  m.def("fit_backend", &fitting::fit_backend,
        "Fit a stochastic block model to a weighted undirected graph.\n\n"
        "Runs num_chains Markov chains in parallel threads (the interpreter lock is\n"
        "released meanwhile). Each chain runs burn_sweeps warm-up sweeps, then stores\n"
        "samples_per_chain samples, each after sweeps sweeps and followed by\n"
        "thinning - 1 more. edges holds (u, v, weight) triples or an EdgeArrays; a\n"
        "non-finite weight "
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

  // The resolved model is dropped; the call is made for the exception it throws on an unknown
  // name, and a known one returns None.
  m.def(
      "check_model",
      [](const std::string& model) { fitting::resolve_model(model, true); }, py::arg("model"),
      "Raises ValueError, naming the accepted models, when model (in any case) is none of "
      "them; lets a caller refuse a model name before it reads a graph.");

  // The lambda uses nothing but converted C++ values, which is what allows the call guard; a
  // Python object used inside it would need the lock.
  m.def(
      "description_length",
      [](int num_nodes, const graph::EdgeList& edges, const std::vector<int>& partition,
         const std::string& model, bool degree_correction, const std::string& weight_model) {
        // Scoring yields more than one value; just the total is handed back.
        return fitting::score_partition(num_nodes, edges, partition, model, degree_correction,
                                        weight_model)
            .description_length;
      },
      "Full description length H_A_b (nats) of a partition under a model.\n\n"
      "The model's free continuous parameters (the densities, and the variations\n"
      "and degree correction where the model leaves them free) take the values that\n"
      "minimise it. Labels may be any ints. weight_model \"counts\" reads weights as\n"
      "edge counts; a kernel's name reads them as covariates and adds their term.\n"
      "Raises ValueError on invalid input.",
      py::arg("num_nodes"), py::arg("edges"), py::arg("partition"), py::arg("model") = "velt",
      py::arg("degree_correction") = true, py::arg("weight_model") = "counts",
      py::call_guard<py::gil_scoped_release>());

  // No call guard here, because the lambda holds a Python callback and builds Python objects.
  // Everything after edges is keyword-only. A negative seed does not convert to std::uint64_t and
  // is refused as a TypeError.
  m.def(
      "minimize",
      [](int num_nodes, const graph::EdgeList& edges, const std::string& model,
         bool degree_correction, std::uint64_t seed, const std::vector<int>& initial_partition,
         const py::object& callback, const std::string& weight_model, int max_runs) {
        // Runs without the interpreter lock; takes it after each level to hear
        // Ctrl-C and to call back.
        const auto after_level = [&callback](const fitting::MinimiserLevel& level) {
          // The minimiser runs with the lock released, so it has to be held before any Python call
          // below, including the signal check.
          py::gil_scoped_acquire gil;
          // While C++ code runs, Python only notes a signal; this call runs the pending handlers.
          // A nonzero result means a handler raised, and error_already_set carries that exception
          // (KeyboardInterrupt for Ctrl-C) out through the minimiser.
          if (PyErr_CheckSignals() != 0) throw py::error_already_set();
          if (!callback.is_none()) {
            // The callback's return value is ignored. An exception it raises becomes
            // error_already_set and leaves the same way as Ctrl-C.
            callback(level.num_groups, level.description_length, level.search);
          }
        };
        // Declared outside the block because the result is read after the lock has been taken
        // back.
        fitting::PointEstimate estimate;
        {
          // Its destructor retakes the lock at the closing brace, also when an exception unwinds,
          // so the dict below and pybind11's error translation run with the lock held.
          py::gil_scoped_release release;
          // A max_runs of 0 or less stands for the default cap: 0 passes kMaxRuns, 3 passes 3.
          estimate = fitting::minimise_partition(num_nodes, edges, model, degree_correction, seed,
                                                 initial_partition, after_level, weight_model,
                                                 max_runs > 0 ? max_runs : fitting::kMaxRuns);
        }
        // A reference, not a copy; estimate lives until the lambda returns.
        const fitting::SampleState& s = estimate.state;
        py::dict out;
        out["partition"] = py::cast(s.partition);
        out["num_groups"] = s.num_groups;
        out["description_length"] = s.description_length;
        // Builds a dict from name and value pairs in the order written. The pairs last only for
        // the call, which is enough because each value is turned into a Python float at once.
        const auto named = [](std::initializer_list<std::pair<const char*, double>> values) {
          py::dict dict;
          for (const auto& [name, value] : values) dict[name] = value;
          return dict;
        };
        out["terms"] = named({{"H_b", s.H_b},
                              {"H_k", s.H_k},
                              {"H_M", s.H_M},
                              {"H_A_G_k_M_b", s.H_A_G_k_M_b},
                              {"H_A_G_b", s.H_A_G_b},
                              {"H_W", s.H_W}});
        out["parameters"] = named({{"density_in", s.density_in},
                                   {"density_out", s.density_out},
                                   {"variation_in", s.variation_in},
                                   {"variation_out", s.variation_out},
                                   {"degree_correction", s.degree_correction}});
        // The tuples have the same three members, in the same order, as the callback's arguments,
        // so a caller can treat both alike.
        py::list levels;
        for (const fitting::MinimiserLevel& level : estimate.levels) {
          levels.append(py::make_tuple(level.num_groups, level.description_length, level.search));
        }
        out["levels"] = levels;
        out["runs_allowed"] = estimate.runs_allowed;
        return out;
      },
      "Partition with the smallest full description length H_A_b that the multilevel\n"
      "minimiser finds, without sampling.\n\n"
      "Starts from one node per group (or initial_partition, any int labels) and merges\n"
      "groups level by level, each level refined by cold node moves and the model's\n"
      "free parameters fitted, then searches the number of groups around the best\n"
      "level. Draws from the engines of chain 0 of a fit with this seed under\n"
      "\"sequence\" seeding. callback(num_groups, description_length, search) runs\n"
      "after each level. Returns a dict: partition, num_groups, description_length,\n"
      "terms, parameters, levels (num_groups, description_length, search) in the\n"
      "order evaluated and runs_allowed (the runs the graph's size allows: with\n"
      "max_runs at least that, the call is the same as with the default).\n"
      "max_runs > 0 caps the minimiser's restarts. Raises ValueError on invalid input.",
      py::arg("num_nodes"), py::arg("edges"), py::kw_only(), py::arg("model") = "velt",
      py::arg("degree_correction") = true, py::arg("seed") = 0,
      py::arg("initial_partition") = std::vector<int>{}, py::arg("callback") = py::none(),
      py::arg("weight_model") = "counts", py::arg("max_runs") = 0);
}

}  // namespace velt::bindings
