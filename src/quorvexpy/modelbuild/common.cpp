// What every building operation shares: the model target, QVX.INFINITY, variable indices, handle appends, counts
// and subscript texts.
#include "modelbuild/build.hpp"
#include "py/compat.hpp"

#include "base/numpy_api.hpp"

#include "expr/support.hpp"
#include "classes/classes.hpp"
#include "classes/error.hpp"
#include "base/state.hpp"
#include "py/error.hpp"

#include <limits>

namespace qvx::build {

Target target(PyObject* self) {
    ModelCore& core = model_core(self);
    return {self, as_model(self), &core, core.use()};
}

double infinity() {
    // Read for every row: the names are made once, so each read is two lookups of interned keys.
    static PyObject* qvx_name = py::check(PyUnicode_InternFromString("QVX")).release();
    static PyObject* infinity_name = py::check(PyUnicode_InternFromString("INFINITY")).release();
    PyObject* qvx = PyDict_GetItemWithError(PyModule_GetDict(module_object()), qvx_name);
    if (!qvx) {
        if (PyErr_Occurred()) throw py::PythonError();
        py::raise(PyExc_NameError, "name 'QVX' is not defined");
    }
    // A plain float the generic attribute protocol would return is read without it: every row asks for it. For the
    // QVX object (an instance) that is a float of its class that its own dictionary does not hide; for a class, a
    // float of its own namespace that no metaclass attribute hides.
    if (PyType_Check(qvx)) {
        if (Py_TYPE(qvx)->tp_getattro == PyType_Type.tp_getattro && !py::type_lookup(Py_TYPE(qvx), infinity_name)) {
            PyObject* found = py::type_lookup(reinterpret_cast<PyTypeObject*>(qvx), infinity_name);
            if (found && PyFloat_CheckExact(found)) return PyFloat_AS_DOUBLE(found);
        }
    } else if (Py_TYPE(qvx)->tp_getattro == PyObject_GenericGetAttr) {
        PyObject* found = py::type_lookup(Py_TYPE(qvx), infinity_name);
        PyObject** own = found && PyFloat_CheckExact(found) ? py::instance_dict(qvx) : nullptr;
        if (own && !*own) return PyFloat_AS_DOUBLE(found);
        if (own && !PyDict_GetItemWithError(*own, infinity_name) && !PyErr_Occurred()) return PyFloat_AS_DOUBLE(found);
    }
    py::Ref value = py::check(PyObject_GetAttr(qvx, infinity_name));
    const double inf = PyFloat_AsDouble(value.get());
    if (inf == -1.0 && PyErr_Occurred()) throw py::PythonError();
    return inf;
}

std::int32_t var_index(ModelCore* core, PyObject* var) {
    if (Py_IS_TYPE(var, &var_class.type)) return index_in(core, var);
    HandleKind kind;
    if (handle_kind(var, &kind)) return index_in(core, var);
    return static_cast<std::int32_t>(handle_index(var));
}

py::Ref append_handle(const Target& t, PyObject* list, HandleKind kind) {
    const auto index = static_cast<std::int32_t>(PyList_GET_SIZE(list));
    py::Ref handle = new_handle(kind, t.core, index);
    py::check_status(PyList_Append(list, handle.get()));
    return handle;
}

bool is_blank_name(PyObject* name) {
    return name == Py_None || (PyUnicode_Check(name) && PyUnicode_GET_LENGTH(name) == 0);
}

py::Ref last_handle(PyObject* list) { return py::Ref::borrow(PyList_GET_ITEM(list, PyList_GET_SIZE(list) - 1)); }

int checked_count(std::size_t n, const char* what) {
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        py::raise_format(PyExc_OverflowError, "too many %s for one call (%zu)", what, n);
    return static_cast<int>(n);
}

std::string subscript_text(PyObject* items) {
    py::Ref sequence = py::check(PySequence_Fast(items, "subscript is not iterable"));
    std::string text = "[";
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(sequence.get());
    PyObject** item = PySequence_Fast_ITEMS(sequence.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (i) text += ',';
        py::Ref repr = py::check(PyObject_Repr(item[i]));
        Py_ssize_t size;
        const char* utf8 = PyUnicode_AsUTF8AndSize(repr.get(), &size);
        if (!utf8) throw py::PythonError();
        for (Py_ssize_t k = 0; k < size; ++k)
            if (utf8[k] != ' ') text += utf8[k];
    }
    text += ']';
    return text;
}

py::Ref object_array(PyObject* list, Py_ssize_t start, Py_ssize_t end) {
    npy_intp n = end - start;
    py::Ref array = py::check(PyArray_SimpleNew(1, &n, NPY_OBJECT));
    auto** cells = static_cast<PyObject**>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())));
    for (npy_intp i = 0; i < n; ++i) cells[i] = Py_NewRef(PyList_GET_ITEM(list, start + i));
    return array;
}

py::Ref call_add_constr(PyObject* self, PyObject* tconstr, PyObject* name) {
    static PyObject* method = py::check(PyUnicode_InternFromString("addConstr")).release();
    return call_method(self, method, tconstr, name);
}

}  // namespace qvx::build

namespace qvx::build {

py::Ref numpy_attr(const char* name) {
    PyObject* numpy = PyDict_GetItemString(PyModule_GetDict(module_object()), "_np");
    if (!numpy) py::raise(PyExc_NameError, "name '_np' is not defined");
    return py::check(PyObject_GetAttrString(numpy, name));
}

py::Ref handle_array(PyObject* handles, PyObject* shape) {
    static PyObject* reshape = py::check(PyUnicode_InternFromString("reshape")).release();
    Py_ssize_t n = PyList_GET_SIZE(handles);
    py::Ref array = n > 0 ? object_array(handles, 0, n)
                          : py::check(PyObject_CallOneArg(numpy_attr("array").get(), handles));
    // One argument, never unpacked: the empty shape of a single comparison must reach reshape as ().
    return py::check(PyObject_CallMethodOneArg(array.get(), reshape, shape));
}

void invalid_sense(PyObject* sense) {
    py::Ref text = py::check(PyObject_Str(sense));
    py::Ref message = py::check(PyUnicode_FromFormat("Invalid sense `%U`", text.get()));
    try {
        raise_quorvex_message(message.get());
    } catch (py::PythonError& error) {
        error.restore();
        note_error("A sense is one of '<', '>' and '=' (QVX.LESS_EQUAL, QVX.GREATER_EQUAL, QVX.EQUAL).");
        throw py::PythonError();
    }
}

}  // namespace qvx::build
