// Python class FitResult over the native result; conversions only.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "edge_arrays.hpp"
#include "registration.hpp"
#include "results/coincidence.hpp"
#include "results/consensus.hpp"
#include "results/fit_result.hpp"
#include "results/result_state.hpp"
#include "results/sample_fields.hpp"
#include "results/summary.hpp"

namespace py = pybind11;

namespace velt::bindings {
namespace {

using results::FitResult;
using results::FitResultNative;
using results::SampleState;

// The statistics come from one results::summary call; this function only names and converts them,
// so a new entry has to be computed there first.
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

// Builds the frame from one Python list per column. This makes a Python object per cell, which
// samples_arrays avoids by writing into NumPy buffers.
py::object samples_frame(const FitResultNative& result) {
  py::dict columns;
  for (const results::Column& column : results::samples_table(result)) {
    py::list values;
    // A column's cells are a variant over container types; the generic lambda is compiled for each
    // alternative, and append converts the cell to the matching Python type.
    std::visit(
        [&](const auto& cells) {
          for (const auto& cell : cells) values.append(cell);
        },
        column.values);
    // Dicts keep insertion order, so the frame's columns follow the order of samples_table.
    columns[py::str(column.name)] = values;
  }
  // pandas is imported at the call, so the module itself loads without it and a missing pandas
  // raises ImportError only here.
  return py::module_::import("pandas").attr("DataFrame")(columns);
}

// Copies a vector into a new array of the given shape. The product of the shape must equal
// values.size(), which is not checked: 6 values fit {6} or {3, 2}, but {2, 2} would be overrun.
template <typename T>
py::array_t<T> to_array(const std::vector<T>& values, std::vector<py::ssize_t> shape) {
  py::array_t<T> array(shape);
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!values.empty()) std::memcpy(array.mutable_data(), values.data(), values.size() * sizeof(T));
  return array;
}

// The table's columns as arrays: the scalars by name and "partition", one row
// of group labels per sample (int64, as the specified table's Python ints become).
py::dict samples_arrays(const FitResultNative& result) {
  const auto rows = static_cast<py::ssize_t>(result.samples.size());
  // A negative node count is treated as 0, since an array dimension cannot be negative.
  const auto n = static_cast<py::ssize_t>(std::max(result.num_nodes, 0));
  // The array is allocated uninitialised in row-major order; the loop below has to fill all rows *
  // n cells.
  py::array_t<std::int64_t> partition({rows, n});
  py::array_t<std::int64_t> sample_id(rows), chain_id(rows), num_groups(rows);
  std::int64_t* cells = partition.mutable_data();
  for (py::ssize_t r = 0; r < rows; ++r) {
    const SampleState& s = result.samples[static_cast<std::size_t>(r)];
    // Checked before the copy: a longer partition would run into the next row, or past the buffer
    // on the last one, and a shorter one would leave cells unset.
    if (static_cast<py::ssize_t>(s.partition.size()) != n) {
      throw py::value_error("a sample's partition does not have num_nodes entries");
    }
    // Row r starts at cell r * n: with n = 4, sample 2 fills cells 8 to 11. std::copy widens each
    // label to 64 bits, which a memcpy could not do.
    std::copy(s.partition.begin(), s.partition.end(), cells + r * n);
    // The id is the sample's position in the result, not a stored value, so it is numbered afresh
    // in a combined result.
    sample_id.mutable_data()[r] = r;
    chain_id.mutable_data()[r] = s.chain_id;
    num_groups.mutable_data()[r] = s.num_groups;
  }
  py::dict out;
  out["sample_id"] = sample_id;
  out["chain_id"] = chain_id;
  // Takes a pointer to a double member of SampleState, so that one loop serves all the real
  // columns; each call allocates a new array and stores it under name.
  auto real = [&](const char* name, double SampleState::*field) {
    py::array_t<double> values(rows);
    for (py::ssize_t r = 0; r < rows; ++r) {
      values.mutable_data()[r] = result.samples[static_cast<std::size_t>(r)].*field;
    }
    out[name] = values;
  };
  // The order of these statements is the order of the dict's keys, which is why num_groups, filled
  // earlier, is stored only after description_length.
  real("description_length", &SampleState::description_length);
  out["num_groups"] = num_groups;
  real("density_in", &SampleState::density_in);
  real("density_out", &SampleState::density_out);
  real("variation_in", &SampleState::variation_in);
  real("variation_out", &SampleState::variation_out);
  real("degree_correction", &SampleState::degree_correction);
  real("H_b", &SampleState::H_b);
  real("H_M", &SampleState::H_M);
  real("H_k", &SampleState::H_k);
  real("H_A_G_k_M_b", &SampleState::H_A_G_k_M_b);
  real("H_A_G_b", &SampleState::H_A_G_b);
  out["partition"] = partition;
  return out;
}

// Returns the three arrays of compressed sparse rows. The entries of row i lie at positions
// indptr[i] to indptr[i + 1] - 1: with indptr [0, 2, 3], row 0 holds entries 0 and 1 and row 1
// holds entry 2.
py::tuple coincidence_sparse_arrays(const FitResultNative& result) {
  results::SparseCoincidence rows;
  {
    // The computation uses C++ data only. The lock is back at the closing brace, before the arrays
    // are allocated.
    py::gil_scoped_release release;
    rows = results::coincidence_rows(result);
  }
  const auto entries = static_cast<py::ssize_t>(rows.indices.size());
  // indices and values share one length, since entry k of one belongs to entry k of the other;
  // indptr is sized by itself. The element types come from the vectors, so changing those changes
  // the dtypes Python sees.
  return py::make_tuple(to_array(rows.indptr, {static_cast<py::ssize_t>(rows.indptr.size())}),
                        to_array(rows.indices, {entries}), to_array(rows.values, {entries}));
}

// Turns the method name into a counting pass and returns a copy of the chosen sample's partition.
// The name is checked first, so an unknown one is refused even for a result without samples.
std::vector<int> consensus_by(const FitResultNative& result, const std::string& method) {
  results::ConsensusPass pass = results::ConsensusPass::cheaper;
  if (method == "shared-pairs") {
    pass = results::ConsensusPass::shared_pairs;
  } else if (method == "contingency") {
    pass = results::ConsensusPass::contingency;
  } else if (method != "cheaper") {
    throw py::value_error("method must be 'cheaper', 'shared-pairs' or 'contingency', not '" +
                          method + "'");
  }
  py::gil_scoped_release release;
  // Without samples there is no index to look up, so the answer is an empty list.
  if (result.samples.empty()) return {};
  const auto n = static_cast<std::size_t>(std::max(result.num_nodes, 0));
  return result.samples[results::consensus_index(result.samples, n, pass)].partition;
}

// Wraps n * n values, stored row by row, as a square array. As in to_array, the size of flat has
// to match the shape, because the copy takes its length from flat.
py::array_t<double> square_array(const std::vector<double>& flat, py::ssize_t n) {
  const auto item = static_cast<py::ssize_t>(sizeof(double));
  // The strides spell out row-major order in bytes: for n = 3, the next row is 24 bytes on and the
  // next column 8. For n = 0 the array is empty and nothing is copied.
  py::array_t<double> array({n, n}, {item * n, item});
  if (!flat.empty()) std::memcpy(array.mutable_data(), flat.data(), flat.size() * sizeof(double));
  return array;
}

// Runs with the interpreter lock held, unlike coincidence_block_array, and holds the matrix twice
// for a moment: once in flat and once in the array.
py::array_t<double> coincidence_array(const FitResultNative& result) {
  const std::vector<double> flat = result.coincidence_matrix();
  return square_array(flat, result.num_nodes > 0 ? result.num_nodes : 0);
}

// groups is already a C++ vector when this runs, so the lock can be released for the computation.
// An exception thrown inside the block retakes the lock while unwinding, before pybind11
// translates it.
py::array_t<double> coincidence_block_array(const FitResultNative& result,
                                            const std::vector<int>& groups, int num_groups) {
  std::vector<double> flat;
  {
    py::gil_scoped_release release;
    flat = results::coincidence_between_groups(result, groups, num_groups);
  }
  return square_array(flat, num_groups);
}

// The side of the result is the number of indices given, not the number of nodes: 3 indices give a
// 3 by 3 array whatever the size of the graph.
py::array_t<double> coincidence_subarray(const FitResultNative& result,
                                         const std::vector<int>& nodes) {
  const std::vector<double> flat = result.coincidence_submatrix(nodes);
  return square_array(flat, static_cast<py::ssize_t>(nodes.size()));
}

// Version of the pickled layout; a later layout keeps reading the earlier ones.
// Format 2 adds "origin"; a format 1 state restores with no origin.
constexpr int kStateFormat = 2;

// A column of the state as an array of numbers of the kinds listed; the cast
// that follows is then exact for integers and real for reals.
py::array numeric_array(const py::handle& value, const char* kinds) {
  // ensure returns an empty handle and clears the Python error when the value cannot become an
  // array, so the test below has to look at the handle before asking for its dtype.
  const py::array array = py::array::ensure(value);
  // kinds lists NumPy kind letters: 'i' signed, 'u' unsigned, 'f' floating. Booleans ('b') and
  // objects ('O') match none of them. An empty Python list becomes a float64 array and so fails as
  // an integer column, while an empty integer array passes.
  if (!array || std::strchr(kinds, array.dtype().kind()) == nullptr) {
    // The wording follows the list: one that admits 'f' asks for real numbers, the other for
    // integers.
    throw py::value_error(std::string("FitResult state holds a column that is not an array of ") +
                          (std::strchr(kinds, 'f') ? "real numbers" : "integers"));
  }
  return array;
}

// Accepts integer columns too and converts them to double. An array of more than one dimension is
// flattened row by row.
std::vector<double> real_column(const py::handle& value) {
  // forcecast would also convert strings or complex numbers where it can; numeric_array has ruled
  // those out before the cast is made.
  const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(
      numeric_array(value, "fiu"));
  // c_style guarantees contiguous storage, so the pointer range covers all the elements; the
  // vector is a copy that does not depend on the Python array.
  return std::vector<double>(array.data(), array.data() + array.size());
}

// Read as 64-bit integers and range-checked, so that 2**32 + 5 is refused
// rather than cut to 5.
std::vector<int> int_column(const py::handle& value) {
  const py::array array = numeric_array(value, "iu");
  // Unsigned 64-bit values are tested before the cast to signed, where large ones would wrap:
  // 2**64 - 5 would turn into -5 and pass the range check below. Narrower unsigned types fit into
  // std::int64_t and need no such step.
  if (array.dtype().kind() == 'u' && array.itemsize() == 8) {
    const auto wide = py::array_t<std::uint64_t, py::array::c_style>::ensure(array);
    for (py::ssize_t k = 0; k < wide.size(); ++k) {
      if (wide.data()[k] > static_cast<std::uint64_t>(INT_MAX)) {
        throw py::value_error("FitResult state holds an integer beyond 32 bits");
      }
    }
  }
  // The cast keeps every value: the input is an integer column, and the unsigned 64-bit ones have
  // just been limited to INT_MAX.
  const auto wide =
      py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(array);
  std::vector<int> values(static_cast<std::size_t>(wide.size()));
  for (py::ssize_t k = 0; k < wide.size(); ++k) {
    const std::int64_t v = wide.data()[k];
    // Both ends are tested, since negative values are legal; INT_MIN and INT_MAX themselves are
    // accepted.
    if (v < INT_MIN || v > INT_MAX) {
      throw py::value_error("FitResult state holds an integer beyond 32 bits");
    }
    values[static_cast<std::size_t>(k)] = static_cast<int>(v);
  }
  return values;
}

// One array per field of the sample table (results/sample_fields.hpp), under the
// field's name.
void write_columns(const results::SampleColumns& columns, py::ssize_t n, py::dict& out) {
  // block_counts has one entry per sample, stored or not, so its length gives the row count for
  // the other columns. read_columns relies on the same fact.
  const auto rows = static_cast<py::ssize_t>(columns.block_counts.size());
  for (std::size_t f = 0; f < results::kSampleFields.size(); ++f) {
    const results::SampleField& field = results::kSampleFields[f];
    // columns.fields runs parallel to kSampleFields: position f in one describes position f in the
    // other.
    const results::FieldColumn& column = columns.fields[f];
    // A field is either integer or real, and field.integer tells which of the column's two vectors
    // holds its values. Choosing the wrong one would describe a shape that the vector does not
    // fill.
    if (field.integer != nullptr) {
      out[field.name] = to_array(column.integers, {rows});
    } else {
      out[field.name] = to_array(column.reals, {rows});
    }
  }
  // The labels of all samples lie in one flat vector, sample after sample, and are given the shape
  // (rows, n) here.
  out["partition"] = to_array(columns.partitions, {rows, n});
  py::list block_counts;
  for (const results::PlainBlockCounts& counts : columns.block_counts) {
    // A sample without stored counts is written as None instead of being left out, so that entry k
    // still belongs to sample k.
    if (!counts.stored) {
      block_counts.append(py::none());
      continue;
    }
    py::list entries;
    for (const auto& [r, s, count] : counts.edge_counts) {
      entries.append(py::make_tuple(r, s, count));
    }
    // One entry is a pair: the node counts, then a list of (r, s, count) triples. read_columns
    // unpacks it by these positions.
    block_counts.append(py::make_tuple(py::cast(counts.node_counts), entries));
  }
  out["block_counts"] = block_counts;
}

// The inverse of write_columns, used for the samples and for the MDL candidates alike. A missing
// key raises KeyError, except for fields marked added_later; numeric columns pass through the
// checks of int_column and real_column.
results::SampleColumns read_columns(const py::dict& in) {
  results::SampleColumns columns;
  const auto rows = static_cast<std::size_t>(py::len(in["block_counts"]));
  for (const results::SampleField& field : results::kSampleFields) {
    results::FieldColumn column;
    // A state written before this field existed gets zeros, one per sample, so the column has the
    // same length as the others. The fill goes to the real values, so a field marked added_later
    // is expected to be a real one.
    if (field.added_later && !in.contains(field.name)) {
      column.reals.assign(rows, 0.0);
    } else if (field.integer != nullptr) {
      column.integers = int_column(in[field.name]);
    } else {
      column.reals = real_column(in[field.name]);
    }
    // Pushed in the order of kSampleFields, since columns are matched to fields by position.
    columns.fields.push_back(std::move(column));
  }
  // int_column flattens the (rows, n) array row by row, which restores the layout write_columns
  // started from.
  columns.partitions = int_column(in["partition"]);
  for (const py::handle entry : in["block_counts"].cast<py::list>()) {
    results::PlainBlockCounts counts;
    if (!entry.is_none()) {
      const auto pair = entry.cast<py::tuple>();
      counts.stored = true;
      counts.node_counts = pair[0].cast<std::vector<int>>();
      for (const py::handle triple : pair[1].cast<py::list>()) {
        // The cast demands exactly three integers and throws for anything else, so a malformed
        // triple stops the read.
        const auto t = triple.cast<std::tuple<int, int, int>>();
        counts.edge_counts.push_back({std::get<0>(t), std::get<1>(t), std::get<2>(t)});
      }
    }
    // Pushed for None entries as well, which keeps the list aligned with the samples.
    columns.block_counts.push_back(std::move(counts));
  }
  return columns;
}

// Serves both the origin property and the pickled state, so the two show the same entries.
py::dict origin_dict(const results::FitOrigin& origin) {
  py::dict out;
  for (const auto& [what, description] : origin) out[py::str(what)] = description;
  return out;
}

// The samples' columns sit at the top level of the state; the MDL candidates of
// an annealed fit, when there are any, in a dict of the same columns.
py::dict state_dict(const FitResultNative& result) {
  const results::ResultState state = results::to_state(result);
  py::dict out;
  out["format"] = kStateFormat;
  out["num_nodes"] = state.num_nodes;
  const auto n = static_cast<py::ssize_t>(std::max(state.num_nodes, 0));
  const auto degrees = static_cast<py::ssize_t>(state.training_degrees.size());
  out["training_degrees"] = to_array(state.training_degrees, {degrees});
  write_columns(state.samples, n, out);
  // Written only when there are candidates; from_state_dict takes a missing key to mean none.
  if (!state.mdl_candidates.block_counts.empty()) {
    py::dict candidates;
    write_columns(state.mdl_candidates, n, candidates);
    out["mdl_candidates"] = candidates;
  }
  out["origin"] = origin_dict(state.origin);
  return out;
}

// Reads a state_dict back into a result. Each step may throw, and nothing outside this function
// has changed by then, which set_state depends on.
FitResultNative from_state_dict(const py::dict& in) {
  // A state without a format entry counts as 0, which the next test refuses.
  const int format = in.contains("format") ? in["format"].cast<int>() : 0;
  if (format != 1 && format != kStateFormat) {
    throw py::value_error("unsupported FitResult state format");
  }
  results::ResultState state;
  state.num_nodes = in["num_nodes"].cast<int>();
  state.training_degrees = real_column(in["training_degrees"]);
  // Format 1 has no origin key, so looking it up there would raise KeyError; from format 2 on it
  // is required.
  if (format >= 2) {
    for (const auto& [what, description] : in["origin"].cast<py::dict>()) {
      state.origin.emplace_back(what.cast<std::string>(), description.cast<std::string>());
    }
  }
  state.samples = read_columns(in);
  if (in.contains("mdl_candidates")) {
    state.mdl_candidates = read_columns(in["mdl_candidates"].cast<py::dict>());
  } else {
    // Without candidates the table still gets one empty column per field, so code that walks the
    // fields by position finds as many as in the samples.
    state.mdl_candidates.fields.assign(results::kSampleFields.size(), {});
  }
  return results::from_state(state);
}

// FitResult.__new__ (what pickle calls before __setstate__) builds an empty result at
// once: otherwise the object holds no C++ value until __setstate__ succeeds, and a
// method called on it in between (or after a refused state) reads unbuilt memory.
extern "C" PyObject* new_fit_result(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // pybind11 allocates the Python object here, but its value pointer is still null.
  PyObject* self = py::detail::pybind11_object_new(type, args, kwargs);
  if (self == nullptr) return nullptr;
  auto* instance = reinterpret_cast<py::detail::instance*>(self);
  py::detail::type_info* info = py::detail::get_type_info(typeid(FitResultNative));
  // Looking the slot up by type info also works when type is a Python subclass of FitResult.
  py::detail::value_and_holder v_h = instance->get_value_and_holder(info);
  // This function is called from the interpreter's C code, which a C++ exception must not cross,
  // so running out of memory is turned into a MemoryError.
  try {
    // The empty result has zero nodes and no samples. If new throws, the pointer has not been
    // assigned and stays null.
    v_h.value_ptr() = new FitResultNative(0, {});
  } catch (const std::bad_alloc&) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  // Registers the object with pybind11 and creates the holder that owns the value and deletes it
  // with the Python object. The null argument says that no holder exists yet. It has to follow the
  // assignment above, since the holder is built from that pointer.
  info->init_instance(instance, nullptr);
  return self;
}

// The state replaces the result only once it is read in full, so a refused state
// leaves the result as it was.
void set_state(FitResultNative& self, const py::dict& state) { self = from_state_dict(state); }

// Joins results without copying them first: the pointers refer to objects that the caller's list
// keeps alive for the call.
FitResultNative combine(const std::vector<const FitResultNative*>& parts) {
  for (const FitResultNative* part : parts) {
    // pybind11 converts None in the list to a null pointer, which has to be refused before
    // anything reads through it.
    if (part == nullptr) throw py::type_error("combine_results takes FitResult objects");
  }
  // The range constructor converts each derived pointer to its FitResult base, because a vector of
  // one pointer type does not convert to a vector of the other.
  const std::vector<const FitResult*> bases(parts.begin(), parts.end());
  return results::combine_results(bases);
}

}  // namespace

