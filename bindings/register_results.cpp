// Python class FitResult over the native result; conversions only.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>
#include <optional>
#include <variant>
#include <vector>

#include "registration.hpp"
#include "results/fit_result.hpp"
#include "results/summary.hpp"

namespace py = pybind11;

namespace velt::bindings {
namespace {

using results::FitResult;
using results::FitResultNative;

py::dict summary_dict(const FitResultNative& result) {
  const results::Summary s = results::summary(result);
  py::dict out;
  out["num_samples"] = py::int_(s.num_samples);
  out["mean_num_groups"] = py::float_(s.mean_num_groups);
  out["var_num_groups"] = py::float_(s.var_num_groups);
  out["mean_description_length"] = py::float_(s.mean_description_length);
  out["best_description_length"] = py::float_(s.best_description_length);
  return out;
}

py::object samples_frame(const FitResultNative& result) {
  py::dict columns;
  for (const results::Column& column : results::samples_table(result)) {
    py::list values;
    std::visit(
        [&](const auto& cells) {
          for (const auto& cell : cells) values.append(cell);
        },
        column.values);
    columns[py::str(column.name)] = values;
  }
  return py::module_::import("pandas").attr("DataFrame")(columns);
}

py::array_t<double> coincidence_array(const FitResultNative& result) {
  const std::vector<double> flat = result.coincidence_matrix();
  const py::ssize_t n = result.num_nodes > 0 ? result.num_nodes : 0;
  const auto item = static_cast<py::ssize_t>(sizeof(double));
  py::array_t<double> array({n, n}, {item * n, item});
  if (!flat.empty()) std::memcpy(array.mutable_data(), flat.data(), flat.size() * sizeof(double));
  return array;
}

}  // namespace

void register_results(py::module_& m) {
  py::class_<FitResultNative>(m, "FitResult",
                              "Samples of a finished fit and the queries over them; "
                              "returned by fit_backend, not constructed directly.")
      .def("mdl_value", &FitResult::mdl_value,
           "Smallest description length (nats) among the samples; NaN without samples.")
      .def("mdl_partition", &FitResult::mdl_partition,
           "Partition of the earliest sample with the smallest description length.")
      .def("summary", &summary_dict,
           "Dict of num_samples, mean_num_groups, var_num_groups, mean_description_length "
           "and best_description_length.")
      .def("samples_df", &samples_frame,
           "pandas DataFrame with one row per sample: ids, description length, group count, "
           "parameters, terms and one node_<v>_group column per node.")
      .def("consensus_partition", &FitResult::consensus_partition,
           "The stored partition with the smallest posterior expected Binder loss.")
      .def("coincidence_matrix", &coincidence_array,
           "float64 array (num_nodes, num_nodes): fraction of samples in which two nodes "
           "share a group.")
      .def("log_posterior_predictive", &FitResult::log_posterior_predictive,
           py::arg("test_edges"), py::arg("f") = py::none(),
           "Log posterior predictive probability of held-out (u, v, w) edges, averaged over "
           "the samples; f scales the test graph to the training graph (default: their "
           "weight ratio, which needs store_posterior_predictive_data=True). Each held-out weight "
           "counts as its nearest integer; RuntimeError when their total, counted at both "
           "ends, reaches 2**31 - 1.");
}

}  // namespace velt::bindings
