#include "containers/base_method.hpp"

#include "py/error.hpp"

namespace qvx {

py::Ref call_base_method(PyTypeObject* base, const char* name, PyObject* self, PyObject* args, PyObject* kwargs) {
    // Through the class's attribute lookup: from 3.12 on the builtin classes keep no tp_dict of their own. The name is
    // interned, as the interpreter's own look-ups are: its method cache keeps the name it was last asked for, and a
    // fresh string each call would leave one behind in every entry it passes through.
    py::Ref key = py::check(PyUnicode_InternFromString(name));
    py::Ref descriptor = py::check(PyObject_GetAttr(reinterpret_cast<PyObject*>(base), key.get()));
    descrgetfunc get = Py_TYPE(descriptor.get())->tp_descr_get;
    if (!get) py::raise_format(PyExc_SystemError, "%s.%s is no method", base->tp_name, name);
    py::Ref bound = py::check(get(descriptor.get(), self, reinterpret_cast<PyObject*>(base)));
    return py::check(PyObject_Call(bound.get(), args, kwargs));
}

py::Ref call_base_method_with(PyTypeObject* base, const char* name, PyObject* self, PyObject* arg) {
    py::Ref args = py::check(PyTuple_Pack(1, arg));
    return call_base_method(base, name, self, args.get());
}

}  // namespace qvx
