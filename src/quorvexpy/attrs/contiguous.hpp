// The C-ordered element storage that the library and the native kernels read through a data pointer.
#pragma once

#include "base/numpy_api.hpp"
#include "py/ref.hpp"

namespace qvx {

// `array` itself when its storage is C-contiguous; otherwise a new C-ordered copy of its elements. The caller's array
// is never rearranged in place: views of it and pointers into its storage stay valid.
py::Ref make_c_contiguous(PyArrayObject* array);

}  // namespace qvx
