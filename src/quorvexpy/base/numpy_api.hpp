// numpy's C API for the module: one table of entry points shared by every file that includes this header, filled
// once at start-up by import_numpy().
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define PY_ARRAY_UNIQUE_SYMBOL qvx_numpy_api
#ifndef QVX_NUMPY_IMPORT
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

namespace qvx {

// Fills the entry-point table; raises ImportError when numpy cannot be loaded.
void import_numpy();

}  // namespace qvx
