#include "base/real_numbers.hpp"

#include "py/args.hpp"
#include "py/compat.hpp"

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

// Cells that arithmetic in their own dtype would wrap or round: bool, integer, or a float narrower or wider than
// float64. The dtype is an array's own, or the `dtype` of a sparse matrix (any other object that converts itself by
// astype); a numpy number has both and is no matrix.
bool narrow_dtype(PyArray_Descr* descr) {
    return PyDataType_ISBOOL(descr) || PyDataType_ISINTEGER(descr) ||
           (PyDataType_ISFLOAT(descr) && descr->type_num != NPY_DOUBLE);
}

bool narrow_cells(PyObject* o) {
    if (PyArray_Check(o)) return narrow_dtype(PyArray_DESCR(reinterpret_cast<PyArrayObject*>(o)));
    static PyObject* astype = py::check(PyUnicode_InternFromString("astype")).release();
    static PyObject* dtype_name = py::check(PyUnicode_InternFromString("dtype")).release();
    if (PyArray_IsScalar(o, Generic) || PyObject_HasAttr(reinterpret_cast<PyObject*>(Py_TYPE(o)), astype) != 1)
        return false;
    PyObject* found = nullptr;
    if (py::optional_attr(o, dtype_name, &found) < 0) throw py::PythonError();
    py::Ref dtype = py::Ref::steal(found);
    if (!dtype || !PyArray_DescrCheck(dtype.get())) return false;
    return narrow_dtype(reinterpret_cast<PyArray_Descr*>(dtype.get()));
}

}  // namespace

py::Ref real_value(PyObject* o) {
    if (PyFloat_CheckExact(o) || PyLong_CheckExact(o)) return py::Ref::borrow(o);
    if (PyArray_IsScalar(o, Bool) || PyArray_IsScalar(o, Integer)) return py::check(PyNumber_Long(o));
    if (narrow_cells(o)) return py::check(PyObject_CallMethod(o, "astype", "s", "float64"));
    const PyNumberMethods* number = Py_TYPE(o)->tp_as_number;
    if (!PyArray_Check(o) && number && number->nb_float) return py::check(PyFloat_FromDouble(py::to_double(o)));
    return py::Ref::borrow(o);
}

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
