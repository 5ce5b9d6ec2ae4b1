/*
 * Turns a textual parameter list into a Signature that binds vectorcall or tuple-and-dict
 * arguments into a flat array of slots. Binding applies defaults, builds *args and **kwargs
 * containers, and raises Python-style TypeErrors for wrong counts and for unknown or repeated
 * keywords. Slots hold the positional names first, then the keyword-only names, then the star and
 * double-star names. The file also converts arguments to 32-bit ints and doubles and checks an
 * argument's type, reporting each failure by raising a Python exception.
 */
#include "py/args.hpp"

#include <climits>
#include <cstring>

namespace qvx::py {

namespace {

// Splits "a, b, *c, d, **e" into its names with their markers.
std::vector<std::string> split_parameters(const char* text) {
    std::vector<std::string> parts;
    std::string current;
    for (const char* c = text;; ++c) {
        // Spaces are dropped anywhere and empty parts are skipped, so "a, ,b" gives {"a", "b"}.
        if (*c == ',' || *c == '\0') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
            if (*c == '\0') break;
        } else if (*c != ' ') {
            current += *c;
        }
    }
    return parts;
}

// Names are interned so that keywords passed as interned strings can match by identity in
// Signature::find.
Ref interned(const std::string& name) {
    PyObject* s = PyUnicode_InternFromString(name.c_str());
    if (!s) throw PythonError();
    return Ref::steal(s);
}

// Python's complex numbers and the other complex types that are no real numbers: those with a complex conversion
// that count as numbers.Complex but not as numbers.Real (numpy's complex scalars convert to float too, dropping the
// imaginary part). A Decimal has a complex conversion and is neither: float() takes it by its value, and so do we.
bool is_complex_number(PyObject* value) {
    // int, float and their subclasses count as real without any further test.
    if (PyFloat_Check(value) || PyLong_Check(value)) return false;
    if (PyComplex_Check(value)) return true;
    static PyObject* name = interned("__complex__").release();
    // The type, not the instance, must provide __complex__.
    if (PyObject_HasAttr(reinterpret_cast<PyObject*>(Py_TYPE(value)), name) != 1) return false;
    // The numbers module and its ABCs are fetched once, on the first value that gets this far.
    static PyObject* numbers = check(PyImport_ImportModule("numbers")).release();
    static PyObject* complex_abc = check(PyObject_GetAttrString(numbers, "Complex")).release();
    static PyObject* real_abc = check(PyObject_GetAttrString(numbers, "Real")).release();
    const int is_complex = PyObject_IsInstance(value, complex_abc);
    if (is_complex <= 0) {
        if (is_complex < 0) throw PythonError();
        return false;
    }
    const int is_real = PyObject_IsInstance(value, real_abc);
    if (is_real < 0) throw PythonError();
    // A complex-convertible number that is not Real is refused.
    return is_real == 0;
}

[[noreturn]] void refuse_complex(PyObject* value) {
    raise_format(PyExc_TypeError, "float() argument must be a string or a real number, not '%.200s'",
                 Py_TYPE(value)->tp_name);
}

}  // namespace

// Sorts the names into slots: positional, then keyword-only, then *name, then **name. For example,
// "self, a, *args, k, **kw" gives [self, a, k, args, kw] with 2 positional and 1 keyword-only. A
// bare "*" only starts the keyword-only names.
Signature::Signature(const char* text) : parameters_(text) {
    Ref star_name, kwstar_name;
    bool keyword_only = false;
    std::vector<Ref> kwonly;
    for (const std::string& part : split_parameters(text)) {
        // This is a prefix test: the part begins with "**".
        if (part.rfind("**", 0) == 0) {
            kwstar_ = true;
            kwstar_name = interned(part.substr(2));
        } else if (part[0] == '*') {
            keyword_only = true;
            if (part.size() > 1) {
                star_ = true;
                star_name = interned(part.substr(1));
            }
        } else if (keyword_only) {
            kwonly.push_back(interned(part));
        } else {
            names_.push_back(interned(part));
        }
    }
    npositional_ = static_cast<int>(names_.size());
    // A first parameter named self marks a method, which changes how argument counts are reported.
    method_ = npositional_ > 0 && PyUnicode_CompareWithASCIIString(names_[0].get(), "self") == 0;
    nkwonly_ = static_cast<int>(kwonly.size());
    for (Ref& name : kwonly) names_.push_back(std::move(name));
    if (star_) names_.push_back(std::move(star_name));
    if (kwstar_) names_.push_back(std::move(kwstar_name));
}

