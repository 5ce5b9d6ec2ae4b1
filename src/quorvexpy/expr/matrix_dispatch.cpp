// The matrix half of the dispatch family and the cell-by-cell helpers: sums and products with a matrix operand are
// numpy operations on its element array, wrapped by `new` of MLinExpr or MQuadExpr.
#include "expr/dispatch.hpp"
#include "base/numpy_api.hpp"
#include "base/real_numbers.hpp"
#include "classes/classes.hpp"
#include "py/compat.hpp"
#include "py/function.hpp"

namespace qvx {

namespace {

constexpr const char* kAddHead = "unsupported operand type(s) for +";
constexpr const char* kMulHead = "unsupported operand type(s) for *";

py::Ref cell_add(const py::Call& call) { return py::check(PyNumber_Add(call[0], call.closure())); }
py::Ref cell_mul(const py::Call& call) { return py::check(PyNumber_Multiply(call[0], call.closure())); }

py::Ref npmap(PyObject* f, PyObject* a) {
    py::Ref vectorized = py::check(PyObject_CallOneArg(cached().vectorize, f));
    return py::check(PyObject_CallOneArg(vectorized.get(), a));
}

py::Ref cellwise(PyObject* a, PyObject* b, const char* qualname, py::Implementation cell) {
    py::Ref name = py::check(PyUnicode_FromString(qualname));
    py::Ref g = py::make_function({"<lambda>", "x", cell}, name.get(), nullptr, b);
    return npmap(g.get(), a);
}

bool quadratic_kind(Kind kind) { return kind == Kind::q || kind == Kind::mq; }

py::Ref wrap(const py::Ref& make, const py::Ref& cells) {
    return py::check(PyObject_CallOneArg(make.get(), cells.get()));
}

PyObject* matrix_array(PyObject* m) {
    // The layout is the matrix class's own (a Python subclass adds its dictionary after it): the field exists only
    // once the matrix subsystem gave the class its element array.
    const Kind kind = own_kind(m);
    const ClassDef& cls = kind == Kind::mv ? mvar_class : kind == Kind::ml ? mlinexpr_class : mquadexpr_class;
    if (cls.type.tp_basicsize < static_cast<Py_ssize_t>(sizeof(MatrixObject)) ||
        !reinterpret_cast<MatrixObject*>(m)->array_)
        py::raise_format(PyExc_TypeError, "`%s` object has no element array", py::type_name(Py_TYPE(m)));
    return reinterpret_cast<MatrixObject*>(m)->array_;
}

// The element array of a matrix operand for numpy's own operators: an array of numbers (an MVar made of them) by
// value (real_value), so that a sum, product or negation never wraps around in its integer dtype.
py::Ref cell_values(PyObject* m) { return real_value(matrix_array(m)); }

// A matrix operand of a cell-wise operation: its element array, and whether the operation writes its result over
// that array (is_temporary).
struct Side {
    explicit Side(PyObject* m) : matrix(m), cells(matrix_array(m)), reuse(is_temporary(m, cells)) {}
    PyObject* matrix;
    PyObject* cells;
    bool reuse;

