// MVar: an array of Var handles that reshapes like a numpy array and reads and writes a variable attribute of all its
// cells in one call. Its arithmetic is Operand's.
#include "expr/support.hpp"
#include "matrix/array_class.hpp"
#include "classes/classes.hpp"
#include "py/args.hpp"

namespace qvx {

namespace {

using Slots = ArraySlots<mvar_spec>;

// The MVar's ndarray as a plain object, for Python-level method calls.
PyObject* elements(const py::Call& call) { return reinterpret_cast<PyObject*>(elements_of(call[0])); }

// py::check raises on a null numpy result before mvar_new wraps it, so each member built on wrap
// returns an MVar or raises.
py::Ref wrap(PyObject* result) { return mvar_new(py::check(result).get()); }

// A null permutation reverses the axes: shape (2, 3) becomes (3, 2).
py::Ref transposed(const py::Call& call) { return wrap(PyArray_Transpose(elements_of(call[0]), nullptr)); }
py::Ref copy(const py::Call& call) { return wrap(PyArray_NewCopy(elements_of(call[0]), NPY_CORDER)); }
py::Ref diagonal(const py::Call& call) { return wrap(PyObject_CallMethod(elements(call), "diagonal", nullptr)); }

py::Ref reshape(const py::Call& call) {
    // The interned name is created once and kept for the life of the process.
    static PyObject* name = py::check(PyUnicode_InternFromString("reshape")).release();
    py::Ref method = py::check(PyObject_GetAttr(elements(call), name));
    // order goes as a keyword and the star arguments pass through as given, so reshape(2, 3) and
    // reshape((2, 3)) both reach numpy's reshape.
    py::Ref kwargs = py::check(Py_BuildValue("{sO}", "order", call[1]));
    return wrap(PyObject_Call(method.get(), call.star, kwargs.get()));
}

py::Ref fromvar(const py::Call& call) {
    // A non-Var argument is refused under the parameter name var.
    py::check_argument(call[0], &var_class.type, "var");
    py::Ref list = py::check(PyList_New(1));
    PyList_SET_ITEM(list.get(), 0, Py_NewRef(call[0]));
    // A one-item list becomes an object array of shape (1,) holding the variable.
    return wrap(PyArray_FROM_O(list.get()));
}

// Sums through array_sum and hands the total to MLinExpr's new, found through cached().s_new, so
// the sum of an MVar comes back as an MLinExpr.
py::Ref sum(const py::Call& call) {
    py::Ref total = array_sum(call[0], call[1]);
    py::Ref make = py::check(PyObject_GetAttr(reinterpret_cast<PyObject*>(&mlinexpr_class.type), cached().s_new));
    return py::check(PyObject_CallOneArg(make.get(), total.get()));
}

void bind(ClassBinder& b) {
    // getAttr and setAttr are the ArraySlots members of mvar_spec; only their texts are given
    // here.
    bind_attr_members(
        b, Slots::get_attr_member, Slots::set_attr_member,
        {"getAttr(attrname)", "Get the attribute values of all variables in the MVar, in its shape.",
         "attrname: the name of the attribute.", "x = m.addMVar((2, 3))\nprint(x.getAttr(\"LB\"))", kAttrNote},
        {"setAttr(attrname, newvalues)", "Set the attribute values of all variables in the MVar.",
         "attrname: the name of the attribute.\nnewvalues: one value for all variables, or one per variable\n"
         "           in row-major order.",
         "x = m.addMVar((2, 3))\nx.setAttr(\"LB\", 0.0)", kAttrNote});
    b.property("shape", shape_getter, "Shape of MVar");
    b.property("ndim", ndim_getter, "Number of MVar dimensions");
    b.property("size", size_getter, "Number of variables contained in MVar");
    b.property("T", transposed, "Obtain the transpose of MVar");
    set_doc(b.method({"copy", "self", copy}), {"copy()", "Return a new MVar holding the same variables."});
    set_doc(b.method({"diagonal", "self", diagonal}),
            {"diagonal()", "Return the diagonal of a 2-dimensional MVar.", nullptr, "x = m.addMVar((3, 3))\nd = x.diagonal()"});
    set_doc(b.method({"transpose", "self", transposed}), {"transpose()", "Return the MVar with its axes reversed."});
    // A dict default makes order default to 'C' when given by keyword; shape has no default since
    // it is the star parameter.
    py::Ref order_default = py::check(Py_BuildValue("{ss}", "order", "C"));
    set_doc(b.method({"reshape", "self, *shape, order", reshape}, nullptr, order_default.get()),
            {"reshape(*shape, order='C')", "Return the variables of the MVar in a new shape.",
             "shape: the new shape, as separate integers or one tuple; -1 stands for one extent.\n"
             "order: 'C' folds the variables along rows, 'F' along columns.",
             "x = m.addMVar(6)\ny = x.reshape(2, 3)"});
    set_doc(b.static_method({"fromlist", "li", Slots::fromlist_member}),
            {"fromlist(li)", "Make an MVar from a list of variables; nested lists give more dimensions.",
             "li: the (nested) list of variables.", "x = MVar.fromlist([v0, v1, v2])"});
    set_doc(b.static_method({"fromvar", "var", fromvar}),
            {"fromvar(var)", "Make an MVar of shape (1,) holding one variable.", "var: the variable.",
             "x = MVar.fromvar(m.addVar())"});
    set_doc(b.method({"tolist", "self", tolist_member}), {"tolist()", "Return the variables of the MVar as nested lists."});
    // A one-item tuple of None makes axis default to None.
    py::Ref axis_default = py::check(PyTuple_Pack(1, Py_None));
    set_doc(b.method({"sum", "self, axis", sum}, axis_default.get()),
            {"sum(axis=None)", "Return the linear expression summing the variables of the MVar.",
             "axis: the axis (or axes) to sum along; None sums all variables into one expression.",
             "x = m.addMVar((2, 3))\ntotal = x.sum()\nrows = x.sum(axis=1)"});
    set_doc(b.method({"item", "self", Slots::item_member}),
            {"item()", "Return the only variable of the MVar.", nullptr, nullptr,
             "An MVar holding more than 1 variable is refused."});
    b.property("__array_priority__", array_priority_getter, nullptr);
    b.undocument_slots();
}

void configure(PyTypeObject& t) {
    Slots::configure(t);
    // Set after Slots::configure, so this text stands whatever that call left in tp_doc.
    t.tp_doc = "An array of variables, as addMVar returns it.\n\n"
               "It reshapes, transposes and indexes like a numpy array and reads or writes an attribute of all its\n"
               "variables at once; arithmetic on it gives MLinExpr and MQuadExpr objects.";
}

}  // namespace

// MVar passes Operand's type as its third ClassDef argument, next to the configure and bind above.
ClassDef mvar_class{"quorvexpy.MVar", Listing::documented, &operand_class.type, configure, bind};

// The label and the two texts name MVar; the remaining fields reach ArraySlots<mvar_spec> as they
// stand.
const ArraySpec mvar_spec{&mvar_class, "MVar", "MVar contains more than 1 variable", "MVar contains no variable",
                          true, HandleKind::var, ObjectKind::var};

}  // namespace qvx
