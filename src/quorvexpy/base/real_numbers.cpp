#include "base/real_numbers.hpp"

#include "py/error.hpp"

namespace qvx {

bool is_complex_number(PyObject* o) { return PyComplex_Check(o) || PyArray_IsScalar(o, ComplexFloating); }

void refuse_complex(PyObject* o) {
    py::raise_format(PyExc_TypeError, "float() argument must be a string or a real number, not '%.200s'",
                     Py_TYPE(o)->tp_name);
}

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
        if (is_complex_number(item)) refuse_complex(item);
        out[i] = PyFloat_AsDouble(item);
        if (out[i] == -1.0 && PyErr_Occurred()) throw py::PythonError();
    }
    return values;
}

}  // namespace

py::Ref float_array(PyObject* o, int min_depth, int max_depth, int requirements) {
    py::Ref given = py::Ref::borrow(o);
    if (PyArray_Check(o)) {
        auto* array = reinterpret_cast<PyArrayObject*>(o);
        if (PyArray_TYPE(array) == NPY_OBJECT) given = object_floats(array);
        if (PyArray_TYPE(array) == NPY_LONGDOUBLE) requirements |= NPY_ARRAY_FORCECAST;
    }
    return py::check(
        PyArray_FromAny(given.get(), PyArray_DescrFromType(NPY_DOUBLE), min_depth, max_depth, requirements, nullptr));
}

}  // namespace qvx
