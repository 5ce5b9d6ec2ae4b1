// MLinExpr and MQuadExpr: arrays of LinExpr and of QuadExpr cells. Their binary arithmetic is Operand's; this file
// gives them their array members and the in-place operators, which return new objects.
#include "expr/support.hpp"
#include "matrix/array_class.hpp"
#include "classes/classes.hpp"
#include "py/args.hpp"
#include "py/compat.hpp"

namespace qvx {

namespace {

// The static description of one expression-array class, passed by reference as a template argument
// to ExprMembers. quadratic chooses QuadExpr over LinExpr cells in new_cell and in clear.
struct ExprArray {
    const ArraySpec& spec;
    bool quadratic;
    const char* array_keyword;  // parameter name of new
    const char* cell_name;      // "LinExpr"
    const char* ndim_doc;
    const char* shape_doc;
    const char* size_doc;
};

py::Ref new_cell(bool quadratic) { return quadratic ? quadexpr_new() : linexpr_new(); }

PyObject* as_object(PyArrayObject* arr) { return reinterpret_cast<PyObject*>(arr); }

// Visits the cells of `arr` in C order; `visit(iterator)` may read or replace the cell at the iterator.
template <class Visit>
void for_each_cell(PyArrayObject* arr, Visit&& visit) {
    // PyArray_IterNew walks the cells in C order whatever the strides, and dataptr points at the
    // current cell's slot.
    py::Ref iterator = py::check(PyArray_IterNew(as_object(arr)));
    auto* it = reinterpret_cast<PyArrayIterObject*>(iterator.get());
    while (it->index < it->size) {
        visit(it->dataptr);
        PyArray_ITER_NEXT(it);
    }
}

// Members of MLinExpr or MQuadExpr, one instantiation per ExprArray; each member reads the ndarray
// held by its first argument through elements_of.
template <const ExprArray& E>
struct ExprMembers {
    static PyArrayObject* arr(const py::Call& call) { return elements_of(call[0]); }

    static py::Ref copy(const py::Call& call) {
        // The new array is a C-order copy of the cell references, so the copy and the original
        // share their expression objects.
        return array_new(E.spec, py::check(PyArray_NewCopy(arr(call), NPY_CORDER)).get());
    }

    static py::Ref clear(const py::Call& call) {
        PyArrayObject* a = arr(call);
        for_each_cell(a, [&](char* cell) {
            // Quadratic cells are replaced by new empty QuadExpr objects, leaving the old ones
            // untouched. Linear cells stay the same objects, and each has the method named by
            // cached().s_clear called on it.
            if (E.quadratic) {
                py::check_status(PyArray_SETITEM(a, cell, new_cell(true).get()));
            } else {
                py::Ref expr = py::check(PyArray_GETITEM(a, cell));
                call_method(expr.get(), cached().s_clear);
            }
        });
        return py::Ref::borrow(Py_None);
    }

    static py::Ref get_value(const py::Call& call) {
        static PyObject* name = py::check(PyUnicode_InternFromString("getValue")).release();
        PyArrayObject* a = arr(call);
        // The float array is new and C-contiguous, and for_each_cell visits the source in C order,
        // so advancing out by one per cell keeps the two in step.
        py::Ref values = py::check(PyArray_SimpleNew(PyArray_NDIM(a), PyArray_DIMS(a), NPY_DOUBLE));
        double* out = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(values.get())));
        for_each_cell(a, [&](char* cell) {
            py::Ref expr = py::check(PyArray_GETITEM(a, cell));
            py::Ref value = call_method(expr.get(), name);
            const double v = PyFloat_AsDouble(value.get());
            // PyFloat_AsDouble returns -1.0 on failure, so the error indicator tells a failure
            // apart from a true value of -1.
            if (v == -1.0 && PyErr_Occurred()) throw py::PythonError();
            *out++ = v;
        });
        return values;
    }

    static py::Ref sum(const py::Call& call) {
        py::Ref total = array_sum(call[0], call[1]);
        // PyArray_FROM_O turns whatever array_sum returns into an ndarray before it is wrapped in
        // this class.
        return array_new(E.spec, py::check(PyArray_FROM_O(total.get())).get());
    }

