// Python class EdgeArrays: a graph's edge columns handed to the core in place.
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "built_on_new.hpp"
#include "edge_arrays.hpp"
#include "graph/edge_text.hpp"
#include "registration.hpp"

namespace py = pybind11;

namespace velt::bindings {
namespace {

// Hands a vector's storage to NumPy without a copy.
py::array_t<std::int64_t> to_numpy(std::vector<std::int64_t>&& values) {
  // Moving the vector to the heap takes over its buffer, so no element is copied and the storage
  // outlives this call.
  auto* owned = new std::vector<std::int64_t>(std::move(values));
  // The capsule owns the heap vector: its destructor deletes the vector when the last Python
  // reference to the capsule goes, which includes those held by arrays built on it.
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<std::int64_t>*>(p); });
  // Passing owner as the base makes the array borrow the vector's buffer; without a base pybind11
  // would copy the data. An empty vector gives an array of length 0.
  return py::array_t<std::int64_t>(static_cast<py::ssize_t>(owned->size()), owned->data(),
                                   owner);
}

// A column read in place must be aligned for its type; an array unpickled from
// a byte stream (a Dask worker's copy) may not be, and is copied.
template <typename T>
py::array_t<T, py::array::c_style> aligned(py::array_t<T, py::array::c_style> column) {
  // For an 8-byte aligned type, a column starting at address 4100 leaves remainder 4 and is
  // copied, while one at 4104 is returned as it is and still shares the caller's memory.
  if (reinterpret_cast<std::uintptr_t>(column.data()) % alignof(T) == 0) return column;
  py::array_t<T, py::array::c_style> copy(column.size());
  // A byte copy never reads through a misaligned T pointer. It also relies on the c_style flag,
  // which makes the source contiguous, so one block holds the whole column.
  std::memcpy(copy.mutable_data(), column.data(),
              sizeof(T) * static_cast<std::size_t>(column.size()));
  return copy;
}

// The texts as str, or None when one is not UTF-8 (the caller's row-by-row
// reader then names the line).
std::optional<py::list> decoded(const std::vector<std::string_view>& texts) {
  // The new list has empty slots that the loop fills in order. Leaving early is allowed, since a
  // list with unfilled slots can still be destroyed.
  py::list out(texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    PyObject* text = PyUnicode_DecodeUTF8(texts[k].data(),
                                          static_cast<Py_ssize_t>(texts[k].size()), "strict");
    if (text == nullptr) {
      // The decoder has set a Python exception; it must be cleared, because this function reports
      // failure through its return value and the interpreter would otherwise meet a stale error.
      PyErr_Clear();
      return std::nullopt;
    }
    // PyList_SET_ITEM takes over the reference to text, so no decref follows.
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(k), text);
  }
  return out;
}

// Checks the arguments, lets the core split the text without the interpreter lock, then takes the
// lock back to build the Python results. Text the splitter declines gives None, whereas bad
// arguments raise ValueError.
py::object split_edge_text(const py::bytes& data, std::size_t start, char delimiter,
                           std::size_t columns, std::size_t source, std::size_t target,
                           long weight) {
  std::string_view body = static_cast<std::string_view>(data);
  // start may equal the size, which leaves an empty body: for 10 bytes, 10 is accepted and 11
  // refused. The test must come before remove_prefix, whose behaviour is undefined beyond the end.
  if (start > body.size()) throw std::invalid_argument("start is beyond the end of data");
  // weight is compared as a signed number so that a negative value, meaning no weight column,
  // passes. Compared as std::size_t, -1 would become the largest value and be refused. With
  // columns 0 any source is refused.
  if (source >= columns || target >= columns || weight >= static_cast<long>(columns)) {
    throw std::invalid_argument("column indices must be below columns");
  }
  body.remove_prefix(start);
  std::optional<graph::EdgeText> text;
  {
    // The splitter works on a view of an immutable bytes object that the caller keeps alive, so
    // other Python threads may run. The inner braces end the release before the first Python
    // object is made.
    py::gil_scoped_release release;
    text = graph::split_edge_text(body, delimiter, columns, source, target, weight);
  }
  if (!text) return py::none();
  std::optional<py::list> labels = decoded(text->labels);
  std::optional<py::list> weight_texts = decoded(text->weight_texts);
  if (!labels || !weight_texts) return py::none();
  return py::make_tuple(to_numpy(std::move(text->sources)), to_numpy(std::move(text->targets)),
                        *labels, to_numpy(std::move(text->weight_codes)), *weight_texts);
}

}  // namespace

void register_edges(py::module_& m) {
  using Int64Column = py::array_t<std::int64_t, py::array::c_style>;
  using FloatColumn = py::array_t<double, py::array::c_style>;
  // The column types leave out forcecast, so a float array given for sources is refused rather
  // than truncated. c_style has a strided array copied into contiguous memory, which
  // EdgeArrays::view() needs because it hands on bare pointers.
  py::class_<EdgeArrays>(m, "EdgeArrays", built_on_new(),
                         "Edges as three columns (sources and targets of int64, weights of "
                         "float64), taken wherever a list of (u, v, w) tuples is and read in "
                         "place. Other integer and float dtypes are converted when no value "
                         "changes; the columns must be one-dimensional and of one length "
                         "(ValueError otherwise).")
      .def(py::init([](Int64Column sources, Int64Column targets, FloatColumn weights) {
             if (sources.ndim() != 1 || targets.ndim() != 1 || weights.ndim() != 1) {
               throw std::invalid_argument("edge columns must be one-dimensional");
             }
             // view() takes its edge count from sources alone, so a shorter targets or weights
             // column would be read past its end.
             if (sources.size() != targets.size() || sources.size() != weights.size()) {
               throw std::invalid_argument(
                   "edge columns must have one length (sources " +
                   std::to_string(sources.size()) + ", targets " +
                   std::to_string(targets.size()) + ", weights " +
                   std::to_string(weights.size()) + ")");
             }
             return EdgeArrays{aligned(std::move(sources)), aligned(std::move(targets)),
                               aligned(std::move(weights))};
           }),
           py::arg("sources"), py::arg("targets"), py::arg("weights"))
      .def("__len__", [](const EdgeArrays& edges) { return edges.sources.size(); })
      .def_readonly("sources", &EdgeArrays::sources)
      .def_readonly("targets", &EdgeArrays::targets)
      .def_readonly("weights", &EdgeArrays::weights);

  // Bound without a call guard: split_edge_text handles Python objects before and after the split
  // and releases the lock itself in between.
  m.def("split_edge_text", &split_edge_text, py::arg("data"), py::arg("start"),
        py::arg("delimiter"), py::arg("columns"), py::arg("source"), py::arg("target"),
        py::arg("weight"),
        "Splits the lines of data[start:] (an edge list's body, after its header) at "
        "delimiter: (sources, targets, labels, weight_codes, weight_texts), where row k "
        "joins labels[sources[k]] and labels[targets[k]] (labels numbered by first "
        "appearance, row by row, source first) and has the weight text "
        "weight_texts[weight_codes[k]] (both empty when weight < 0). Empty lines are "
        "skipped and a '\\r' before '\\n' dropped. None when the text is not plain (a quote, "
        "a NUL, another '\\r'), a line has other than columns fields, a node name is "
        "empty or a label or weight text is not UTF-8.");
}

}  // namespace velt::bindings
