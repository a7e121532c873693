// Python class FitJob over the native background fit; conversions only.
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "edge_arrays.hpp"
#include "fitting/fit_job.hpp"
#include "built_on_new.hpp"
#include "registration.hpp"

namespace py = pybind11;

namespace velt::bindings {
namespace {

using fitting::FitJob;

// Factory behind FitJob's constructor. Its parameters match the py::arg list in register_job by
// position, not by name, so a parameter added or moved here must be added or moved there too; two
// swapped ints would still compile.
std::unique_ptr<FitJob> make_job(int num_nodes, const graph::EdgeList& edges,
                                 std::string model, bool degree_correction, int sweeps,
                                 int burn_sweeps, int samples_per_chain, int thinning,
                                 std::vector<int> chains, std::uint64_t seed, std::string seeding,
                                 std::vector<int> initial_partition, bool num_groups_fixed,
                                 bool store_posterior_predictive_data, std::string method,
                                 double max_time, bool adaptive_burn, std::string weight_model) {
  // Filling the options by field name keeps the long argument list from being passed on by
  // position again. Strings and vectors are moved, since the by-value parameters are not used
  // afterwards.
  fitting::JobOptions options;
  options.model = std::move(model);
  options.degree_correction = degree_correction;
  options.sweeps = sweeps;
  options.burn_sweeps = burn_sweeps;
  options.samples_per_chain = samples_per_chain;
  options.thinning = thinning;
  options.chains = std::move(chains);
  options.seed = seed;
  options.seeding = std::move(seeding);
  options.initial_partition = std::move(initial_partition);
  options.num_groups_fixed = num_groups_fixed;
  options.store_posterior_predictive_data = store_posterior_predictive_data;
  options.method = std::move(method);
  options.max_time = max_time;
  options.adaptive_burn = adaptive_burn;
  options.weight_model = std::move(weight_model);
  // Building the graph of a large fit takes a while; other Python threads may run.
  py::gil_scoped_release release;
  // The job is built before the release object is destroyed, so the lock is back by the time
  // pybind11 takes ownership of the pointer. If the constructor throws, unwinding retakes the lock
  // as well, and the exception is translated with it held.
  return std::make_unique<FitJob>(num_nodes, edges, options);
}

// Makes a fresh dict per call, so a caller may keep or change it without touching the job. The
// lock stays held throughout because each assignment creates Python objects.
py::dict progress_dict(const FitJob& job) {
  // One call to progress() supplies all the entries; asking again per entry could mix counts from
  // different moments while the chains are running.
  const fitting::JobProgress p = job.progress();
  py::dict out;
  out["warmup_done"] = p.warmup_done;
  out["warmup_total"] = p.warmup_total;
  out["samples_done"] = p.samples_done;
  out["samples_total"] = p.samples_total;
  // The per-chain counts are converted as a container through pybind11/stl.h, unlike the single
  // numbers around them.
  out["sweeps_done"] = py::cast(p.sweeps_done);
  out["sweeps_total"] = p.sweeps_total;
  out["finished"] = p.finished;
  return out;
}

}  // namespace

// Binds the job's life cycle: the constructor takes and checks the arguments, start() launches the
// chains, progress() and wait() observe them, cancel() asks them to stop and result() collects the
// samples. Start must come first and may be called once.
void register_job(py::module_& m) {
  // built_on_new runs make_job already in __new__, so no FitJob exists in Python without its C++
  // value. wait and result can block, hence their call guards: with the lock held, other Python
  // threads would stand still meanwhile. The result is converted to a Python object after its
  // guard has ended. The default chains {0, 1} correspond to fit_backend's default of two chains.
  py::class_<FitJob>(m, "FitJob", built_on_new(),
                     "A fit whose chains run in background threads.\n\n"
                     "Takes the arguments of fit_backend except num_chains and show_progress, "
                     "keyword-only after edges, plus: chains, the chain indices run here (on a pool "
                     "of at most as many threads as the machine has cores, chain_id = index); seed, 0 <= seed < 2**64; seeding, "
                     "\"offset\" (chain j seeded with (seed + j) mod 2**32, as fit_backend) or "
                     "\"sequence\" (every engine of chain j seeded from the whole seed and j, so "
                     "that different seeds never share a chain); method, \"single-node\"; "
                     "max_time, seconds after start() at which every chain stops at the end of "
                     "its sweep with the samples it has (0: no limit); adaptive_burn, "
                     "burn_sweeps becomes the longest warm-up, ended when the description "
                     "length stops decreasing. "
                     "Raises ValueError on invalid input, before any thread starts.")
      .def(py::init(&make_job), py::arg("num_nodes"), py::arg("edges"), py::kw_only(),
           py::arg("model") = "velt", py::arg("degree_correction") = true,
           py::arg("sweeps") = 100, py::arg("burn_sweeps") = 100,
           py::arg("samples_per_chain") = 1, py::arg("thinning") = 1,
           py::arg("chains") = std::vector<int>{0, 1}, py::arg("seed") = 0,
           py::arg("seeding") = "offset", py::arg("initial_partition") = py::list(),
           py::arg("num_groups_fixed") = false,
           py::arg("store_posterior_predictive_data") = false,
           py::arg("method") = "single-node", py::arg("max_time") = 0.0,
           py::arg("adaptive_burn") = false, py::arg("weight_model") = "counts")
      .def("start", &FitJob::start,
           "Launch the pool of chain threads and return at once; RuntimeError when called "
           "twice or when no thread can be started. A chain that runs out of memory makes "
           "result() raise MemoryError.")
      .def("progress", &progress_dict,
           "Dict of warmup_done, warmup_total, samples_done, samples_total (over all chains), "
           "sweeps_done (one count per chain, in chain-list order), sweeps_total (per chain) "
           "and finished.")
      .def("wait", &FitJob::wait, py::arg("timeout"),
           "Wait up to timeout seconds (interpreter lock released); True when every chain has "
           "ended. timeout <= 0 only looks; inf waits for the end.",
           py::call_guard<py::gil_scoped_release>())
      .def("cancel", &FitJob::cancel,
           "Ask every chain to stop at the end of its current sweep; returns at once.")
      .def("result", &FitJob::result,
           "The FitResult, samples in chain-list order, once every chain has ended (blocks "
           "until then, interpreter lock released). Re-raises the first failing chain's "
           "exception; a cancelled fit raises RuntimeError('fit cancelled').",
           py::call_guard<py::gil_scoped_release>());
}

}  // namespace velt::bindings
