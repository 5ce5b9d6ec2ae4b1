// The function type that class members and module functions are made of. It behaves like a Python function for
// introspection (name, qualified name, module, settable __doc__, __dict__, __defaults__, __kwdefaults__, a code
// object with the argument names) so that inspect.signature and help() work, binds to instances like a function,
// and is called through vectorcall with its arguments already matched to its parameters.
#pragma once

#include "py/args.hpp"

namespace qvx::py {

struct FunctionObject;

// What an implementation receives: the parameters in signature order (defaults filled in), then the surplus
// positionals and unknown keywords where the signature collects them.
struct Call {
    FunctionObject* function;
    PyObject* const* args;
    PyObject* star;
    PyObject* kwstar;

    PyObject* operator[](int i) const { return args[i]; }
    // The object the function was made with (for example the class a shared implementation serves).
    PyObject* closure() const;
};

// Returns a new reference, or throws / returns null with an exception set.
using Implementation = Ref (*)(const Call& call);

struct FunctionSpec {
    const char* name;
    const char* parameters;  // Signature text
    Implementation implementation;
    const char* doc = nullptr;  // none: __doc__ is None
};

// Makes a function object. `qualname` defaults to the name; `self_type`, when given, is the class whose instances
// the first argument must be (methods); `closure` is handed to the implementation.
Ref make_function(const FunctionSpec& spec, PyObject* qualname = nullptr, PyTypeObject* self_type = nullptr,
                  PyObject* closure = nullptr);

// Replaces the defaults of a function object made by make_function (tuple or null, dict or null).
void set_defaults(PyObject* function, PyObject* defaults, PyObject* kwdefaults);

// The type object, readied at start-up with the module's other internal types.
PyTypeObject* function_type();

}  // namespace qvx::py
