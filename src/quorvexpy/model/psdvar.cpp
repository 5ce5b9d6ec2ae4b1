// The product of a PsdVar with a coefficient matrix, on either side: the PsdExpr of that one semidefinite term.
#include "expr/support.hpp"
#include "base/numpy_api.hpp"
#include "model/handle_family.hpp"
#include "classes/classes.hpp"

namespace qvx {

namespace {

// Never NotImplemented: whatever the other operand, the PsdVar decides.
PyObject* psdvar_multiply(PyObject* left, PyObject* right) {
    PyObject* var = is_psdvar(left) ? left : right;
    PyObject* other = var == left ? right : left;
    return py::entry([&] {
        py::Ref matrix;
        if (PyList_Check(other)) {
            matrix = py::check(PyObject_CallOneArg(cached().np_array, other));
        } else if (PyArray_Check(other) || is_spmatrix(other)) {
            matrix = py::Ref::borrow(other);
        } else {
            raise_operands("unsupported operand type(s) for *", var, other);
        }
        PyObject* args[] = {matrix.get(), var};
        return py::check(PyObject_Vectorcall(reinterpret_cast<PyObject*>(psdexpr_type()), args, 2, nullptr));
    });
}

PyNumberMethods psdvar_number = [] {
    PyNumberMethods m{};
    m.nb_multiply = psdvar_multiply;
    return m;
}();

}  // namespace

void configure_psdvar_product(PyTypeObject& type) { type.tp_as_number = &psdvar_number; }

}  // namespace qvx
