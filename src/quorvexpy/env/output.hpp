// The module's messages on standard output go through the interpreter's print, so redirections of sys.stdout apply.
#pragma once

#include "py/ref.hpp"

namespace qvx {

void print_object(PyObject* text);
// PyUnicode_FromFormat's format and arguments.
void print_format(const char* format, ...);

}  // namespace qvx
