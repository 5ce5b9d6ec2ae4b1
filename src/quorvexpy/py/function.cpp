/*
 * Implements the callable type that class members and module functions are made of. make_function
 * parses the Signature once and fills every field before tracking the object. A call arrives
 * through vectorcall: function_vectorcall either passes the caller's argument array straight
 * through or binds it into a local array, checks the receiver for methods, and runs the
 * implementation inside entry, so a thrown PythonError becomes a null return with the exception
 * set. The attribute accessors give introspection what a Python function offers; the code object
 * is compiled on first read from the signature text.
 */
#include "py/function.hpp"

#include <structmember.h>

#include <cstddef>
#include <memory>

namespace qvx::py {

struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    Implementation implementation;
    Signature* signature;  // owned
    // Null for module functions; when set, the first bound argument must be an instance of it or
    // of a subclass.
    PyTypeObject* self_type;
    PyObject* name;
    PyObject* qualname;
    PyObject* module;
    PyObject* doc;
    // tp_dictoffset points here, so the generic __dict__ helpers create the dictionary on demand.
    PyObject* dict;
    // Null means no defaults; the setters store a tuple (here) or a dict (kwdefaults), None being
    // stored as null.
    PyObject* defaults;
    PyObject* kwdefaults;
    PyObject* annotations;
    PyObject* code;  // made on first use: only introspection reads it
    PyObject* closure;
};

// Null when make_function was given no closure.
PyObject* Call::closure() const { return function->closure; }

namespace {

// Bound arguments of signatures with up to this many slots go into an array on the C stack; larger
// ones use a heap array.
constexpr int kStackSlots = 16;

FunctionObject* as_function(PyObject* self) { return reinterpret_cast<FunctionObject*>(self); }

// The function's name for the messages of a wrong call. `__name__` may be reassigned to a str that UTF-8 cannot
// encode (a lone surrogate); such a name is spelled with escapes, kept alive in `spelled`.
const char* message_name(PyObject* name, Ref& spelled) {
    if (const char* utf8 = PyUnicode_AsUTF8(name)) return utf8;
    // Only a failed encoding is recovered from; any other error propagates.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw PythonError();
    PyErr_Clear();
    spelled = check(PyUnicode_AsEncodedString(name, "utf-8", "backslashreplace"));
    return PyBytes_AS_STRING(spelled.get());
}

PyObject* function_vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    FunctionObject* f = as_function(callable);
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    return entry([&]() -> Ref {
        const Signature& sig = *f->signature;
        // args starts as the caller's own array and is replaced by the bound array when binding is
        // needed.
        Call call{f, args, nullptr, nullptr};
        PyObject* stack[kStackSlots];
        std::unique_ptr<PyObject*[]> heap;
        // Holds the star tuple and keyword dict alive until the implementation returns; the bound
        // array itself holds only borrowed references.
        Signature::Bound bound;
        // Example: "self, lb, ub" called with three positionals and no keywords takes the direct
        // path; with two, bind fills ub from the defaults.
        const bool direct = !kwnames && nargs == sig.positional() && sig.slots() == sig.positional() &&
                            !sig.has_star() && !sig.has_kwstar();
        if (!direct) {
            PyObject** out = stack;
            if (sig.slots() > kStackSlots) {
                heap.reset(new PyObject*[sig.slots()]);
                out = heap.get();
            }
            // The message name may point into this buffer, so it must outlive the bind call.
            Ref spelled;
            bound = sig.bind(message_name(f->name, spelled), args, nargs, kwnames, f->defaults, f->kwdefaults, out);
            call.args = out;
            call.star = bound.star.get();
            call.kwstar = bound.kwstar.get();
        }
        // Runs on both paths, so calling the method through its class with a foreign first
        // argument is refused.
        if (f->self_type && !PyObject_TypeCheck(call.args[0], f->self_type))
            raise_format(PyExc_TypeError, "descriptor '%U' requires a '%.100s' object but received a '%.100s'",
                         f->name, f->self_type->tp_name, Py_TYPE(call.args[0])->tp_name);
        Ref result = f->implementation(call);
        // The implementation may also return null with an exception set instead of throwing.
        if (!result) throw PythonError();
        return result;
    });
}

PyObject* function_descr_get(PyObject* self, PyObject* instance, PyObject*) {
    // Read through the class (no instance) or with None, the function itself comes back; otherwise
    // a bound method that puts the instance in front of the arguments.
    if (!instance || instance == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, instance);
}

// name and qualname are visited here but function_clear leaves them, so repr and the wrong-call
// messages keep working until dealloc releases them.
int function_traverse(PyObject* self, visitproc visit, void* arg) {
    FunctionObject* f = as_function(self);
    Py_VISIT(f->self_type);
    Py_VISIT(f->name);
    Py_VISIT(f->qualname);
    Py_VISIT(f->module);
    Py_VISIT(f->doc);
    Py_VISIT(f->dict);
    Py_VISIT(f->defaults);
    Py_VISIT(f->kwdefaults);
    Py_VISIT(f->annotations);
    Py_VISIT(f->code);
    Py_VISIT(f->closure);
    return 0;
}

