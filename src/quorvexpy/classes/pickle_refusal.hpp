// `__reduce__` and `__setstate__` of the classes that hold raw solver pointers: pickling them is refused with a
// TypeError naming the fields that cannot be converted, after the argument count is checked as for every method.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "py/args.hpp"

namespace qvx {

template <const char* Message, int Parameters>
PyObject* refuse_pickling(PyObject*, PyObject* args, PyObject* kwargs) {
    return py::entry([&]() -> py::Ref {
        const char* name = Parameters == 0 ? "__reduce__" : "__setstate__";
        if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
            Py_ssize_t position = 0;
            PyObject *key, *value;
            PyDict_Next(kwargs, &position, &key, &value);
            py::raise_format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", name, key);
        }
        const Py_ssize_t given = PyTuple_GET_SIZE(args);
        if (given != Parameters) py::raise_argument_count(name, true, Parameters, Parameters, given);
        py::raise(PyExc_TypeError, Message);
    });
}

// The two method table entries, for a table that ends with the usual null entry.
#define QVX_PICKLE_REFUSAL(message)                                                                          \
    {"__reduce__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(                              \
                       ::qvx::refuse_pickling<message, 0>)),                                                 \
     METH_VARARGS | METH_KEYWORDS, nullptr},                                                                 \
    {                                                                                                        \
        "__setstate__",                                                                                      \
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(::qvx::refuse_pickling<message, 1>)), \
            METH_VARARGS | METH_KEYWORDS, nullptr                                                            \
    }

}  // namespace qvx
