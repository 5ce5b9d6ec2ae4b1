/*
 * Builds the text of expressions in a UTF-8 std::string, one term at a time, and then wraps it.
 * term_to_str appends one signed term whose coefficient is a float, another number or a matrix.
 * frame_terms trims the leading sign of the collected terms and puts them in "<label: body>",
 * shortening long bodies. linear_body and append_linear_part take a LinExpr's own printed text and
 * append it after higher-order terms. Every failing C API call is turned into py::PythonError.
 */
#include "expr/text.hpp"

#include "expr/support.hpp"
#include "py/args.hpp"

#include <cmath>
#include <cstring>

namespace qvx {

namespace {

// A longer body keeps (250 - 3) >> 1 = 123 characters from each end around " ... ", so 251
// characters in all.
constexpr Py_ssize_t kMaxBody = 250;

void append_str(std::string& out, PyObject* text) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    if (!utf8) throw py::PythonError();
    out.append(utf8, static_cast<std::size_t>(size));
}

void append_object(std::string& out, PyObject* value) { append_str(out, py::check(PyObject_Str(value)).get()); }

// None and "" both count as no name; the test of name2 in append_names is the same, written
// inline.
bool non_empty(PyObject* name) { return name != Py_None && PyUnicode_GET_LENGTH(name) > 0; }

// The float text of the interpreter: shortest round trip, ".0" after a whole number.
void append_float(std::string& out, double value) {
    // With 'r' and Py_DTSF_ADD_DOT_0, 2.0 prints "2.0" and 0.1 prints "0.1". The buffer belongs to
    // the caller and is freed with PyMem_Free.
    char* text = PyOS_double_to_string(value, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
    if (!text) throw py::PythonError();
    out += text;
    PyMem_Free(text);
}

// After a unit coefficient nothing was printed, so the first name gets no " * ". With square,
// name2 is never printed: " ^ 2" stands in its place.
void append_names(std::string& out, bool unit, PyObject* name, PyObject* name2, bool square) {
    if (non_empty(name)) {
        if (!unit) out += " * ";
        append_str(out, name);
    }
    if (name2 != Py_None && PyUnicode_GET_LENGTH(name2) > 0) {
        if (square) {
            out += " ^ 2";
        } else {
            out += " * ";
            append_str(out, name2);
        }
    }
}

}  // namespace

// Examples: -1.0 with "x" gives " - x"; 2.5 with "x" and "y" gives " + 2.5 * x * y"; 1.0 with no
// name gives " + 1.0". A zero float appends nothing at all, and so does -0.0.
void term_to_str(std::string& out, PyObject* coeff, PyObject* name, PyObject* name2, bool square) {
    if (PyFloat_CheckExact(coeff)) {
        const double c = PyFloat_AS_DOUBLE(coeff);
        if (c == 0.0) return;
        out += c >= 0.0 ? " + " : " - ";
        const double a = std::fabs(c);
        const bool unit = a == 1.0;
        if (!unit || !non_empty(name)) append_float(out, a);
        append_names(out, unit, name, name2, square);
        return;
    }
    // Other numbers take their sign and their unit test from Python comparisons with the cached
    // zero and one, and their text from str().
    if (is_number(coeff)) {
        if (equals_zero(coeff)) return;
        py::Ref a = py::check(PyNumber_Absolute(coeff));
        const bool positive = py::check_status(PyObject_RichCompareBool(coeff, cached().zero_int, Py_GE)) == 1;
        out += positive ? " + " : " - ";
        const bool unit = py::check_status(PyObject_RichCompareBool(a.get(), cached().one, Py_EQ)) == 1;
        if (!unit || !non_empty(name)) append_object(out, a.get());
        append_names(out, unit, name, name2, square);
        return;
    }
    // Any other coefficient counts as a matrix. It prints " + (rows, cols) * name" from the first
    // two entries of its shape, and never a minus sign.
    py::Ref shape = py::check(PyObject_GetAttr(coeff, cached().s_shape));
    py::Ref rows = py::check(PySequence_GetItem(shape.get(), 0));
    py::Ref cols = py::check(PySequence_GetItem(shape.get(), 1));
    out += " + (";
    append_object(out, rows.get());
    out += ", ";
    append_object(out, cols.get());
    out += ") * ";
    if (!PyUnicode_Check(name))
        py::raise_format(PyExc_TypeError, "can only concatenate str (not \"%.200s\") to str", Py_TYPE(name)->tp_name);
    append_str(out, name);
}

py::Ref handle_name(PyObject* handle, PyObject* attribute) {
    py::Ref name = py::check(PyObject_GetAttr(handle, attribute));
    py::check_text(name.get());
    return name;
}

py::Ref frame_terms(const char* label, const std::string& s) {
    if (s.empty()) return py::check(PyUnicode_FromFormat("<%s: >", label));
    // Every term text starts with a blank, a sign and a blank: a leading plus goes whole, a minus keeps its sign.
    const std::size_t cut = std::min<std::size_t>(s.size() > 1 && s[1] == '+' ? 3 : 1, s.size());
    // s = " + 2.0 * x - y" becomes "2.0 * x - y", and s = " - x" becomes "- x".
    py::Ref body =
        py::check(PyUnicode_DecodeUTF8(s.data() + cut, static_cast<Py_ssize_t>(s.size() - cut), "strict"));
    const Py_ssize_t length = PyUnicode_GET_LENGTH(body.get());
    if (length > kMaxBody) {
        const Py_ssize_t keep = (kMaxBody - 3) >> 1;
        py::Ref head = py::check(PyUnicode_Substring(body.get(), 0, keep));
        py::Ref tail = py::check(PyUnicode_Substring(body.get(), length - keep, length));
        return py::check(PyUnicode_FromFormat("<%s: %U ... %U>", label, head.get(), tail.get()));
    }
    return py::check(PyUnicode_FromFormat("<%s: %U>", label, body.get()));
}

std::string linear_body(PyObject* lin) {
    // The call goes by name, so a subclass's __str__ is used. Its text loses as many characters as
    // "<LinExpr: " has, plus the last one, whatever those characters are.
    py::Ref text = call_method(lin, cached().s_str);
    if (!PyUnicode_Check(text.get())) py::raise(PyExc_TypeError, "__str__ returned non-string");
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text.get());
    const Py_ssize_t prefix = static_cast<Py_ssize_t>(std::strlen("<LinExpr: "));
    std::string body;
    // Text of at most 11 characters, such as "<LinExpr: >", yields an empty body.
    if (length <= prefix + 1) return body;
    append_str(body, py::check(PyUnicode_Substring(text.get(), prefix, length - 1)).get());
    return body;
}

void append_linear_part(std::string& out, const std::string& body) {
    if (body.empty()) return;
    out += ' ';
    // A body "x + 1.0" becomes " + x + 1.0", and "- x" becomes " - x".
    if (body.compare(0, 2, "- ") != 0) out += "+ ";
    out += body;
}

}  // namespace qvx