int function_clear(PyObject* self) {
    FunctionObject* f = as_function(self);
    Py_CLEAR(f->self_type);
    Py_CLEAR(f->module);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->dict);
    Py_CLEAR(f->defaults);
    Py_CLEAR(f->kwdefaults);
    Py_CLEAR(f->annotations);
    Py_CLEAR(f->code);
    Py_CLEAR(f->closure);
    return 0;
}

void function_dealloc(PyObject* self) {
    FunctionObject* f = as_function(self);
    // Untracked first so the collector cannot traverse the object while its fields are being
    // released.
    PyObject_GC_UnTrack(self);
    function_clear(self);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    // The signature is a plain C++ object, freed here rather than by the collector.
    delete f->signature;
    PyObject_GC_Del(self);
}

PyObject* function_repr(PyObject* self) {
    // qualname is always a str, since its setter refuses anything else, as %U requires.
    return PyUnicode_FromFormat("<function %U at %p>", as_function(self)->qualname, self);
}

// Stores `value` in `*slot` after checking it with `accepts`; deletion and wrong types raise TypeError.
int set_checked(PyObject** slot, PyObject* value, bool accepts, const char* message) {
    // A null value is a deletion, which is refused like a wrong type.
    if (!value || !accepts) {
        PyErr_SetString(PyExc_TypeError, message);
        return -1;
    }
    Py_INCREF(value);
    // The new reference is stored before the old one is released.
    Py_SETREF(*slot, value);
    return 0;
}

// Unset doc, defaults and kwdefaults read back as None.
PyObject* none_or(PyObject* value) { return Py_NewRef(value ? value : Py_None); }

PyObject* get_name(PyObject* self, void*) { return Py_NewRef(as_function(self)->name); }
int set_name(PyObject* self, PyObject* value, void*) {
    return set_checked(&as_function(self)->name, value, value && PyUnicode_Check(value),
                       "__name__ must be set to a string object");
}
PyObject* get_qualname(PyObject* self, void*) { return Py_NewRef(as_function(self)->qualname); }
int set_qualname(PyObject* self, PyObject* value, void*) {
    return set_checked(&as_function(self)->qualname, value, value && PyUnicode_Check(value),
                       "__qualname__ must be set to a string object");
}
PyObject* get_doc(PyObject* self, void*) { return none_or(as_function(self)->doc); }
int set_doc(PyObject* self, PyObject* value, void*) {
    // Any object is accepted; deletion stores null, which reads back as None.
    Py_XINCREF(value);
    Py_XSETREF(as_function(self)->doc, value);
    return 0;
}
PyObject* get_defaults(PyObject* self, void*) { return none_or(as_function(self)->defaults); }
int set_defaults_attr(PyObject* self, PyObject* value, void*) {
    // Assigning None and deleting both clear the defaults, so bind then sees none.
    if (value == Py_None) value = nullptr;
    if (value && !PyTuple_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__defaults__ must be set to a tuple object");
        return -1;
    }
    Py_XINCREF(value);
    Py_XSETREF(as_function(self)->defaults, value);
    return 0;
}
PyObject* get_kwdefaults(PyObject* self, void*) { return none_or(as_function(self)->kwdefaults); }
int set_kwdefaults_attr(PyObject* self, PyObject* value, void*) {
    // None and deletion both clear the keyword-only defaults.
    if (value == Py_None) value = nullptr;
    if (value && !PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__kwdefaults__ must be set to a dict object");
        return -1;
    }
    Py_XINCREF(value);
    Py_XSETREF(as_function(self)->kwdefaults, value);
    return 0;
}
PyObject* get_annotations(PyObject* self, void*) {
    FunctionObject* f = as_function(self);
    // Made on first read and kept, so changes to the returned dictionary persist; null with
    // MemoryError if it cannot be made.
    if (!f->annotations && !(f->annotations = PyDict_New())) return nullptr;
    return Py_NewRef(f->annotations);
}
int set_annotations(PyObject* self, PyObject* value, void*) {
    return set_checked(&as_function(self)->annotations, value, value && PyDict_Check(value),
                       "__annotations__ must be set to a dict object");
}

// A code object carrying the argument names and kinds, compiled from an empty function of the same parameters.
Ref make_code(FunctionObject* f) {
    // For parameters "self, lb, ub" the source is "def f(self, lb, ub):\n    pass\n"; the module's
    // constants hold the code object of f, which replace() renames to the function's current name
    // and qualified name.
    const std::string source = "def f(" + f->signature->parameters() + "):\n    pass\n";
    Ref module_code = check(Py_CompileString(source.c_str(), "<quorvexpy>", Py_file_input));
    Ref consts = check(PyObject_GetAttrString(module_code.get(), "co_consts"));
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(consts.get()); ++i) {
        PyObject* item = PyTuple_GET_ITEM(consts.get(), i);
        if (!PyCode_Check(item)) continue;
        Ref replace = check(PyObject_GetAttrString(item, "replace"));
        Ref kwargs = check(Py_BuildValue("{sOsO}", "co_name", f->name, "co_qualname", f->qualname));
        Ref empty = check(PyTuple_New(0));
        return check(PyObject_Call(replace.get(), empty.get(), kwargs.get()));
    }
    // Reached only if compiling yields no code object among the constants.
    raise(PyExc_SystemError, "no code object for a function signature");
}

