#include "py/compat.hpp"
#include "py/error.hpp"

#include <frameobject.h>

#include <cstring>
#include <dlfcn.h>

namespace qvx::py {

bool holds_interpreter() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
    return PyThreadState_GetUnchecked() != nullptr;
#elif PY_VERSION_HEX >= 0x030C0000
    return _PyThreadState_UncheckedGet() != nullptr;
#else
    return PyGILState_Check();  // the unchecked getter of 3.11 reads the thread that holds the lock, not this one
#endif
}

const char* type_name(PyTypeObject* type) noexcept {
    const char* dot = std::strrchr(type->tp_name, '.');
    return dot ? dot + 1 : type->tp_name;
}

#if PY_VERSION_HEX >= 0x030C0000
PyObject* take_error() noexcept { return PyErr_GetRaisedException(); }

void set_error(PyObject* exception) noexcept {
    if (exception) PyErr_SetRaisedException(exception);
}
#else
PyObject* take_error() noexcept {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type) return nullptr;
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback && value) PyException_SetTraceback(value, traceback);
    Py_XDECREF(traceback);
    Py_DECREF(type);
    return value;
}

void set_error(PyObject* exception) noexcept {
    if (exception)
        PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception))), exception,
                      PyException_GetTraceback(exception));
}
#endif

int optional_attr(PyObject* o, PyObject* name, PyObject** result) {
#if PY_VERSION_HEX >= 0x030D0000
    return PyObject_GetOptionalAttr(o, name, result);
#else
    return _PyObject_LookupAttr(o, name, result);
#endif
}

PyObject* generic_attr_or_null(PyObject* self, PyObject* name) {
    return _PyObject_GenericGetAttrWithDict(self, name, nullptr, 1);
}

PyObject* type_lookup(PyTypeObject* type, PyObject* name) noexcept { return _PyType_Lookup(type, name); }

PyObject** instance_dict(PyObject* o) noexcept { return _PyObject_GetDictPtr(o); }

void renew_reference(PyObject* o) noexcept { _Py_NewReference(o); }

// What the interpreter's own traceback of a C function does, with public calls: a frame of an empty code object
// named for the function.
void add_traceback(const char* function, const char* file, int line) noexcept {
    PyObject* pending = take_error();
    Ref globals = Ref::steal(PyDict_New());
    Ref code = Ref::steal(reinterpret_cast<PyObject*>(PyCode_NewEmpty(file, function, line)));
    Ref frame = globals && code ? Ref::steal(reinterpret_cast<PyObject*>(PyFrame_New(
                                      PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code.get()),
                                      globals.get(), nullptr)))
                                : Ref();
    PyErr_Clear();  // without its frame the traceback is only shorter
    set_error(pending);
    if (frame) PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(frame.get()));
}

std::size_t size_of(PyObject* o) noexcept {
    PyObject* getsizeof = PySys_GetObject("getsizeof");
    Ref size = getsizeof ? Ref::steal(PyObject_CallOneArg(getsizeof, o)) : Ref();
    const std::size_t bytes = size ? PyLong_AsSize_t(size.get()) : 0;
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return 0;
    }
    return bytes;
}

bool is_main_thread() {
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) return false;
    Ref threading = Ref::steal(PyImport_ImportModule("threading"));
    Ref main = threading ? Ref::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr)) : Ref();
    Ref ident = main ? Ref::steal(PyObject_GetAttrString(main.get(), "ident")) : Ref();
    if (!ident) throw PythonError();
    const unsigned long main_ident = PyLong_AsUnsignedLong(ident.get());
    if (main_ident == static_cast<unsigned long>(-1) && PyErr_Occurred()) throw PythonError();
    return main_ident == PyThread_get_thread_ident();
}

std::uint64_t dict_version(PyObject* dict) noexcept {
#if PY_VERSION_HEX < 0x030E0000 && !defined(Py_GIL_DISABLED)
    // Deprecated from 3.12 on for what it no longer promises (a tag unique among all dictionaries); it still changes
    // with every change of this one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
#pragma GCC diagnostic pop
#else
    return 0;
#endif
}

// Up to 3.13 the loop is this one function, and BINARY_OP calls the number protocol from it with the operands'
// references on its stack; a later release may borrow them from the frame's variables.
const void* eval_loop_address() noexcept {
#if PY_VERSION_HEX < 0x030E0000
    return dlsym(RTLD_DEFAULT, "_PyEval_EvalFrameDefault");
#else
    return nullptr;
#endif
}

namespace {

bool is_text(PyObject* o, const char* text) { return PyUnicode_Check(o) && PyUnicode_CompareWithASCIIString(o, text) == 0; }

}  // namespace

// Read with `dis`, whose instructions name their variables on every release. 3.13 joins two neighbouring
// instructions into one whose argument is the pair of names: both are stores in STORE_FAST_STORE_FAST, the first
// in STORE_FAST_LOAD_FAST.
Ref stored_locals(PyObject* code) {
    Ref names = check(PyList_New(0));
    Ref dis = check(PyImport_ImportModule("dis"));
    Ref instructions = check(PyObject_CallMethod(dis.get(), "get_instructions", "O", code));
    Ref iterator = check(PyObject_GetIter(instructions.get()));
    while (Ref instruction = Ref::steal(PyIter_Next(iterator.get()))) {
        Ref opname = check(PyObject_GetAttrString(instruction.get(), "opname"));
        const bool single = is_text(opname.get(), "STORE_FAST") || is_text(opname.get(), "STORE_DEREF") ||
                            is_text(opname.get(), "STORE_FAST_MAYBE_NULL");
        const bool both = is_text(opname.get(), "STORE_FAST_STORE_FAST");
        if (!single && !both && !is_text(opname.get(), "STORE_FAST_LOAD_FAST")) continue;
        Ref argval = check(PyObject_GetAttrString(instruction.get(), "argval"));
        if (PyUnicode_Check(argval.get())) {
            check_status(PyList_Append(names.get(), argval.get()));
            continue;
        }
        if (!PyTuple_Check(argval.get()) || PyTuple_GET_SIZE(argval.get()) != 2) continue;
        for (Py_ssize_t i = 0; i < (both ? 2 : 1); ++i)
            check_status(PyList_Append(names.get(), PyTuple_GET_ITEM(argval.get(), i)));
    }
    if (PyErr_Occurred()) throw PythonError();
    return names;
}

}  // namespace qvx::py
