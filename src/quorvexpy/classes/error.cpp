/*
 * Defines QuorvexError, a subclass of Exception that carries a 32-bit library error code and a
 * message. `error_new` fills in default fields, and `error_init` parses `(arg1, arg2=None)`. A str
 * or bytes `arg1` becomes the message with code -1; any other `arg1` is converted to an int code,
 * and the message is `arg2` or the library's explanation of that code. `raise_quorvex_error`
 * builds an instance from a code and throws, and `note_error` attaches a note to whatever
 * exception is pending.
 */
#include "classes/error.hpp"
#include "py/compat.hpp"

#include "base/strings.hpp"
#include "quorvex.h"

#include <cstddef>

namespace qvx {

namespace {

PyTypeObject* exception_base() { return reinterpret_cast<PyTypeObject*>(PyExc_Exception); }

PyObject* error_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject* self = exception_base()->tp_new(type, args, kwargs);
    if (!self) return nullptr;
    // These defaults keep the getters and `error_dealloc` working on an object whose `__init__`
    // was never run or failed.
    as_error(self)->errno_ = 0;
    as_error(self)->message_ = Py_NewRef(Py_None);
    return self;
}

void error_dealloc(PyObject* self) {
    // The field is released before the base deallocation frees the object's memory.
    Py_CLEAR(as_error(self)->message_);
    exception_base()->tp_dealloc(self);
}

std::int32_t to_int32(PyObject* code) {
    const long value = PyLong_AsLong(code);
    if (value == -1 && PyErr_Occurred()) throw py::PythonError();
    // This matters where `long` is 64 bits: 2**31 passes `PyLong_AsLong` but raises OverflowError
    // here. Where `long` is 32 bits, `PyLong_AsLong` raises the error itself.
    if (value < INT32_MIN || value > INT32_MAX) py::raise(PyExc_OverflowError, "value too large to convert to int");
    return static_cast<std::int32_t>(value);
}

// The library's text for a code; it belongs to the library and is copied, never released.
const char* explanation(std::int32_t code) {
    const char* text = QVXexplainerror(code);
    // A null text from the library becomes "Unknown error".
    return text ? text : "Unknown error";
}

int error_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::entry_status([&] {
        // The signature is created once per process and never freed.
        static const py::Signature* signature = new py::Signature("arg1, arg2");
        // A one-element defaults tuple makes only the last parameter, `arg2`, optional, with None
        // as its value.
        py::Ref defaults = py::check(PyTuple_Pack(1, Py_None));
        PyObject* arg[2];
        signature->bind_call("__init__", args, kwargs, defaults.get(), nullptr, arg);
        py::check_str_argument(arg[1], "arg2");

        std::int32_t code = -1;
        py::Ref message;
        // In this branch the code stays -1 and `arg2` is ignored.
        if (PyUnicode_Check(arg[0]) || PyBytes_Check(arg[0])) {
            message = py::Ref::borrow(arg[0]);
        } else {
            // `PyNumber_Long` also accepts floats and truncates them, so 3.7 gives code 3.
            py::Ref number = py::check(PyNumber_Long(arg[0]));
            code = to_int32(number.get());
            message = arg[1] == Py_None ? py::check(PyBytes_FromString(explanation(code))) : py::Ref::borrow(arg[1]);
        }
        if (PyBytes_Check(message.get())) message = chars2str(message.get());
        py::check_text(message.get());

        ErrorObject* error = as_error(self);
        error->errno_ = code;
        Py_SETREF(error->message_, message.release());
        py::Ref base_args = py::check(PyTuple_Pack(1, error->message_));
        // Exception's own initialiser receives only the message, so `args` and `str()` of the
        // exception show the message, not the code.
        py::check_status(exception_base()->tp_init(self, base_args.get(), nullptr));
    });
}

void configure(PyTypeObject& t) {
    t.tp_base = exception_base();
    t.tp_basicsize = sizeof(ErrorObject);
    t.tp_flags |= Py_TPFLAGS_HAVE_GC;
    t.tp_traverse = exception_base()->tp_traverse;
    t.tp_clear = exception_base()->tp_clear;
    t.tp_new = error_new;
    t.tp_init = error_init;
    t.tp_dealloc = error_dealloc;
    t.tp_doc = "Quorvex exception class to identify an error occurred in the system.";
}

py::Ref get_errno(const py::Call& call) { return py::check(PyLong_FromLong(as_error(call[0])->errno_)); }

// Borrowing returns a new reference to the stored message.
py::Ref get_message(const py::Call& call) { return py::Ref::borrow(as_error(call[0])->message_); }

}  // namespace

ClassDef quorvex_error_class{"quorvexpy.QuorvexError", Listing::documented, nullptr, configure};

void bind_quorvex_error_members() {
    ClassBinder binder(quorvex_error_class);
    binder.property("errno", get_errno, "The error code corresponding to the current exception.");
    binder.property("message", get_message, "Text description corresponding to the current exception");
}

void raise_quorvex_error(int code) {
    PyObject* type = reinterpret_cast<PyObject*>(&quorvex_error_class.type);
    py::Ref number = py::check(PyLong_FromLong(code));
    // Calling the type with the code alone sends `error_init` to the branch that looks up the
    // library's explanation.
    py::Ref error = py::check(PyObject_CallOneArg(type, number.get()));
    PyErr_SetObject(type, error.get());
    throw py::PythonError();
}

void note_error(const char* note) noexcept {
    PyObject* exception = py::take_error();
    // When no exception is pending, nothing is called. Where `add_note` is missing or fails, the
    // error it raises is cleared on the next line.
    py::Ref added = exception ? py::Ref::steal(PyObject_CallMethod(exception, "add_note", "s", note)) : py::Ref();
    PyErr_Clear();  // without its note the error is still the right one
    // The exception taken above is handed back whether or not the note was added.
    py::set_error(exception);
}

}  // namespace qvx
