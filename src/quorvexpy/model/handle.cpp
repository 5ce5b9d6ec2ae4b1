#include "model/handle_family.hpp"
#include "py/compat.hpp"

#include "model/model.hpp"
#include "classes/pickle_refusal.hpp"
#include "classes/classes.hpp"
#include "py/args.hpp"
#include "py/function.hpp"

namespace qvx {

namespace {

constexpr char kPickleMessage[] = "self.mdl_ cannot be converted to a Python object for pickling";

HandleKind kind_of(PyObject* self) {
    HandleKind kind = HandleKind::var;
    handle_kind(self, &kind);
    return kind;
}

PyObject* handle_new(PyTypeObject* type, PyObject*, PyObject*) { return type->tp_alloc(type, 0); }

void handle_dealloc(PyObject* self) {
    if (ModelCore* core = as_handle(self)->mdl_) core->decref();
    Py_TYPE(self)->tp_free(self);
}

bool is_own_class(PyObject* self) {
    HandleKind kind;
    return handle_kind(self, &kind) && Py_TYPE(self) == handle_type(kind);
}

py::Ref self_list(PyObject* self) { return py::check(PyTuple_Pack(1, self)); }

py::Ref read_attr_general(PyObject* self, PyObject* name) {
    const ObjectKind kind = object_kind(kind_of(self));
    py::Ref values = _getAttr(as_handle(self)->mdl_, name, kind, self_list(self).get());
    return py::check(PySequence_GetItem(values.get(), 0));
}

// A new reference, or null with the exception set; an unknown name fails without a C++ exception (numpy probes
// handles for special names on every conversion of a list of them).
PyObject* read_attr(PyObject* self, PyObject* name, HandleKind kind) {
    PyObject* value;
    const HandleObject* handle = as_handle(self);
    if (read_single(handle->mdl_, name, object_kind(kind), handle->index_, &value)) return value;
    return py::entry([&] { return read_attr_general(self, name); });
}

PyObject* read_attr(PyObject* self, PyObject* name) { return read_attr(self, name, kind_of(self)); }

py::Ref get_attr(const py::Call& call) {
    py::check_str_argument(call[1], "attrname");
    return py::check(read_attr(call[0], call[1]));
}

py::Ref set_attr(const py::Call& call) {
    py::check_str_argument(call[1], "attrname");
    const ObjectKind kind = object_kind(kind_of(call[0]));
    py::Ref values = py::check(PyTuple_Pack(1, call[2]));
    _setAttr(as_handle(call[0])->mdl_, call[1], kind, self_list(call[0]).get(), values.get());
    return py::Ref::borrow(Py_None);
}

// One argument whatever it is: a tuple is not an argument list.
PyObject* getattr_method(PyObject* self, PyObject* name) {
    static PyObject* get_attr = PyUnicode_InternFromString("getAttr");
    return PyObject_CallMethodOneArg(self, get_attr, name);
}

// Any assignment is a solver attribute write; deletion takes the generic path (and fails: there is no dictionary).
int handle_setattro(PyObject* self, PyObject* name, PyObject* value) {
    if (!value) return PyObject_GenericSetAttr(self, name, value);
    return py::entry_status([&] {
        static PyObject* set_attr = py::check(PyUnicode_InternFromString("setAttr")).release();
        py::Ref method = py::check(PyObject_GenericGetAttr(self, set_attr));
        PyObject* args[] = {name, value};
        py::check(PyObject_Vectorcall(method.get(), args, 2, nullptr));
    });
}

// Names the class does not define are solver attributes, read through getAttr (by name: a subclass may override it).
PyObject* handle_getattro(PyObject* self, PyObject* name) {
    HandleKind kind;
    const bool own_class = handle_kind(self, &kind) && Py_TYPE(self) == handle_type(kind);
    const HandleObject* handle = as_handle(self);
    PyObject* value;
    if (own_class &&
        read_before_members(handle->mdl_, Py_TYPE(self), name, object_kind(kind), handle->index_, &value))
        return value;
    PyObject* found = py::generic_attr_or_null(self, name);
    if (found || PyErr_Occurred()) return found;
    if (own_class) return read_attr(self, name, kind);
    // The method is found without this fallback, so a class without it cannot recurse.
    return py::entry([&] {
        static PyObject* get_attr = py::check(PyUnicode_InternFromString("getAttr")).release();
        py::Ref method = py::check(PyObject_GenericGetAttr(self, get_attr));
        return py::check(PyObject_CallOneArg(method.get(), name));
    });
}

PyObject* handle_str(PyObject* self) {
    return py::entry([&] {
        const HandleClass& cls = handle_class(kind_of(self));
        py::Ref shown = cls.name_attr ? py::check(PyObject_GetAttrString(self, cls.name_attr))
                                      : py::check(PyObject_GetAttrString(self, "index"));
        return py::check(PyUnicode_FromFormat("<%s %S>", cls.label, shown.get()));
    });
}

PyObject* handle_repr(PyObject* self) {
    if (is_own_class(self)) return handle_str(self);
    return PyObject_CallMethod(self, "__str__", nullptr);
}

PyMethodDef handle_methods[] = {
    {"__getattr__", getattr_method, METH_O, nullptr},
    QVX_PICKLE_REFUSAL(kPickleMessage),
    {nullptr, nullptr, 0, nullptr},
};

py::Ref get_index(const py::Call& call) { return py::check(PyLong_FromLong(as_handle(call[0])->index_)); }

py::Ref array_priority(const py::Call&) { return py::check(PyFloat_FromDouble(1000.0)); }

py::Ref same_as(const py::Call& call) {
    const HandleClass& cls = handle_class(kind_of(call[0]));
    py::check_argument(call[1], handle_type(cls.kind), cls.keyword);
    // None names no model object, so it is never the same.
    if (call[1] == Py_None) return py::Ref::borrow(Py_False);
    const HandleObject* self = as_handle(call[0]);
    const HandleObject* other = as_handle(call[1]);
    return py::Ref::borrow(self->mdl_ == other->mdl_ && self->index_ == other->index_ ? Py_True : Py_False);
}

}  // namespace

void configure_handle(PyTypeObject& t, const HandleClass& cls) {
    t.tp_basicsize = sizeof(HandleObject);
    t.tp_new = handle_new;
    t.tp_dealloc = handle_dealloc;
    t.tp_getattro = handle_getattro;
    t.tp_setattro = handle_setattro;
    t.tp_str = handle_str;
    t.tp_repr = handle_repr;
    // Var hashes and compares as an Operand.
    if (cls.kind != HandleKind::var) t.tp_hash = handle_hash;
    if (cls.kind == HandleKind::psdvar) configure_psdvar_product(t);
    t.tp_methods = handle_methods;
    t.tp_doc = cls.class_doc;
}

void bind_handle(ClassBinder& b, const HandleClass& cls) {
    const std::string same_as_parameters = std::string("self, ") + cls.keyword;
    set_doc(b.method({"sameAs", same_as_parameters.c_str(), same_as}), cls.same_as);
    set_doc(b.method({"getAttr", "self, attrname", get_attr}), cls.get_attr);
    set_doc(b.method({"setAttr", "self, attrname, attrvalue", set_attr}), cls.set_attr);
    if (cls.kind == HandleKind::psdvar) {
        b.property("__array_priority__", array_priority, nullptr);
        b.undocument_slots("__mul__");  // the product is listed by its __mul__ alone
    }
    b.property("index", get_index, cls.index_doc);
}

}  // namespace qvx
