// Edge lists cross into the core as three NumPy columns held by a _velt.EdgeArrays
// (read in place through the buffer protocol, no Python object per edge), or as
// a list of (u, v, w) tuples, converted as before. Include this header wherever a
// bound function takes a graph::EdgeList.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "graph/edge_list.hpp"

namespace velt::bindings {

struct EdgeArrays {
  pybind11::array_t<std::int64_t, pybind11::array::c_style> sources;
  pybind11::array_t<std::int64_t, pybind11::array::c_style> targets;
  pybind11::array_t<double, pybind11::array::c_style> weights;

  graph::EdgeList view() const {
    return graph::EdgeList::view(sources.data(), targets.data(), weights.data(),
                                 static_cast<std::size_t>(sources.size()));
  }
};

}  // namespace velt::bindings

namespace pybind11::detail {

template <>
struct type_caster<velt::graph::EdgeList> {
  PYBIND11_TYPE_CASTER(velt::graph::EdgeList,
                       const_name("EdgeArrays | list[tuple[int, int, float]]"));

  bool load(handle source, bool convert) {
    if (isinstance<velt::bindings::EdgeArrays>(source)) {
      // The caster lives for the whole call, so its reference keeps the columns alive.
      owner_ = reinterpret_borrow<object>(source);
      value = source.cast<const velt::bindings::EdgeArrays&>().view();
      return true;
    }
    make_caster<std::vector<std::tuple<int, int, double>>> list;
    if (!list.load(source, convert)) return false;
    value = velt::graph::EdgeList(cast_op<std::vector<std::tuple<int, int, double>>&>(list));
    return true;
  }

 private:
  object owner_;
};

}  // namespace pybind11::detail
