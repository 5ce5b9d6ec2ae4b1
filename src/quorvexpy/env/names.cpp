/*
 * Builds the key for name lookups. An exact str of at most 64 ASCII characters is converted in a
 * stack buffer; every other name goes through the replace and lower method calls, and both paths
 * give the same result.
 */
#include "env/names.hpp"

#include "py/error.hpp"

namespace qvx {

// Without the two method calls for the usual short ASCII names.
py::Ref normalised_key(PyObject* name) {
    if (PyUnicode_CheckExact(name) && PyUnicode_IS_ASCII(name) && PyUnicode_GET_LENGTH(name) <= 64) {
        char key[64];
        const Py_ssize_t length = PyUnicode_GET_LENGTH(name);
        const Py_UCS1* text = PyUnicode_1BYTE_DATA(name);
        for (Py_ssize_t i = 0; i < length; ++i) {
            const char c = static_cast<char>(text[i]);
            // For example, "MIP/GapRel" becomes "mip_gaprel".
            key[i] = c == '/' ? '_' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return py::check(PyUnicode_FromStringAndSize(key, length));
    }
    py::Ref replaced = py::check(PyObject_CallMethod(name, "replace", "ss", "/", "_"));
    return py::check(PyObject_CallMethod(replaced.get(), "lower", nullptr));
}

}  // namespace qvx
