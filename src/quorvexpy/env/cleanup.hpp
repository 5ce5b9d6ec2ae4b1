// The exit hook's work: dispose every listed model, then every listed environment, in creation order, and forget the
// default environment.
#pragma once

#include "py/ref.hpp"

namespace qvx {

// Throws py::PythonError when a dispose call raises; the remaining entries are left alone. A model for which `busy`
// answers true is passed over: a thread that the interpreter's end leaves running (a daemon thread inside a solve)
// still uses it, and the process's end frees it.
void cleanup(bool (*busy)(PyObject* model));

}  // namespace qvx
