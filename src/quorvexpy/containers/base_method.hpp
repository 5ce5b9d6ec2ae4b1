// The containers' changing operations drop their query index and then run the base type's own method, so the
// base type's arguments, results and errors stay exactly its own.
#pragma once

#include "py/ref.hpp"

namespace qvx {

// Calls `base`'s method `name` on `self` with the positional arguments of the tuple `args` and the keyword
// arguments of `kwargs` (a dict, or null).
py::Ref call_base_method(PyTypeObject* base, const char* name, PyObject* self, PyObject* args,
                         PyObject* kwargs = nullptr);
// The same with one positional argument.
py::Ref call_base_method_with(PyTypeObject* base, const char* name, PyObject* self, PyObject* arg);

}  // namespace qvx
