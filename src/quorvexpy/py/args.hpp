// Argument conversion in one place, with the system's fixed messages. Every function object of the module parses its
// call through `Signature::bind`; typed arguments go through the converters below.
#pragma once

#include "py/error.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qvx::py {

// The parameter list of a callable, parsed once from its text: "self, lb, ub", "self, *query", "*args, **kwargs",
// "self, *indices, lb, ub" (names after a star argument are keyword-only; a bare "*" starts them too).
class Signature {
public:
    explicit Signature(const char* text);

    int positional() const { return npositional_; }
    int keyword_only() const { return nkwonly_; }
    int slots() const { return npositional_ + nkwonly_; }
    bool has_star() const { return star_; }
    bool has_kwstar() const { return kwstar_; }
    // Argument names in code-object order: positional, keyword-only, star name, double-star name.
    const std::vector<Ref>& names() const { return names_; }
    // "def <name>(<parameters>): pass", the source of the code object that introspection reads.
    const std::string& parameters() const { return parameters_; }

    struct Bound {
        Ref star;    // tuple of the surplus positional arguments, when the signature has a star argument
        Ref kwstar;  // dict of the unknown keyword arguments, when it has a double-star argument
    };
    // Fills out[0 .. slots()) with borrowed references (defaults included) and reports wrong calls with the fixed
    // messages under the callable's name `name`. `defaults` (tuple or null) belongs to the last positionals,
    // `kwdefaults` (dict or null) to the keyword-only ones.
    Bound bind(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject* defaults,
               PyObject* kwdefaults, PyObject** out) const;
    // The same for a call in tuple and dict form (type slots such as __init__).
    Bound bind_call(const char* name, PyObject* args, PyObject* kwargs, PyObject* defaults, PyObject* kwdefaults,
                    PyObject** out) const;

private:
    int find(PyObject* keyword) const;
    [[noreturn]] void raise_count(const char* name, bool exact, Py_ssize_t min, Py_ssize_t nargs) const;

    std::vector<Ref> names_;
    std::string parameters_;
    int npositional_ = 0;
    int nkwonly_ = 0;
    bool star_ = false;
    bool kwstar_ = false;
    bool method_ = false;  // the first parameter is `self`
};

// "%.200s() takes %.8s %zd positional argument%.1s (%zd given)"
[[noreturn]] void raise_argument_count(const char* name, bool exact, Py_ssize_t min, Py_ssize_t max,
                                       Py_ssize_t given);

// A C int argument: an int directly (OverflowError outside 32 bits); anything else through its integer conversion,
// a float truncated; TypeError "an integer is required" without one.
std::int32_t to_int(PyObject* value);
// A C double argument: anything with a float conversion, except a complex number (numpy's complex scalars have one,
// which drops the imaginary part); that is refused with the TypeError float() raises for Python's.
double to_double(PyObject* value);

// An argument declared as `type`: an instance of it or of a subclass, or None where `none_ok`; otherwise TypeError
// "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)".
void check_argument(PyObject* value, PyTypeObject* type, const char* argname, bool none_ok = true);
// An argument declared as `str`: exactly a str (a subclass is refused) or None.
void check_str_argument(PyObject* value, const char* argname);
// An argument declared as an exact builtin type (dict, list, ...): exactly an instance of it or None.
void check_exact_argument(PyObject* value, PyTypeObject* type, const char* argname);
// A value stored into a text variable: exactly a str or None; otherwise TypeError "Expected %s, got %.200s".
void check_text(PyObject* value);
// The same check for another exact type, `expected` naming it in the message ("list", "tuple").
void check_exact(PyObject* value, PyTypeObject* type, const char* expected);
// A value cast to one of the module's classes: TypeError "Cannot convert %.200s to %.200s" otherwise.
void check_cast(PyObject* value, PyTypeObject* type);

}  // namespace qvx::py
