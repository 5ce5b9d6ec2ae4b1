// `__reduce__` and `__setstate__` of the classes that hold raw solver pointers: pickling them is refused with a
// TypeError naming the fields that cannot be converted.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace qvx {

template <const char* Message>
PyObject* refuse_pickling(PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, Message);
    return nullptr;
}

// The two method table entries, for a table that ends with the usual null entry.
#define QVX_PICKLE_REFUSAL(message)                                             \
    {"__reduce__", ::qvx::refuse_pickling<message>, METH_NOARGS, nullptr},      \
    {                                                                           \
        "__setstate__", ::qvx::refuse_pickling<message>, METH_O, nullptr        \
    }

}  // namespace qvx