void register_results(py::module_& m) {
  // custom_type_setup runs while the Python type is being created, so new_fit_result is in place
  // before any object can exist. No constructor is bound: objects come from functions that return
  // a result, or from __new__ followed by __setstate__ when unpickling.
  py::class_<FitResultNative> cls(m, "FitResult", py::custom_type_setup([](PyHeapTypeObject* heap) {
                                heap->ht_type.tp_new = new_fit_result;
                              }),
                              "Samples of a finished fit and the queries over them; "
                              "returned by fit_backend, FitJob.result and combine_results, not "
                              "constructed directly. Pickles as plain columns of numbers.");
  // Functions of the core are bound directly where their values convert by themselves; the static
  // functions above stand in where a dict, a frame or an array has to be built.
  // log_posterior_predictive and its weighted form have no call guard, so they hold the
  // interpreter lock while they run.
  cls.def("mdl_value", &FitResult::mdl_value,
           "Smallest description length (nats) among the samples; NaN without samples.")
      .def("mdl_partition", &FitResult::mdl_partition,
           "Partition of the earliest sample with the smallest description length.")
      .def("summary", &summary_dict,
           "Dict of num_samples, mean_num_groups, var_num_groups, mean_description_length "
           "and best_description_length.")
      .def("samples_df", &samples_frame,
           "pandas DataFrame with one row per sample: ids, description length, group count, "
           "parameters, terms and one node_<v>_group column per node.")
      .def("samples_columns", &samples_arrays,
           "Dict of NumPy arrays: the 14 scalar columns of samples_df by name, then "
           "\"partition\", an int64 array (num_samples, num_nodes) of group labels.")
      .def("consensus_partition", &consensus_by, py::arg("method") = "cheaper",
           "The stored partition with the smallest posterior expected Binder loss "
           "(the earliest of equal losses), found without a num_nodes^2 matrix. method "
           "\"shared-pairs\" or \"contingency\" forces one way of counting the pairs "
           "samples share (both choose the same sample); \"cheaper\" takes the one of "
           "smaller estimated cost.")
      .def("coincidence_sparse", &coincidence_sparse_arrays,
           "(indptr int64, indices int32, values float64): the non-zero entries of "
           "coincidence_matrix() as compressed sparse rows, columns ascending, values "
           "equal to the dense matrix's.")
      .def("coincidence_between_groups", &coincidence_block_array, py::arg("groups"),
           py::arg("num_groups"),
           "float64 array (num_groups, num_groups): the mean of coincidence_matrix() over "
           "the rows of one group and the columns of another, for groups numbered "
           "0 ... num_groups - 1 given one per node. ValueError for a wrong length, a "
           "number out of range or an empty group.")
      .def("coincidence_matrix", &coincidence_array,
           "float64 array (num_nodes, num_nodes): fraction of samples in which two nodes "
           "share a group.")
      .def("coincidence_submatrix", &coincidence_subarray, py::arg("nodes"),
           "float64 array (k, k): the rows and columns of coincidence_matrix() for the k "
           "given node indices, in their order, computed without the full matrix (time "
           "samples x k^2). ValueError for an index outside [0, num_nodes).")
      .def("log_posterior_predictive", &FitResult::log_posterior_predictive,
           py::arg("test_edges"), py::arg("f") = py::none(),
           "Log posterior predictive probability of held-out (u, v, w) edges, averaged over "
           "the samples; f scales the test graph to the training graph (default: their "
           "weight ratio, which needs store_posterior_predictive_data=True). Each held-out weight "
           "counts as its nearest integer; RuntimeError when their total, counted at both "
           "ends, reaches 2**31 - 1.")
      .def("log_posterior_predictive_weighted", &FitResult::log_posterior_predictive_weighted,
           py::arg("test_edges"), py::arg("f"), py::arg("training_edges"),
           py::arg("weight_model"),
           "log_posterior_predictive for a fit whose weights were covariates under the kernel "
           "weight_model: each held-out edge counts once in the topology, and its weight adds "
           "its log-probability (or log-density) under its pair's kernel given the training "
           "edges' weights.")
      .def_readonly("num_nodes", &FitResult::num_nodes, "Number of nodes of the fitted graph.")
      .def_property_readonly(
          "num_samples", [](const FitResultNative& r) { return r.samples.size(); },
          "Number of stored samples, over all chains.")
      .def(
          "chain_ids", [](const FitResultNative& r) { return results::chain_ids(r); },
          "chain_id of every sample, in sample order.")
      .def(
          "trace",
          [](const FitResultNative& r, const std::string& name) {
            // The name is looked up in the core, so the binding needs no list of its own.
            return results::trace(r, name);
          },
          py::arg("name"),
          "One value per sample, in sample order, of chain_id, num_groups, description_length, "
          "a parameter, a term or a concentration, by name.")
      .def_property_readonly(
          "origin", [](const FitResultNative& r) { return origin_dict(r.origin); },
          "Dict naming the fit that made this result: graph (node count, degree sum and a "
          "hash of the adjacency), model, method, schedule, start and predictive; empty when "
          "unknown. combine_results joins only results whose origins agree.")
      .def("__getstate__", &state_dict);
  // A plain method rather than a pickle constructor: the object exists (empty) before
  // its state arrives. Bound under another name, since pybind11 takes any function
  // named __setstate__ for a constructor and skips it on an object already built.
  cls.attr("__setstate__") = py::cpp_function(&set_state, py::name("set_state"),
                                              py::is_method(cls), py::arg("state"),
                                              "Replace this result by a pickled state.");

  // The sample table's columns before the per-node ones, for the package's
  // presentation of it.
  py::list table_columns;
  // sample_id is a row's position and not among the table fields, so it is put in by hand, ahead
  // of them.
  table_columns.append("sample_id");
  for (const results::SampleField& field : results::table_fields()) table_columns.append(field.name);
  // Stored as a tuple, so that no importer can change the list for the others.
  m.attr("SAMPLE_TABLE_COLUMNS") = py::tuple(table_columns);

  // The list order decides the sample order, and with it which of two equally good samples counts
  // as the earliest in mdl_partition and consensus_partition.
  m.def("combine_results", &combine, py::arg("results"),
        "One FitResult holding the samples of every result in list order (for example the "
        "single-chain results of a distributed fit, in chain order). Raises ValueError, "
        "naming the difference, for an empty list and for results that do not belong "
        "together: another node count, other training degrees, another origin (graph, "
        "model, method, schedule, start or predictive setting), predictive data in some "
        "samples only, or a chain id in two results (the same result twice).");
}

}  // namespace velt::bindings
