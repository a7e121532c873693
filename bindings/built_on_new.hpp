// For bound classes with no empty state (MCMC, FitJob): __new__ builds the object
// from its own arguments. Left to pybind11, cls.__new__(cls) gives an object without
// a C++ value, and any method called on it reads memory that was never built.
#pragma once

#include <pybind11/pybind11.h>

namespace velt::bindings {

// Allocates through pybind11's own __new__ (that of the first base not built on
// new) and calls the bound class's __init__; the __init__ that Python calls next
// finds the object built and does nothing (pybind11 skips a second __init__).
extern "C" inline PyObject* new_built_object(PyTypeObject* type, PyObject* args,
                                             PyObject* kwargs) {
  PyTypeObject* bound = type;
  while (bound->tp_base != nullptr && bound->tp_base->tp_new == new_built_object) {
    bound = bound->tp_base;
  }
  PyObject* self = bound->tp_base->tp_new(type, args, kwargs);
  if (self == nullptr) return nullptr;
  PyObject* init = PyObject_GetAttrString(reinterpret_cast<PyObject*>(bound), "__init__");
  const Py_ssize_t count = args == nullptr ? 0 : PyTuple_GET_SIZE(args);
  PyObject* full = init == nullptr ? nullptr : PyTuple_New(count + 1);
  PyObject* done = nullptr;
  if (full != nullptr) {
    Py_INCREF(self);
    PyTuple_SET_ITEM(full, 0, self);
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyObject* item = PyTuple_GET_ITEM(args, i);
      Py_INCREF(item);
      PyTuple_SET_ITEM(full, i + 1, item);
    }
    done = PyObject_Call(init, full, kwargs);
  }
  Py_XDECREF(full);
  Py_XDECREF(init);
  if (done == nullptr) {
    Py_DECREF(self);
    return nullptr;
  }
  Py_DECREF(done);
  return self;
}

inline pybind11::custom_type_setup built_on_new() {
  return pybind11::custom_type_setup(
      [](PyHeapTypeObject* heap) { heap->ht_type.tp_new = new_built_object; });
}

}  // namespace velt::bindings
