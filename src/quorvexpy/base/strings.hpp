// UTF-8 conversion: the one way names, file names and string values cross to and from the solver library.
#pragma once

#include "py/ref.hpp"

namespace qvx {

// `s` must be a str without NUL characters (ValueError): its UTF-8 bytes (strict). Callers keep the bytes alive
// while the library reads the buffer.
py::Ref str2chars(PyObject* s);
// The same, refusing anything but a str with a TypeError that names what `s` is ("file name must be a str, not
// PosixPath").
py::Ref str2chars(PyObject* s, const char* what);
// Any bytes-like object decoded as UTF-8 (strict).
py::Ref chars2str(PyObject* b);
// A NUL-terminated text of the library or of the module, decoded as UTF-8 (strict).
py::Ref chars2str(const char* text);

}  // namespace qvx