// Interned names usually match by identity, so a full pass of pointer comparisons runs before any
// value comparison.
int Signature::find(PyObject* keyword) const {
    const int n = slots();
    for (int i = 0; i < n; ++i)
        if (names_[i].get() == keyword) return i;
    for (int i = 0; i < n; ++i) {
        const int eq = PyUnicode_Compare(names_[i].get(), keyword);
        // PyUnicode_Compare returns -1 both for "less" and for an error, so the pending error
        // decides which it was.
        if (eq == -1 && PyErr_Occurred()) throw PythonError();
        if (eq == 0) return i;
    }
    return -1;
}

// The expected count follows the side that failed: below min reports min, otherwise max. `exact`
// changes only the wording. For example, min 2, max 3 and given 5 reports "takes at most 3
// positional arguments (5 given)".
void raise_argument_count(const char* name, bool exact, Py_ssize_t min, Py_ssize_t max, Py_ssize_t given) {
    const char* more_or_less;
    Py_ssize_t expected;
    if (given < min) {
        expected = min;
        more_or_less = "at least";
    } else {
        expected = max;
        more_or_less = "at most";
    }
    if (exact) more_or_less = "exactly";
    raise_format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", name, more_or_less,
                 expected, expected == 1 ? "" : "s", given);
}

void Signature::raise_count(const char* name, bool exact, Py_ssize_t min, Py_ssize_t nargs) const {
    // A method's counts are those of its caller's arguments: the instance it is bound to is not one of them.
    const Py_ssize_t own = method_ && nargs > 0 ? 1 : 0;
    raise_argument_count(name, exact, min - own, npositional_ - own, nargs - own);
}

// `out` must have room for every slot. On return each slot holds a borrowed pointer into the
// arguments, the defaults or kwdefaults, while Bound owns the *args tuple and the **kwargs dict.
// Keyword values follow the positional ones in `args`, as in vectorcall.
Signature::Bound Signature::bind(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                 PyObject* defaults, PyObject* kwdefaults, PyObject** out) const {
    Bound bound;
    const Py_ssize_t ndefaults = defaults ? PyTuple_GET_SIZE(defaults) : 0;
    const Py_ssize_t required = npositional_ - ndefaults;
    // Too many positionals without *args fail before anything is bound.
    if (nargs > npositional_ && !star_) raise_count(name, ndefaults == 0, required, nargs);

    const Py_ssize_t taken = nargs < npositional_ ? nargs : npositional_;
    // Slots not filled positionally start as null, which marks them as missing for the keyword and
    // default passes.
    for (int i = 0; i < slots(); ++i) out[i] = i < taken ? args[i] : nullptr;
    if (star_) bound.star = check(PyTuple_New(nargs - taken));
    // Extra positionals go into the *args tuple with their own references, which PyTuple_SET_ITEM
    // takes over.
    for (Py_ssize_t i = taken; i < nargs; ++i) {
        Py_INCREF(args[i]);
        PyTuple_SET_ITEM(bound.star.get(), i - taken, args[i]);
    }
    if (kwstar_) bound.kwstar = check(PyDict_New());

    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        PyObject* value = args[nargs + k];
        if (!PyUnicode_Check(keyword)) raise_format(PyExc_TypeError, "%.200s() keywords must be strings", name);
        const int slot = find(keyword);
        if (slot < 0) {
            if (!kwstar_)
                raise_format(PyExc_TypeError, "%.200s() got an unexpected keyword argument '%U'", name, keyword);
            check_status(PyDict_SetItem(bound.kwstar.get(), keyword, value));
        } else if (out[slot]) {
            raise_format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", name, keyword);
        } else {
            out[slot] = value;
        }
    }

    for (int i = 0; i < npositional_; ++i) {
        if (out[i]) continue;
        // A missing required positional fails. The wording is exact only when there are neither
        // defaults nor *args.
        if (i < required) raise_count(name, !star_ && ndefaults == 0, required, nargs);
        // Defaults align with the last positional names. With 3 positional names and defaults
        // (10,), required is 2, and a missing third argument takes 10.
        out[i] = PyTuple_GET_ITEM(defaults, i - required);
    }
    for (int i = npositional_; i < slots(); ++i) {
        if (out[i]) continue;
        // Keyword-only slots without an argument take their value from kwdefaults by name. A null
        // kwdefaults makes all of them required.
        PyObject* value = kwdefaults ? PyDict_GetItemWithError(kwdefaults, names_[i].get()) : nullptr;
        if (!value) {
            if (PyErr_Occurred()) throw PythonError();
            raise_format(PyExc_TypeError, "%.200s() needs keyword-only argument %U", name, names_[i].get());
        }
        out[i] = value;
    }
    return bound;
}

