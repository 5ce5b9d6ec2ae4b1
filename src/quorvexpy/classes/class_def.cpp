/*
 * Turns a ClassDef into a ready static type: ready_class sets name, base, flags and constructor,
 * runs configure, readies the type, gives it its own documented __init__ slot record and, for
 * documented classes, a __getmetaclass__ whose result becomes the metaclass. ClassBinder writes
 * named members straight into the type's dict, marking the type modified after each write.
 * Decorators read a member back from the class, wrap it and store the result under the same name.
 */
#include "classes/class_def.hpp"

#include "classes/toolkit.hpp"

#include <cstring>

namespace qvx {

// The qualified name must contain a dot: "quorvexpy.Var" gives "Var".
const char* ClassDef::name() const { return std::strrchr(qualified_name, '.') + 1; }

namespace {

py::Ref getmetaclass(const py::Call& call) {
    // The metaclass factory receives the closure given to make_function, which ready_class sets to
    // the class itself.
    return py::check(PyObject_CallOneArg(toolkit().metaclass_factory.get(), call.closure()));
}

void store_in(PyTypeObject* type, PyObject* name, PyObject* value) {
    py::check_status(PyDict_SetItem(type->tp_dict, name, value));
    // A direct write to tp_dict bypasses the type attribute cache, so the type is marked modified
    // or cached look-ups would miss the new value.
    PyType_Modified(type);
}

// The interpreter's `__init__` wrapper shares one slot record among all classes; the class gets a copy with its text.
void attach_init_doc(ClassDef& cls) {
    // Only the class's own dict is searched; a class whose dict holds no __init__ wrapper raises
    // SystemError.
    PyObject* wrapper = PyDict_GetItemString(cls.type.tp_dict, "__init__");
    if (!wrapper || !Py_IS_TYPE(wrapper, &PyWrapperDescr_Type))
        py::raise(PyExc_SystemError, "no __init__ slot to document");
    PyWrapperDescrObject* descriptor = reinterpret_cast<PyWrapperDescrObject*>(wrapper);
    cls.init_slot = *descriptor->d_base;
    cls.init_slot.doc = cls.init_doc;
    // The descriptor now points at init_slot inside the ClassDef, a global that lives as long as
    // the process.
    descriptor->d_base = &cls.init_slot;
}

py::Ref member_qualname(const ClassDef& cls, const char* name) {
    return py::check(PyUnicode_FromFormat("%s.%s", cls.name(), name));
}

}  // namespace

void ready_type_with_metaclass(PyTypeObject* type) {
    py::check_status(PyType_Ready(type));
    PyObject* object = reinterpret_cast<PyObject*>(type);
    // Found through ordinary attribute look-up, so a plain class inherits the method, and with it
    // the metaclass, from a documented base.
    py::Ref method = py::Ref::steal(PyObject_GetAttrString(object, "__getmetaclass__"));
    if (!method) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::PythonError();
        PyErr_Clear();
        return;
    }
    // Called with None as the self argument, since no instance exists yet.
    py::Ref metaclass = py::check(PyObject_CallOneArg(method.get(), Py_None));
    if (!PyType_Check(metaclass.get())) py::raise(PyExc_TypeError, "__getmetaclass__ did not return a type");
    // The class keeps the reference for the life of the process.
    Py_SET_TYPE(object, reinterpret_cast<PyTypeObject*>(metaclass.release()));
    PyType_Modified(type);
}

void ready_class(ClassDef& cls) {
    PyTypeObject& t = cls.type;
    if (t.tp_flags & Py_TPFLAGS_READY) return;  // a start-up that failed after readiness is being repeated
    // The static type object is given one reference, so it is never deallocated.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1);
    t.tp_name = cls.qualified_name;
    // Flags are reset here; configure adds any others afterwards.
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    t.tp_base = cls.base;
    if (cls.configure) cls.configure(t);
    // Static types directly below object get no constructor of their own otherwise; the classes are instantiable.
    if (!t.tp_base && !t.tp_new) t.tp_new = PyType_GenericNew;
    py::check_status(PyType_Ready(&t));
    // After readiness, because PyType_Ready creates the __init__ wrapper whose record is replaced.
    if (cls.init_doc) attach_init_doc(cls);
    if (cls.listing == Listing::documented) {
        py::Ref name = py::check(PyUnicode_InternFromString("__getmetaclass__"));
        py::Ref function = py::make_function({"__getmetaclass__", "self", getmetaclass},
                                             member_qualname(cls, "__getmetaclass__").get(), nullptr,
                                             reinterpret_cast<PyObject*>(&t));
        store_in(&t, name.get(), function.get());
    }
    // PyType_Ready is repeated there on a type already ready, which does nothing; the metaclass is
    // installed last.
    ready_type_with_metaclass(&t);
}

