// Model.getAttr and Model.setAttr: one model attribute, or one attribute of one handle or of a sequence of handles.
#include "model/model_members.hpp"

#include "classes/doc_text.hpp"
#include "base/state.hpp"
#include "py/args.hpp"
#include "py/function.hpp"

namespace qvx {

namespace {

// numpy's notion of a scalar, with the common Python types answered without a call.
bool is_scalar(PyObject* value) {
    // Exact int, float, str, bytes and complex objects, and any bool, count as scalars without
    // asking numpy. PyBool_Check is needed because PyLong_CheckExact is false for True and False.
    if (PyLong_CheckExact(value) || PyFloat_CheckExact(value) || PyUnicode_CheckExact(value) || PyBool_Check(value) ||
        PyBytes_CheckExact(value) || PyComplex_CheckExact(value))
        return true;
    // Lists, tuples and None are never scalars, so numpy is not called for them.
    if (PyList_Check(value) || PyTuple_Check(value) || value == Py_None) return false;
    // numpy is found under "_np" in the module's own globals as a borrowed reference. If it is
    // absent, SystemError is raised rather than guessing.
    PyObject* numpy = PyDict_GetItemString(PyModule_GetDict(module_object()), "_np");
    if (!numpy) py::raise(PyExc_SystemError, "numpy is not loaded");
    // Every other object, such as a numpy scalar, is left to numpy.isscalar. An error from the
    // call or from the truth test propagates as an exception.
    py::Ref answer = py::check(PyObject_CallMethod(numpy, "isscalar", "O", value));
    return py::check_status(PyObject_IsTrue(answer.get())) == 1;
}

// A handle stands for itself; a numpy or Python scalar is refused by attr_type as no handle.
bool is_single(PyObject* objs) {
    // The handle kind found here is discarded; only whether objs is a handle matters.
    HandleKind kind;
    // A scalar also counts as single, so getAttr and setAttr treat it like one handle. attr_type
    // then raises TypeError for it.
    return handle_kind(objs, &kind) || is_scalar(objs);
}

// The library answers with a sequence even for one value. This takes its element 0, for a model
// attribute or for a lone handle.
py::Ref first(const py::Ref& values) { return py::check(PySequence_GetItem(values.get(), 0)); }

// PyList_SET_ITEM steals a reference, so the item gets a new one. The caller's object stays owned
// by the caller.
py::Ref one_element_list(PyObject* item) {
    py::Ref list = py::check(PyList_New(1));
    PyList_SET_ITEM(list.get(), 0, Py_NewRef(item));
    return list;
}

// The whole sequence is sent under the kind of its first element; the other elements are not
// checked here.
ObjectKind kind_of_first(PyObject* objs) {
    py::Ref head = py::check(PySequence_GetItem(objs, 0));
    return object_kind(attr_type(head.get()));
}

// Three shapes are accepted. None reads a model attribute. One handle is wrapped as [handle] and
// its value unwrapped. A sequence gives one value per handle, as a list.
py::Ref get_attr(const py::Call& call) {
    PyObject* name = call[1];
    PyObject* objs = call[2];
    py::check_str_argument(name, "attrname");
    ModelCore* core = &model_core(call[0]);
    if (objs == Py_None) return first(_getAttr(core, name, ObjectKind::model, nullptr));
    if (is_single(objs)) {
        const ObjectKind kind = object_kind(attr_type(objs));
        return first(_getAttr(core, name, kind, one_element_list(objs).get()));
    }
    // A failed length gives -1, which check_status raises. An empty sequence returns [] without
    // calling the library, since kind_of_first needs an element 0.
    if (py::check_status(static_cast<int>(PyObject_Length(objs))) < 1) return py::check(PyList_New(0));
    py::Ref values = _getAttr(core, name, kind_of_first(objs), objs);
    // The library's result is turned into a plain Python list through its tolist method.
    return py::check(PyObject_CallMethod(values.get(), "tolist", nullptr));
}

// When newvalues is None, objs is the new value of a model attribute. For example,
// setAttr("ModelName", "diet") sends "diet" as the value with no handles.
py::Ref set_attr(const py::Call& call) {
    PyObject* name = call[1];
    PyObject* objs = call[2];
    PyObject* values = call[3];
    py::check_str_argument(name, "attrname");
    ModelCore* core = &model_core(call[0]);
    if (values == Py_None) {
        _setAttr(core, name, ObjectKind::model, nullptr, objs);
        return none();
    }
    // Once values are given, objs must name handles.
    if (objs == Py_None) py::raise(PyExc_ValueError, "objs is None");
    const bool single = is_single(objs);
    // The shapes must match. A single handle needs a scalar value and a sequence of handles needs
    // a non-scalar. setAttr("UB", x, [1.0]) and setAttr("UB", [x], 1.0) both raise ValueError.
    if (is_scalar(values) != single) py::raise(PyExc_ValueError, "invalid newvalues");
    if (single) {
        const ObjectKind kind = object_kind(attr_type(objs));
        // Both sides are wrapped in one-element lists, so the library sees the same shape as in
        // the sequence case.
        _setAttr(core, name, kind, one_element_list(objs).get(), one_element_list(values).get());
    } else if (py::check_status(static_cast<int>(PyObject_Length(objs))) > 0) {
        // No handles take no values, as getAttr reads none for them.
        _setAttr(core, name, kind_of_first(objs), objs, values);
    }
    return none();
}

}  // namespace

void bind_attribute_access(ClassBinder& b) {
    // The one-element tuple (None,) supplies the default for the last parameter of both methods:
    // newvalues and objs.
    py::Ref none_default = py::check(PyTuple_Pack(1, Py_None));
    set_doc(b.method({"setAttr", "self, attrname, objs, newvalues", set_attr}, none_default.get()),
            {"setAttr(attrname, objs, newvalues=None)", "Set an attribute value",
             "attrname: the name of the attribute.\n"
             "objs: the new value of a model attribute; or a handle, or a list of handles.\n"
             "newvalues: the new value, or a list of values, one per handle.",
             "m.setAttr(\"ModelName\", \"diet\")\nm.setAttr(\"UB\", [x, y], [1.0, 2.0])"});
    set_doc(b.method({"getAttr", "self, attrname, objs", get_attr}, none_default.get()),
            {"getAttr(attrname, objs=None)", "Obtain the value of an attribute.",
             "attrname: the name of the attribute.\n"
             "objs: None for a model attribute; a handle, or a list of handles.",
             "print(m.getAttr(\"ObjVal\"))\nprint(m.getAttr(\"X\", m.getVars()))",
             "Attribute can also be read and written directly through object attributes, in this\n"
             "case, the attribute name is case-insensitive"});
}

}  // namespace qvx
