/*
 * Converts between str and the UTF-8 byte strings the library reads and writes, raising rather
 * than substituting on any text that cannot cross unchanged.
 */
#include "base/strings.hpp"

#include "py/error.hpp"

#include <cstring>

namespace qvx {

py::Ref str2chars(PyObject* s) {
    if (!PyUnicode_Check(s)) py::raise(PyExc_TypeError, "encoding without a string argument");
    py::Ref bytes = py::check(PyUnicode_AsUTF8String(s));
    // The library reads up to the first NUL: "out.lp\0.exe" would silently become "out.lp".
    if (std::memchr(PyBytes_AS_STRING(bytes.get()), '\0', static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get()))))
        py::raise(PyExc_ValueError, "embedded null character");
    return bytes;
}

py::Ref str2chars(PyObject* s, const char* what) {
    // The type name is cut at 200 characters by %.200s.
    if (!PyUnicode_Check(s)) py::raise_format(PyExc_TypeError, "%s must be a str, not %.200s", what, Py_TYPE(s)->tp_name);
    return str2chars(s);
}

py::Ref chars2str(PyObject* b) {
    // Bytes decode directly from their buffer; strict mode raises UnicodeDecodeError on invalid
    // UTF-8.
    if (PyBytes_Check(b)) return py::check(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(b), PyBytes_GET_SIZE(b), "strict"));
    if (PyUnicode_Check(b)) py::raise(PyExc_TypeError, "decoding str is not supported");
    // Other bytes-like objects, such as bytearray or memoryview, are read through the buffer
    // protocol.
    return py::check(PyUnicode_FromEncodedObject(b, "UTF-8", "strict"));
}

py::Ref chars2str(const char* text) {
    return py::check(PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "strict"));
}

}  // namespace qvx