    static py::Ref zeros(const py::Call& call) {
        PyArray_Dims dims{nullptr, 0};
        // The converter takes an int or a sequence of ints and allocates dims.ptr. It is freed
        // before the result is checked, so both paths release it.
        if (!PyArray_IntpConverter(call[0], &dims)) throw py::PythonError();
        // PyArray_Empty takes over the descriptor reference.
        py::Ref cells = py::Ref::steal(PyArray_Empty(dims.len, dims.ptr, PyArray_DescrFromType(NPY_OBJECT), 0));
        PyDimMem_FREE(dims.ptr);
        if (!cells) throw py::PythonError();
        // One expression for the whole array: every cell refers to it.
        py::Ref zero = new_cell(E.quadratic);
        PyArrayObject* a = reinterpret_cast<PyArrayObject*>(cells.get());
        auto** items = static_cast<PyObject**>(PyArray_DATA(a));
        // Py_XSETREF drops whatever the new object array held in each slot; zeros((2, 3)) fills 6
        // slots with references to one expression.
        for (npy_intp i = 0, n = PyArray_SIZE(a); i < n; ++i) Py_XSETREF(items[i], Py_NewRef(zero.get()));
        return array_new(E.spec, cells.get());
    }

    static int assign(PyObject* self, PyObject* key, PyObject* value) {
        // A null value means deletion, which is refused. Any other value is stored through the
        // ndarray's own item assignment, so keys and broadcasting follow numpy.
        if (!value) {
            PyErr_Format(PyExc_NotImplementedError, "Subscript deletion not supported by %.200s",
                         E.spec.cls->qualified_name);
            return -1;
        }
        return py::entry_status(
            [&] { py::check_status(PyObject_SetItem(as_object(elements_of(self)), key, value)); });
    }

    static PyObject* inplace_add(PyObject* self, PyObject* other) {
        // The slot returns matrix_add_o's result, so a += b rebinds a to that object.
        return py::entry([&] { return matrix_add_o(self, other); });
    }
    static PyObject* inplace_subtract(PyObject* self, PyObject* other) {
        // Subtraction is left to subtract_in_place, which is given the add slot.
        return subtract_in_place(self, other, inplace_add);
    }
    // Only numbers and array-likes scale an array in place; the binary * accepts more.
    static PyObject* inplace_multiply(PyObject* self, PyObject* other) {
        return py::entry([&] {
            if (!is_number(other) && !is_arraylike(other))
                py::raise_format(PyExc_TypeError, "unsupport operation *=: `%s` and `%s`", py::type_name(Py_TYPE(self)),
                                 py::type_name(Py_TYPE(other)));
            return matrix_mul_o(self, other);
        });
    }

    static void configure(PyTypeObject& t) {
        ArraySlots<E.spec>::configure(t);
        // The tables are static per instantiation, so each class keeps its own for the life of the
        // type. The mapping keeps the ArraySlots subscript, adds assign, and replaces whatever
        // ArraySlots<E.spec>::configure put in tp_as_mapping.
        static PyMappingMethods mapping{nullptr, ArraySlots<E.spec>::subscript, assign};
        // Only the in-place slots are filled; CPython fills the null binary slots from the base
        // type given in the ClassDef.
        static PyNumberMethods number{};
        number.nb_inplace_add = inplace_add;
        number.nb_inplace_subtract = inplace_subtract;
        number.nb_inplace_multiply = inplace_multiply;
        t.tp_as_mapping = &mapping;
        t.tp_as_number = &number;
    }

