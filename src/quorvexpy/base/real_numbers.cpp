#include "base/real_numbers.hpp"

#include "py/args.hpp"

namespace qvx {

namespace {

// float() of every cell, in C order. numpy's own cast of objects would make None a NaN and take a numpy complex
// number's real part.
py::Ref object_floats(PyArrayObject* array) {
    py::Ref cells = py::check(PyArray_NewCopy(array, NPY_CORDER));
    py::Ref values = py::check(PyArray_SimpleNew(PyArray_NDIM(array), PyArray_DIMS(array), NPY_DOUBLE));
    auto* const* items = static_cast<PyObject* const*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(cells.get())));
    auto* out = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(values.get())));
    for (npy_intp i = 0, n = PyArray_SIZE(array); i < n; ++i) {
        PyObject* item = items[i] ? items[i] : Py_None;
        out[i] = py::to_double(item);
    }
    return values;
}

}  // namespace

py::Ref float_array(PyObject* o, int min_depth, int max_depth, int requirements) {
    // A list or a scalar is read as the array numpy makes of it first: numpy would otherwise convert a numpy complex
    // number in it to its real part and a None to a NaN. Texts are read again as numbers, which numpy parses.
    py::Ref given = PyArray_Check(o) ? py::Ref::borrow(o) : py::check(PyArray_FROM_O(o));
    auto* array = reinterpret_cast<PyArrayObject*>(given.get());
    const int type = PyArray_TYPE(array);
    if (type == NPY_OBJECT) {
        given = object_floats(array);
    } else if (type == NPY_LONGDOUBLE) {
        requirements |= NPY_ARRAY_FORCECAST;
    } else if (!PyArray_Check(o) && (type == NPY_UNICODE || type == NPY_STRING)) {
        given = py::Ref::borrow(o);
    }
    return py::check(
        PyArray_FromAny(given.get(), PyArray_DescrFromType(NPY_DOUBLE), min_depth, max_depth, requirements, nullptr));
}

}  // namespace qvx