// Rebuilds the vectorcall layout from a tuple and a dict: the positional items, then the dict
// values in iteration order, with their keys as kwnames.
Signature::Bound Signature::bind_call(const char* name, PyObject* args, PyObject* kwargs, PyObject* defaults,
                                      PyObject* kwdefaults, PyObject** out) const {
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    // The vector holds only borrowed pointers; the tuple and the dict keep the objects alive while
    // `out` refers to them.
    std::vector<PyObject*> stack(&PyTuple_GET_ITEM(args, 0), &PyTuple_GET_ITEM(args, 0) + nargs);
    Ref kwnames;
    if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
        kwnames = check(PyTuple_New(PyDict_GET_SIZE(kwargs)));
        Py_ssize_t position = 0, k = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &position, &key, &value)) {
            PyTuple_SET_ITEM(kwnames.get(), k++, Py_NewRef(key));
            stack.push_back(value);
        }
    }
    return bind(name, stack.data(), nargs, kwnames.get(), defaults, kwdefaults, out);
}

// Ints are read directly. Any other type must convert through nb_int (3.7 becomes 3), and the
// converted int then goes through the same path.
std::int32_t to_int(PyObject* value) {
    long result;
    if (PyLong_Check(value)) {
        result = PyLong_AsLong(value);
        if (result == -1 && PyErr_Occurred()) {
            // Only an overflow gets the new message; other errors propagate unchanged.
            if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw PythonError();
            PyErr_Clear();
            raise(PyExc_OverflowError, "value too large to convert to int");
        }
    } else {
        PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
        if (!number || !number->nb_int) raise(PyExc_TypeError, "an integer is required");
        Ref converted = check(number->nb_int(value));
        if (!PyLong_Check(converted.get()))
            raise_format(PyExc_TypeError, "__int__ returned non-int (type %.200s)", Py_TYPE(converted.get())->tp_name);
        return to_int(converted.get());
    }
    // The range check matters where long is wider than int: 2**31 fits a 64-bit long but is
    // refused here.
    if (result < INT_MIN || result > INT_MAX) raise(PyExc_OverflowError, "value too large to convert to int");
    return static_cast<std::int32_t>(result);
}

// Exact floats skip every check. Complex values are refused before PyFloat_AsDouble, which accepts
// whatever float() takes.
double to_double(PyObject* value) {
    if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value);
    if (is_complex_number(value)) refuse_complex(value);
    const double result = PyFloat_AsDouble(value);
    if (result == -1.0 && PyErr_Occurred()) throw PythonError();
    return result;
}

static void raise_incorrect_type(PyObject* value, const char* expected, const char* argname) {
    raise_format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", argname,
                 expected, Py_TYPE(value)->tp_name);
}

// Subtypes pass; None passes only when none_ok is set.
void check_argument(PyObject* value, PyTypeObject* type, const char* argname, bool none_ok) {
    if ((none_ok && value == Py_None) || PyObject_TypeCheck(value, type)) return;
    raise_incorrect_type(value, type->tp_name, argname);
}

// Only exactly str or None passes; a str subclass is refused.
void check_str_argument(PyObject* value, const char* argname) {
    if (value != Py_None && !PyUnicode_CheckExact(value)) raise_incorrect_type(value, "str", argname);
}

// Only the exact type or None passes; subclasses are refused, and the message names the expected
// type.
void check_exact_argument(PyObject* value, PyTypeObject* type, const char* argname) {
    if (value != Py_None && !Py_IS_TYPE(value, type)) raise_incorrect_type(value, type->tp_name, argname);
}

// Only exact str or None passes, and a failure is reported in the short "Expected ... got ..."
// form.
void check_text(PyObject* value) { check_exact(value, &PyUnicode_Type, "unicode"); }

void check_exact(PyObject* value, PyTypeObject* type, const char* expected) {
    if (value != Py_None && !Py_IS_TYPE(value, type))
        raise_format(PyExc_TypeError, "Expected %s, got %.200s", expected, Py_TYPE(value)->tp_name);
}

// This is a subtype check with no exemption for None.
void check_cast(PyObject* value, PyTypeObject* type) {
    if (!PyObject_TypeCheck(value, type))
        raise_format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(value)->tp_name, type->tp_name);
}

}  // namespace qvx::py
