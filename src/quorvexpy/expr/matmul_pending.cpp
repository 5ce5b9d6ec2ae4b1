// The matrix products until the matrix classes define them: every @ with a matrix operand is refused.
#include "expr/support.hpp"

namespace qvx {

namespace {
[[noreturn]] void refuse(PyObject* left, PyObject* right) {
    raise_operands("unsupported operand type(s) for @", left, right);
}
}  // namespace

py::Ref a_matmul_o(PyObject* a, PyObject* m) { refuse(a, m); }
py::Ref mv_matmul_o(PyObject* mv, PyObject* o) { refuse(mv, o); }
py::Ref ml_matmul_o(PyObject* ml, PyObject* o) { refuse(ml, o); }
py::Ref mq_matmul_o(PyObject* mq, PyObject* o) { refuse(mq, o); }

}  // namespace qvx
