// The Python class MCMC: one native sampler per object. Every call keeps the
// interpreter lock; input errors surface as ValueError from std::invalid_argument.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vector>

#include "built_on_new.hpp"
#include "registration.hpp"
#include "sampler/mcmc.hpp"

namespace py = pybind11;

namespace velt::bindings {

using sampler::MCMC;

// Exposes one native MCMC sampler to Python as a class that is built once, advanced by sweeps and
// read through attributes. The constructor turns Python arguments into native values, and from
// then on the state lives in the C++ object. Sweeps and the bookkeeping check act on that object
// in place, while the attributes read its members at the moment of access, so a value fetched
// before a sweep does not follow it. Nothing can be assigned from Python.
void register_sampler(py::module_& m) {
  py::class_<MCMC> cls(m, "MCMC", built_on_new(),
                       "One Markov chain over partitions of a weighted undirected graph and the "
                       "five continuous parameters of its block model, scored by description "
                       "length in nats.");

  // The fourteen types follow the constructor's parameter order, and each py::arg is paired with a
  // type by position alone. Swapping two names of the same type, such as variation_in and
  // variation_out, would still compile and silently send values to the wrong parameter. The
  // partition arrives as a std::vector<int> converted from the Python sequence, so later edits to
  // the caller's list do not reach the sampler.
  cls.def(py::init<sampler::Adjacency, std::vector<int>, int, bool, bool, double, bool, double,
                   bool, double, bool, int, double, double>(),
          py::arg("neighbors"), py::arg("partition"), py::arg("num_groups"),
          py::arg("num_groups_fixed") = false, py::arg("assortative") = true,
          py::arg("variation_in") = 1.0, py::arg("variation_in_fixed") = false,
          py::arg("variation_out") = 1.0, py::arg("variation_out_fixed") = false,
          py::arg("degree_correction") = 1.0, py::arg("degree_correction_fixed") = false,
          py::arg("seed") = 0, py::arg("density_in") = -1.0, py::arg("density_out") = -1.0,
          "Builds a sampler from an adjacency list (one mapping neighbour -> weight per node, "
          "every edge in both directions, a self-loop once with twice its weight) and initial "
          "labels. Weights are rounded to the nearest integer. A negative density_in derives "
          "both densities from the data. Seeds the sampler's own random engine with seed, which "
          "no other sampler and no thread shares. Raises "
          "ValueError for input the sampler cannot represent.");

  // def_readonly binds a member pointer without a setter: assigning to the attribute raises
  // AttributeError, which keeps Python from putting the group count out of step with the
  // partition.
  cls.def_readonly("num_groups", &MCMC::num_groups, "Number of groups (largest label + 1).");
  cls.def_readonly("density_in", &MCMC::density_in, "Edge density inside groups.");
  cls.def_readonly("density_out", &MCMC::density_out, "Edge density between groups.");
  cls.def_readonly("variation_in", &MCMC::variation_in, "Variation of within-group rates.");
  cls.def_readonly("variation_out", &MCMC::variation_out, "Variation of between-group rates.");
  cls.def_readonly("degree_correction", &MCMC::degree_correction,
                   "Strength of the degree correction, in [0, 1].");
  cls.def_readonly("H_A_b", &MCMC::H_A_b, "Total description length (nats).");
  cls.def_readonly("H_b", &MCMC::H_b, "Description length of the partition.");
  cls.def_readonly("H_M", &MCMC::H_M, "Description length of the block edge counts.");
  cls.def_readonly("H_k", &MCMC::H_k, "Description length of the degrees.");
  cls.def_readonly("H_A_G_k_M_b", &MCMC::H_A_G_k_M_b,
                   "Description length of the adjacency given degrees, counts and partition.");
  cls.def_readonly("H_A_G_b", &MCMC::H_A_G_b,
                   "Description length of the adjacency given the partition.");
  // The lambda returns by value, so changing the resulting list leaves the sampler's labels alone.
  // Each access costs a pass over all nodes; a loop that indexes the labels should fetch the list
  // once.
  cls.def_property_readonly(
      "partition", [](const MCMC& self) { return self.partition; },
      "Group label of every node, as a new list at each access.");
  cls.def_readonly("time_H_k", &MCMC::time_H_k, "Seconds spent updating H_k in node moves.");
  cls.def_readonly("time_H_M", &MCMC::time_H_M, "Seconds spent updating H_M in node moves.");
  cls.def_readonly("time_H_A_G_k_M_b", &MCMC::time_H_A_G_k_M_b,
                   "Seconds spent updating H_A_G_k_M_b in node moves.");
  cls.def_readonly("time_single_site_proposals", &MCMC::time_single_site_proposals,
                   "Seconds spent in single-node proposals.");
  cls.def_readonly("time_merge_proposals", &MCMC::time_merge_proposals,
                   "Seconds spent in merge proposals (always 0).");
  cls.def_readonly("time_split_proposals", &MCMC::time_split_proposals,
                   "Seconds spent in split proposals (always 0).");
  cls.def_readonly("time_parameter_proposals", &MCMC::time_parameter_proposals,
                   "Seconds spent in parameter proposals.");

  // Because the interpreter lock stays held, other Python threads wait until the whole sweep
  // returns. The exit on an inconsistency is not an exception, so a try block around the call
  // cannot intercept it.
  cls.def("MCMC_sweep", &MCMC::MCMC_sweep, py::arg("beta") = 1.0,
          "Runs one sweep at inverse temperature beta: as many proposals as there are nodes "
          "(single-node moves and parameter moves), then the bookkeeping check, which ends "
          "the process with status 1 on an inconsistency.");

  // Passing False is more than a quiet query: it may change the stored terms, and the caller gets
  // no sign that they differed.
  cls.def("check_state_bookkeeping", &MCMC::check_state_bookkeeping,
          py::arg("throw_error") = true,
          "Recomputes every count and term from the partition and compares them with the "
          "stored ones. With throw_error (the default) a mismatch is printed and ends the "
          "process with status 1; without it the recomputation is stored silently.");
}

}  // namespace velt::bindings
