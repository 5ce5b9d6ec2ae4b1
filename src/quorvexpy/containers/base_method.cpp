#include "containers/base_method.hpp"

#include "py/error.hpp"

namespace qvx {

py::Ref call_base_method(PyTypeObject* base, const char* name, PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* descriptor = PyDict_GetItemString(base->tp_dict, name);
    if (!descriptor) py::raise_format(PyExc_SystemError, "%s has no method %s", base->tp_name, name);
    py::Ref bound = py::check(Py_TYPE(descriptor)->tp_descr_get(descriptor, self, reinterpret_cast<PyObject*>(base)));
    return py::check(PyObject_Call(bound.get(), args, kwargs));
}

py::Ref call_base_method_with(PyTypeObject* base, const char* name, PyObject* self, PyObject* arg) {
    py::Ref args = py::check(PyTuple_Pack(1, arg));
    return call_base_method(base, name, self, args.get());
}

}  // namespace qvx