py::Ref property_doc(const char* sentence) {
    return py::check(PyUnicode_FromFormat("\n        %s\n        \n\n        ", sentence));
}

py::Ref ClassBinder::make(const py::FunctionSpec& spec, PyTypeObject* self_type) {
    return py::make_function(spec, member_qualname(cls_, spec.name).get(), self_type);
}

void ClassBinder::store(PyObject* name, PyObject* value) { store_in(&cls_.type, name, value); }

PyObject* ClassBinder::method(const py::FunctionSpec& spec, PyObject* defaults, PyObject* kwdefaults) {
    py::Ref function = make(spec, &cls_.type);
    py::set_defaults(function.get(), defaults, kwdefaults);
    py::Ref name = py::check(PyUnicode_InternFromString(spec.name));
    store(name.get(), function.get());
    // Borrowed: the class's dict holds the reference.
    return function.get();
}

PyObject* ClassBinder::static_method(const py::FunctionSpec& spec, PyObject* defaults) {
    py::Ref function = make(spec, nullptr);
    py::set_defaults(function.get(), defaults, nullptr);
    py::Ref name = py::check(PyUnicode_InternFromString(spec.name));
    store(name.get(), function.get());
    // The stored function is replaced by a staticmethod wrapping it, which keeps the returned
    // pointer alive.
    decorate(spec.name, reinterpret_cast<PyObject*>(&PyStaticMethod_Type));
    return function.get();
}

void ClassBinder::property(const char* name, py::Implementation getter, const char* sentence) {
    py::Ref function = make({name, "self", getter}, &cls_.type);
    if (sentence) py::check_status(PyObject_SetAttrString(function.get(), "__doc__", property_doc(sentence).get()));
    py::Ref key = py::check(PyUnicode_InternFromString(name));
    store(key.get(), function.get());
    // The doc is set on the function itself before toolkit().constant wraps it and the result
    // replaces it in the namespace.
    decorate(name, toolkit().constant.get());
}

void ClassBinder::value(const char* name, PyObject* value) {
    py::Ref key = py::check(PyUnicode_InternFromString(name));
    store(key.get(), value);
}

void ClassBinder::signature(const char* name, const char* text) {
    py::Ref decorator = py::check(PyObject_CallFunction(toolkit().signature.get(), "s", text));
    decorate(name, decorator.get());
}

void ClassBinder::internal(const char* name) { decorate(name, toolkit().internal.get()); }

void ClassBinder::undocument_slots(const char* keep) {
    Py_ssize_t position = 0;
    PyObject *name, *value;
    while (PyDict_Next(cls_.type.tp_dict, &position, &name, &value)) {
        if (!Py_IS_TYPE(value, &PyWrapperDescr_Type) || PyUnicode_CompareWithASCIIString(name, "__init__") == 0 ||
            (keep && PyUnicode_CompareWithASCIIString(name, keep) == 0))
            continue;
        auto* descriptor = reinterpret_cast<PyWrapperDescrObject*>(value);
        // Wrappers without text keep sharing the interpreter's record.
        if (!descriptor->d_base->doc) continue;
        // The slot records are shared by every class; this class gets its own copy, kept for the process.
        auto* record = new wrapperbase(*descriptor->d_base);
        record->doc = nullptr;
        descriptor->d_base = record;
    }
}

void ClassBinder::decorate(const char* name, PyObject* decorator) {
    py::Ref key = py::check(PyUnicode_InternFromString(name));
    // Read through the class, so a member inherited from a base is decorated and stored as this
    // class's own, shadowing the base's.
    py::Ref member = py::check(PyObject_GetAttr(reinterpret_cast<PyObject*>(&cls_.type), key.get()));
    py::Ref decorated = py::check(PyObject_CallOneArg(decorator, member.get()));
    store(key.get(), decorated.get());
}

}  // namespace qvx
