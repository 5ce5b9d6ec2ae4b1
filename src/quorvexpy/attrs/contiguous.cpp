#define QVX_NUMPY_IMPORT
#include "attrs/contiguous.hpp"

#include "py/error.hpp"

namespace qvx {

void import_numpy() {
    if (PyArray_API) return;
    if (_import_array() < 0) throw py::PythonError();
}

py::Ref make_c_contiguous(PyArrayObject* array) {
    PyObject* object = reinterpret_cast<PyObject*>(array);
    if (PyArray_IS_C_CONTIGUOUS(array)) return py::Ref::borrow(object);
    // A copy by the array's actual strides: slices with a step are neither C- nor F-ordered.
    return py::check(PyArray_NewCopy(array, NPY_CORDER));
}

}  // namespace qvx
