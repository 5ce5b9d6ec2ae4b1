// addMConstr: the rows A x sense b, one addConstr per row.
#include "modelbuild/build.hpp"
#include "modelbuild/methods.hpp"

#include "support/numpy_api.hpp"
#include "expr/support.hpp"
#include "matrix/api.hpp"

namespace qvx::build {

namespace {

Py_ssize_t extent(PyObject* array, int axis) {
    py::Ref shape = py::check(PyObject_GetAttrString(array, "shape"));
    return PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.get(), axis));
}

Py_ssize_t dimensions(PyObject* array) {
    py::Ref shape = py::check(PyObject_GetAttrString(array, "shape"));
    return PyTuple_Size(shape.get());
}

bool sense_is(PyObject* entry, const char* text) {
    py::Ref s = py::check(PyObject_Str(entry));
    return PyUnicode_CompareWithASCIIString(s.get(), text) == 0;
}

}  // namespace

py::Ref add_mconstr_method(const py::Call& call) {
    PyObject* self = call[0];
    PyObject* name = call[5];
    py::Ref np_array = numpy_attr("array");
    py::Ref a = py::Ref::borrow(call[1]);
    if (!PyArray_Check(a.get()) && !is_spmatrix(a.get())) a = py::check(PyObject_CallOneArg(np_array.get(), a.get()));
    if (dimensions(a.get()) != 2) py::raise(PyExc_TypeError, "argument A shoud be a matrix");
    const Py_ssize_t rows = extent(a.get(), 0);

    py::Ref x = py::Ref::borrow(call[2]);
    if (x.get() == Py_None) x = py::check(PyObject_CallMethod(self, "getVars", nullptr));
    if (!is_mvar(x.get()))
        x = mvar_new(py::check(PyObject_CallOneArg(np_array.get(), x.get())).get());
    if (dimensions(x.get()) != 1) py::raise(PyExc_TypeError, "argument x shoud be a 1-D array or a matrix");
    const Py_ssize_t columns = extent(x.get(), 0);
    if (columns != extent(a.get(), 1))
        py::raise(PyExc_ValueError, "first dimension of x should be equal to second dimension of A");
    x = py::check(PyObject_CallMethod(x.get(), "reshape", "nn", columns, Py_ssize_t{1}));

    PyObject* sense = call[3];
    py::Ref senses = py::check(PyObject_CallOneArg(np_array.get(), sense));
    const int sense_ndim = PyArray_NDIM(reinterpret_cast<PyArrayObject*>(senses.get()));
    if (sense_ndim == 0) {
        py::Ref repeated = py::check(PyList_New(rows));
        for (Py_ssize_t i = 0; i < rows; ++i) PyList_SET_ITEM(repeated.get(), i, Py_NewRef(sense));
        senses = py::check(PyObject_CallOneArg(np_array.get(), repeated.get()));
    } else if (sense_ndim > 1) {
        py::raise(PyExc_ValueError, "sense should be a scalar or 1-D array");
    } else if (PySequence_Length(senses.get()) != rows) {
        py::raise(PyExc_ValueError, "length of sense should be equal to first dimension of A");
    }
    py::Ref sense_items = py::check(PySequence_List(senses.get()));
    std::vector<char> kinds;
    for (Py_ssize_t i = 0; i < rows; ++i) {
        PyObject* entry = PyList_GET_ITEM(sense_items.get(), i);
        if (sense_is(entry, "<")) {
            kinds.push_back('<');
        } else if (sense_is(entry, ">")) {
            kinds.push_back('>');
        } else if (sense_is(entry, "=")) {
            kinds.push_back('=');
        } else {
            py::Ref text = py::check(PyObject_Str(sense));
            py::Ref message = py::check(PyUnicode_FromFormat("Invalid sense `%U`", text.get()));
            raise_quorvex_message(PyUnicode_AsUTF8(message.get()));
        }
    }

    py::Ref b = py::Ref::borrow(call[4]);
    if (!PyArray_Check(b.get())) b = py::check(PyObject_CallOneArg(np_array.get(), b.get()));
    if (PyArray_NDIM(reinterpret_cast<PyArrayObject*>(b.get())) != 1)
        py::raise(PyExc_TypeError, "argument b shoud be a 1-D array");
    if (PyArray_DIM(reinterpret_cast<PyArrayObject*>(b.get()), 0) != rows)
        py::raise(PyExc_ValueError, "length of b should be equal to first dimension of A");

    py::Ref product = py::check(PyNumber_MatrixMultiply(a.get(), x.get()));
    const Py_ssize_t product_rows = extent(product.get(), 0);
    py::Ref handles = py::check(PyList_New(0));
    for (Py_ssize_t i = 0; i < product_rows; ++i) {
        py::Ref row_name = name == Py_None ? py::check(PyUnicode_FromString(""))
                                           : py::check(PyUnicode_FromFormat("%S[%zd]", name, i));
        py::Ref row = py::check(PySequence_GetItem(product.get(), i));
        py::Ref expr = py::check(PyObject_CallMethod(row.get(), "item", nullptr));
        py::Ref rhs = py::check(PySequence_GetItem(b.get(), i));
        py::Ref comparison;
        if (kinds[i] == '<') {
            comparison = py::check(PyObject_RichCompare(expr.get(), rhs.get(), Py_LE));
        } else if (kinds[i] == '>') {
            comparison = py::check(PyObject_RichCompare(expr.get(), rhs.get(), Py_GE));
        } else {
            py::Ref sides = py::check(Py_BuildValue("[OO]", rhs.get(), rhs.get()));
            comparison = py::check(PyObject_RichCompare(expr.get(), sides.get(), Py_EQ));
        }
        py::Ref handle = call_add_constr(self, comparison.get(), row_name.get());
        py::check_status(PyList_Append(handles.get(), handle.get()));
    }
    py::Ref array = py::check(PyObject_CallOneArg(np_array.get(), handles.get()));
    return mconstr_new(array.get());
}

}  // namespace qvx::build