PyObject* get_code(PyObject* self, void*) {
    FunctionObject* f = as_function(self);
    return entry([&] {
        // Cached once: a later change of __name__ or __qualname__ does not reach the stored code
        // object.
        if (!f->code) f->code = make_code(f).release();
        return Ref::borrow(f->code);
    });
}

// __code__ has no setter, so assigning it raises; __dict__ goes through the dictionary slot at
// tp_dictoffset.
PyGetSetDef function_getset[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__doc__", get_doc, set_doc, nullptr, nullptr},
    {"__defaults__", get_defaults, set_defaults_attr, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, set_kwdefaults_attr, nullptr, nullptr},
    {"__annotations__", get_annotations, set_annotations, nullptr, nullptr},
    {"__code__", get_code, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Pickled by reference, as the interpreter's own functions are: the qualified name is looked up in the module.
PyObject* function_reduce(PyObject* self, PyObject*) { return Py_NewRef(as_function(self)->qualname); }

// __reduce__ returning a string makes pickle look the qualified name up in __module__.
PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef function_members[] = {
    {"__module__", T_OBJECT, offsetof(FunctionObject, module), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyTypeObject make_function_type() {
    PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
    t.tp_name = "quorvexpy.function";
    t.tp_basicsize = sizeof(FunctionObject);
    // With Py_TPFLAGS_HAVE_VECTORCALL every call reads the pointer at tp_vectorcall_offset;
    // PyVectorcall_Call turns tuple-and-dict calls into the same vectorcall; the method-descriptor
    // flag lets the interpreter call with the instance prepended without creating a bound method.
    // Without Py_TPFLAGS_BASETYPE the type cannot be subclassed.
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR;
    t.tp_vectorcall_offset = offsetof(FunctionObject, vectorcall);
    t.tp_call = PyVectorcall_Call;
    t.tp_descr_get = function_descr_get;
    t.tp_traverse = function_traverse;
    t.tp_clear = function_clear;
    t.tp_dealloc = function_dealloc;
    t.tp_repr = function_repr;
    t.tp_getset = function_getset;
    t.tp_members = function_members;
    t.tp_methods = function_methods;
    t.tp_dictoffset = offsetof(FunctionObject, dict);
    return t;
}

}  // namespace

PyTypeObject* function_type() {
    // Built once, on the first call; C++ makes this initialization happen exactly once even across
    // threads.
    static PyTypeObject type = make_function_type();
    return &type;
}

Ref make_function(const FunctionSpec& spec, PyObject* qualname, PyTypeObject* self_type, PyObject* closure) {
    // Every step that can fail runs before the object is allocated; if one throws, unique_ptr
    // frees the parsed signature.
    auto signature = std::make_unique<Signature>(spec.parameters);
    Ref name = check(PyUnicode_InternFromString(spec.name));
    Ref module = check(PyUnicode_InternFromString("quorvexpy"));
    Ref doc = spec.doc ? check(PyUnicode_FromString(spec.doc)) : Ref();
    FunctionObject* f = PyObject_GC_New(FunctionObject, function_type());
    if (!f) throw PythonError();
    f->vectorcall = function_vectorcall;
    f->implementation = spec.implementation;
    f->signature = signature.release();
    // A method's function keeps its class alive through this reference.
    f->self_type = reinterpret_cast<PyTypeObject*>(Py_XNewRef(reinterpret_cast<PyObject*>(self_type)));
    f->name = Py_NewRef(name.get());
    // Without a qualified name, the plain name serves for both.
    f->qualname = Py_NewRef(qualname ? qualname : name.get());
    f->module = module.release();
    f->doc = doc.release();
    f->dict = nullptr;
    f->defaults = nullptr;
    f->kwdefaults = nullptr;
    f->annotations = nullptr;
    f->code = nullptr;
    f->closure = Py_XNewRef(closure);
    // Every field is set before tracking, since the collector may traverse the object from here
    // on.
    PyObject_GC_Track(f);
    return Ref::steal(reinterpret_cast<PyObject*>(f));
}

void set_defaults(PyObject* function, PyObject* defaults, PyObject* kwdefaults) {
    // The pointer is cast unchecked, so only objects from make_function may be passed; the values
    // are not type-checked either.
    FunctionObject* f = as_function(function);
    // Taking the new reference before Py_XSETREF releases the old one keeps passing the already
    // stored object correct.
    Py_XINCREF(defaults);
    Py_XSETREF(f->defaults, defaults);
    Py_XINCREF(kwdefaults);
    Py_XSETREF(f->kwdefaults, kwdefaults);
}

}  // namespace qvx::py
