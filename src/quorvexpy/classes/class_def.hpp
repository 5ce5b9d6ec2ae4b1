// How a class of the module is defined. Each class has one ClassDef in its subsystem's folder; start-up readies the
// classes in their fixed order and later binds their named members. A subsystem gives its class fields and slots in
// `configure` and its named members in `bind`, without touching start-up:
//
//     void configure(PyTypeObject& t) { t.tp_basicsize = sizeof(VarObject); t.tp_dealloc = ...; }
//     void bind(ClassBinder& b) { b.method({"sameAs", "self, var", same_as, same_as_doc}); b.property(...); }
//     ClassDef var_class{"quorvexpy.Var", Listing::documented, &operand_class.type, configure, bind};
//
// A class whose constructor is documented names the text in `init_doc`; it is attached to the `__init__` slot.
#pragma once

#include "py/function.hpp"

namespace qvx {

class ClassBinder;

// Whether the class defines `__getmetaclass__`, so that dir() of the class lists its documented members.
enum class Listing { plain, documented };

struct ClassDef {
    const char* qualified_name;  // "quorvexpy.<Class>", the type's tp_name
    Listing listing;
    PyTypeObject* base;  // null: object
    // Runs before type readiness, after the name, the base and the flags Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE are
    // set; it adds the basic size, further flags, slots and the C-level method table.
    void (*configure)(PyTypeObject& type) = nullptr;
    void (*bind)(ClassBinder& binder) = nullptr;
    const char* init_doc = nullptr;
    PyTypeObject type{};
    wrapperbase init_slot{};  // the class's own copy of the shared slot record, carrying init_doc

    const char* name() const;  // the class name without the module
};

// Readies the class: its configuration, type readiness, `__getmetaclass__` and the metaclass it returns.
void ready_class(ClassDef& cls);

// Readies a type and, when it has `__getmetaclass__`, installs the class that method returns as its metaclass.
void ready_type_with_metaclass(PyTypeObject* type);

// The documentation layout of the module's read-only properties around one sentence.
py::Ref property_doc(const char* sentence);

// Binds named members into a class's namespace, in call order, each visible at once to attribute look-ups.
class ClassBinder {
public:
    explicit ClassBinder(ClassDef& cls) : cls_(cls) {}

    // A method; the first parameter must be "self" and receives an instance of the class. Returns the function.
    PyObject* method(const py::FunctionSpec& spec, PyObject* defaults = nullptr, PyObject* kwdefaults = nullptr);
    // A static method: no instance is passed, also when called through one. Returns the function.
    PyObject* static_method(const py::FunctionSpec& spec, PyObject* defaults = nullptr);
    // A read-only property over a getter taking the instance; `sentence` is its documentation (null: none).
    void property(const char* name, py::Implementation getter, const char* sentence);
    // A plain class attribute.
    void value(const char* name, PyObject* value);
    // Decorators applied to a bound member, read back from the class by name.
    void signature(const char* name, const char* text);
    void internal(const char* name);
    // Takes the interpreter's texts off the class's slot wrappers (`__iadd__` and the like), `__init__` and `keep`
    // excepted, so that its listing shows only the members it documents.
    void undocument_slots(const char* keep = nullptr);

private:
    py::Ref make(const py::FunctionSpec& spec, PyTypeObject* self_type);
    void store(PyObject* name, PyObject* value);
    void decorate(const char* name, PyObject* decorator);

    ClassDef& cls_;
};

}  // namespace qvx