    CellSide high(double mult = 1.0) const { return {cells, false, nullptr, mult, reuse}; }
    // The result over the array a cell-wise loop made (null when it made none): the operand itself when its cells
    // took the result, else a new matrix of `make`'s class.
    py::Ref result(const py::Ref& make, const py::Ref& made) const {
        if (!made) return {};
        return reuse ? py::Ref::borrow(matrix) : wrap(make, made);
    }
};

}  // namespace

py::Ref npadd(PyObject* a, PyObject* b) { return cellwise(a, b, "npadd.<locals>.<lambda>", cell_add); }
py::Ref npmul(PyObject* a, PyObject* b) { return cellwise(a, b, "npmul.<locals>.<lambda>", cell_mul); }

void refuse_self_wrapping(const char* head, PyObject* self, PyObject* arraylike) {
    if (PyArray_Check(arraylike) || PyList_Check(arraylike) || PyTuple_Check(arraylike)) return;
    py::Ref array = py::check(PyArray_FROM_O(arraylike));
    PyArrayObject* a = reinterpret_cast<PyArrayObject*>(array.get());
    if (PyArray_NDIM(a) == 0 && PyArray_TYPE(a) == NPY_OBJECT &&
        *static_cast<PyObject**>(PyArray_DATA(a)) == arraylike)
        raise_operands(head, self, arraylike);
}

py::Ref matrix_new(bool quadratic) {
    ClassDef& cls = quadratic ? mquadexpr_class : mlinexpr_class;
    py::Ref make = py::Ref::steal(PyObject_GetAttr(reinterpret_cast<PyObject*>(&cls.type), cached().s_new));
    if (make) return make;
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::PythonError();
    PyErr_Clear();
    py::raise_format(PyExc_TypeError, "%s results are not available: the matrix classes are not built yet",
                     cls.name());
}

py::Ref matrix_add_scalar(PyObject* m, Kind kind, PyObject* x) {
    const bool quadratic = kind == Kind::mq || is_quadexpr(x);
    py::Ref make = matrix_new(quadratic);
    if (!quadratic) {
        const Side side(m);
        if (py::Ref done = side.result(make, add_cells(side.high(), {nullptr, false, x}))) return done;
    }
    return wrap(make, npadd(matrix_array(m), x));
}

py::Ref matrix_mul_scalar(PyObject* m, PyObject* x) {
    py::Ref make = matrix_new(true);
    return wrap(make, npmul(matrix_array(m), x));
}

py::Ref matrix_add(PyObject* self, Kind kind, PyObject* other) {
    const Kind other_is = other_kind(other);
    switch (other_is) {
        case Kind::n: {
            py::Ref make = matrix_new(kind == Kind::mq);
            py::Ref x = py::check(PyFloat_FromDouble(to_float(other)));
            const Side side(self);
            if (py::Ref done = side.result(make, add_cells(side.high(), {nullptr, false, x.get()}))) return done;
            return wrap(make, py::check(PyNumber_Add(matrix_array(self), x.get())));
        }
        case Kind::a: {
            py::Ref make = matrix_new(kind == Kind::mq);
            if (py::Ref numbers = numeric_cells(other)) {
                const Side side(self);
                if (py::Ref done = side.result(make, add_cells(side.high(), {numbers.get(), true}))) return done;
            }
            return wrap(make, py::check(PyNumber_Add(other, matrix_array(self))));
        }
        case Kind::v:
        case Kind::l:
        case Kind::q:
            return matrix_add_scalar(self, kind, other);
        case Kind::mv:
        case Kind::ml:
        case Kind::mq: {
            PyObject* high = other_is > kind ? other : self;
            PyObject* low = other_is > kind ? self : other;
            py::Ref make = matrix_new(kind == Kind::mq || other_is == Kind::mq);
            if (kind != Kind::mq && other_is != Kind::mq) {
                const Side side(high);
                if (py::Ref done = side.result(make, add_cells(side.high(), {matrix_array(low)}))) return done;
            }
            return wrap(make, py::check(PyNumber_Add(cell_values(high).get(), cell_values(low).get())));
        }
        case Kind::none:
            break;
    }
    raise_operands(kAddHead, self, other);
}

py::Ref matrix_difference(PyObject* self, Kind kind, PyObject* other) {
    const Kind other_is = other_kind(other);
    if ((kind != Kind::mv && kind != Kind::ml) || (other_is != Kind::mv && other_is != Kind::ml)) return {};
    // The negated right operand ranks as an MLinExpr: above an MVar on the left, level with an MLinExpr.
    const Side high(kind == Kind::mv ? other : self);
    const CellSide low{matrix_array(kind == Kind::mv ? self : other), false, nullptr, kind == Kind::mv ? 1.0 : -1.0};
    py::Ref cells = add_cells(high.high(kind == Kind::mv ? -1.0 : 1.0), low);
    return cells ? high.result(matrix_new(false), cells) : cells;
}

py::Ref matrix_mul(PyObject* self, Kind kind, PyObject* other) {
    const Kind other_is = other_kind(other);
    if (other_is == Kind::n) {
        py::Ref make = matrix_new(kind == Kind::mq);
        const double value = to_float(other);
        const Side side(self);
        if (py::Ref done = side.result(make, scale_cells(side.cells, nullptr, value, side.reuse))) return done;
        py::Ref x = py::check(PyFloat_FromDouble(value));
        return wrap(make, py::check(PyNumber_Multiply(matrix_array(self), x.get())));
    }
    if (other_is == Kind::a) {
        py::Ref make = matrix_new(kind == Kind::mq);
        if (py::Ref numbers = numeric_cells(other)) {
            const Side side(self);
            if (py::Ref done = side.result(make, scale_cells(side.cells, numbers.get(), 0.0, side.reuse))) return done;
        }
        return wrap(make, py::check(PyNumber_Multiply(other, matrix_array(self))));
    }
    // Products with a quadratic operand on either side would exceed degree 2.
    if (kind != Kind::mq && !quadratic_kind(other_is)) {
        if (other_is == Kind::v || other_is == Kind::l) return matrix_mul_scalar(self, other);
        if (other_is == Kind::mv || other_is == Kind::ml) {
            PyObject* high = other_is > kind ? other : self;
            PyObject* low = other_is > kind ? self : other;
            py::Ref make = matrix_new(true);
            return wrap(make, py::check(PyNumber_Multiply(cell_values(high).get(), cell_values(low).get())));
        }
    }
    raise_operands(kMulHead, self, other);
}

namespace {
Kind matrix_kind(PyObject* self, PyObject* other, const char* head) {
    const Kind kind = own_kind(self);
    if (kind < Kind::mv) raise_operands(head, self, other);
    return kind;
}
}  // namespace

py::Ref matrix_add_o(PyObject* self, PyObject* other) {
    return matrix_add(self, matrix_kind(self, other, kAddHead), other);
}

py::Ref matrix_mul_o(PyObject* self, PyObject* other) {
    return matrix_mul(self, matrix_kind(self, other, kMulHead), other);
}

py::Ref matrix_negate(PyObject* m, Kind kind) {
    py::Ref make = matrix_new(kind == Kind::mq);
    const Side side(m);
    if (py::Ref done = side.result(make, scale_cells(side.cells, nullptr, -1.0, side.reuse))) return done;
    // By -1.0: a numpy integer number among object cells is negated as a float, not in its dtype.
    return wrap(make, py::check(PyNumber_Multiply(cell_values(m).get(), cached().minus_one_float)));
}

}  // namespace qvx