    static void bind(ClassBinder& b) {
        using Slots = ArraySlots<E.spec>;
        // new takes the array under the keyword named by array_keyword.
        b.static_method({"new", E.array_keyword, Slots::new_member});
        const std::string label = E.spec.label;
        const std::string cell = E.cell_name;
        // The docstrings are built from the spec label and the cell name, such as "MLinExpr" and
        // "LinExpr".
        const std::string copy_purpose = "Return a new " + label + " whose cells hold the same expressions.";
        const std::string clear_purpose =
            E.quadratic ? "Reset every cell of the " + label + " to an empty expression."
                        : "Empty every expression of the " + label + " in place.";
        const std::string value_purpose =
            "Return the values of the expressions at the current solution, as a float array of the same shape.";
        const std::string item_purpose = "Return the only expression of the " + label + ".";
        const std::string item_note = "An " + label + " holding more than 1 " + cell + " is refused.";
        const std::string sum_purpose = "Return the sum of the expressions of the " + label + ".";
        const std::string zeros_purpose = "Make an " + label + " of the given shape filled with empty expressions.";
        const std::string zeros_example = "e = " + label + ".zeros((2, 3))";
        set_doc(b.method({"copy", "self", copy}), {"copy()", copy_purpose.c_str()});
        set_doc(b.method({"clear", "self", clear}), {"clear()", clear_purpose.c_str()});
        set_doc(b.method({"getValue", "self", get_value}), {"getValue()", value_purpose.c_str()});
        set_doc(b.method({"item", "self", Slots::item_member}),
                {"item()", item_purpose.c_str(), nullptr, nullptr, item_note.c_str()});
        b.property("ndim", ndim_getter, E.ndim_doc);
        b.property("shape", shape_getter, E.shape_doc);
        b.property("size", size_getter, E.size_doc);
        // A one-item tuple of None makes axis default to None.
        py::Ref axis_default = py::check(PyTuple_Pack(1, Py_None));
        set_doc(b.method({"sum", "self, axis", sum}, axis_default.get()),
                {"sum(axis=None)", sum_purpose.c_str(),
                 "axis: the axis (or axes) to sum along; None sums all expressions into one."});
        set_doc(b.static_method({"zeros", "shape", zeros}),
                {"zeros(shape)", zeros_purpose.c_str(), "shape: an int or a tuple of ints.",
                 zeros_example.c_str()});
        b.property("__array_priority__", array_priority_getter, nullptr);
        b.undocument_slots();
    }
};

// kLinear and kQuadratic are constexpr so they can serve as template arguments; each refers to its
// spec by reference.
constexpr ExprArray kLinear{mlinexpr_spec,
                        false,
                        "linexprarr",
                        "LinExpr",
                        "Number of MLinExpr dimensions",
                        "Shape of the MLinExpr",
                        "Number of expressions contained in the MLinExpr"};
constexpr ExprArray kQuadratic{mquadexpr_spec,
                           true,
                           "quadexprarr",
                           "QuadExpr",
                           "Number of MQuadExpr dimensions",
                           "Shape of the MQuadExpr",
                           "Number of expressions contained in the QuadExpr"};

// tp_doc is set after the shared configure, so this text stands.
void configure_mlinexpr(PyTypeObject& t) {
    ExprMembers<kLinear>::configure(t);
    t.tp_doc = "An array of linear expressions, the result of arithmetic on MVar objects.";
}
void configure_mquadexpr(PyTypeObject& t) {
    ExprMembers<kQuadratic>::configure(t);
    t.tp_doc = "An array of quadratic expressions, the result of products of MVar and MLinExpr objects.";
}

}  // namespace

// Both expression arrays pass operand_class's type as the third ClassDef argument, next to the
// configure and bind functions written above.
ClassDef mlinexpr_class{"quorvexpy.MLinExpr", Listing::documented, &operand_class.type, configure_mlinexpr,
                        ExprMembers<kLinear>::bind};
ClassDef mquadexpr_class{"quorvexpy.MQuadExpr", Listing::documented, &operand_class.type, configure_mquadexpr,
                         ExprMembers<kQuadratic>::bind};

// Unlike the MVar and constraint specs, both expression specs pass false in the fifth field, with
// HandleKind::var and ObjectKind::var.
const ArraySpec mlinexpr_spec{&mlinexpr_class, "MLinExpr", "MLinExpr contains more than 1 LinExpr",
                              "MLinExpr contains no LinExpr", false, HandleKind::var, ObjectKind::var};
const ArraySpec mquadexpr_spec{&mquadexpr_class, "MQuadExpr", "MQuadExpr contains more than 1 QuadExpr",
                               "MQuadExpr contains no QuadExpr", false, HandleKind::var, ObjectKind::var};

}  // namespace qvx
