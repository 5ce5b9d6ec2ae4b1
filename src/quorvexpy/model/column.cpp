/*
 * Implements the Python Column type, which holds two parallel lists: float coefficients and
 * constraint handles, one entry of each per term. Construction sets both fields to None, and
 * __init__ replaces them with empty lists; when both arguments are given, __init__ forwards them
 * to addTerms by name, so a subclass override runs. addTerms takes either one term or a sequence
 * form, and each term goes through append_term. The reading, removing and copying methods all work
 * on the two lists, and configure and bind attach the slots and the documented methods to
 * column_class.
 */
#include "model/column.hpp"

#include "classes/doc_text.hpp"
#include "core/handle.hpp"
#include "classes/classes.hpp"
#include "classes/error.hpp"
#include "py/args.hpp"
#include "py/function.hpp"

namespace qvx {

namespace {

// Builds an instance of the library error class from the message and sets it as the pending
// exception. It then throws py::PythonError, so the stack unwinds with that exception already in
// place.
[[noreturn]] void raise_column_error(const char* message) {
    PyObject* type = reinterpret_cast<PyObject*>(&quorvex_error_class.type);
    py::Ref error = py::check(PyObject_CallFunction(type, "s", message));
    PyErr_SetObject(type, error.get());
    throw py::PythonError();
}

// PyObject_TypeCheck also accepts subclasses of the constr handle type.
bool is_constr(PyObject* object) { return PyObject_TypeCheck(object, handle_type(HandleKind::constr)); }

// Both fields start as None rather than null, so traverse, clear and dealloc see valid references
// even if __init__ never runs.
PyObject* column_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    as_column(self)->coeffs_ = Py_NewRef(Py_None);
    as_column(self)->constrs_ = Py_NewRef(Py_None);
    return self;
}

// The lists can hold handles that lead back to this column, so the cycle collector must see both
// fields.
int column_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(as_column(self)->coeffs_);
    Py_VISIT(as_column(self)->constrs_);
    return 0;
}

// The fields are reset to None, not null, so later calls meet the None checks in append_term and
// term_part instead of a null pointer.
int column_clear(PyObject* self) {
    Py_SETREF(as_column(self)->coeffs_, Py_NewRef(Py_None));
    Py_SETREF(as_column(self)->constrs_, Py_NewRef(Py_None));
    return 0;
}

// The object is untracked first, so the collector cannot visit it while its fields are being
// released.
void column_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    Py_CLEAR(as_column(self)->coeffs_);
    Py_CLEAR(as_column(self)->constrs_);
    Py_TYPE(self)->tp_free(self);
}

// Takes ownership of both new lists. Py_SETREF stores each new list before it drops the old one.
void set_terms(PyObject* self, py::Ref coeffs, py::Ref constrs) {
    Py_SETREF(as_column(self)->coeffs_, coeffs.release());
    Py_SETREF(as_column(self)->constrs_, constrs.release());
}

void empty_terms(PyObject* self) { set_terms(self, py::check(PyList_New(0)), py::check(PyList_New(0))); }

// The terms are reset to empty before any check, so calling __init__ again discards the previous
// terms. If both arguments are None the column stays empty, and if only one is None it raises. For
// example, Column(1, c0) calls addTerms(1, c0) and leaves one term, (1.0, c0).
int column_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::entry_status([&] {
        // The signature and defaults are built on the first call and kept for the life of the
        // process.
        static const py::Signature* signature = new py::Signature("coeffs, constrs");
        static PyObject* defaults = py::check(PyTuple_Pack(2, Py_None, Py_None)).release();
        PyObject* arg[2];
        signature->bind_call("__init__", args, kwargs, defaults, nullptr, arg);
        empty_terms(self);
        if (arg[0] == Py_None && arg[1] == Py_None) return;
        if (arg[0] == Py_None) raise_column_error("Argument `coeffs` cannot be None");
        if (arg[1] == Py_None) raise_column_error("Argument `constrs` cannot be None");
        py::check(PyObject_CallMethod(self, "addTerms", "OO", arg[0], arg[1]));
    });
}

// One term: the float is converted before anything is appended, so a failure adds nothing.
void append_term(PyObject* self, PyObject* coeff, PyObject* constr, const char* not_constr) {
    py::Ref value = py::check(PyNumber_Float(coeff));
    // The constraint is checked before anything is appended, and each caller passes its own
    // message.
    if (!is_constr(constr)) raise_column_error(not_constr);
    ColumnObject* column = as_column(self);
    // After tp_clear both fields are None, and this raises the same AttributeError text that
    // calling append on None would.
    if (!PyList_Check(column->coeffs_) || !PyList_Check(column->constrs_))
        py::raise_format(PyExc_AttributeError, "'NoneType' object has no attribute '%.30s'", "append");
    py::check_status(PyList_Append(column->coeffs_, value.get()));
    py::check_status(PyList_Append(column->constrs_, constr));
}

// Accepts lists, tuples and numpy.ndarray instances. numpy is imported the first time an argument
// that is neither a list nor a tuple arrives, which includes a plain scalar. If the import fails,
// the static is left unset and the import is tried again on the next call.
bool is_sequence_form(PyObject* coeffs) {
    if (PyList_Check(coeffs) || PyTuple_Check(coeffs)) return true;
    static PyObject* ndarray = [] {
        py::Ref numpy = py::check(PyImport_ImportModule("numpy"));
        return py::check(PyObject_GetAttrString(numpy.get(), "ndarray")).release();
    }();
    return PyObject_TypeCheck(coeffs, reinterpret_cast<PyTypeObject*>(ndarray));
}

// call[0] is self, call[1] is coeffs and call[2] is constrs. The length comes from coeffs alone.
// constrs is indexed with an integer object, so any indexable works for it. If constrs runs short,
// the IndexError comes after the earlier terms have been appended. For example, addTerms([1, 2],
// [c0, c1]) has n = 2 and appends (1.0, c0), then (2.0, c1).
py::Ref add_terms(const py::Call& call) {
    PyObject* coeffs = call[1];
    PyObject* constrs = call[2];
    if (!is_sequence_form(coeffs)) {
        append_term(call[0], coeffs, constrs, "Expect a constr");
        return py::Ref::borrow(Py_None);
    }
    const Py_ssize_t n = PyObject_Length(coeffs);
    if (n < 0) throw py::PythonError();
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref coeff = py::check(PySequence_GetItem(coeffs, i));
        // The conversion happens here, so a non-numeric element fails before its constraint is
        // looked up.
        py::Ref number = py::check(PyNumber_Float(coeff.get()));
        py::Ref index = py::check(PyLong_FromSsize_t(i));
        py::Ref constr = py::check(PyObject_GetItem(constrs, index.get()));
        append_term(call[0], number.get(), constr.get(), "Expect a list of constr");
    }
    return py::Ref::borrow(Py_None);
}

// Calls the Column class itself, not type(self). The new object's __init__ appends through
// addTerms into fresh lists, so the copy shares the constraint handles but not the list objects.
py::Ref copy(const py::Call& call) {
    ColumnObject* column = as_column(call[0]);
    return py::check(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&column_class.type), column->coeffs_,
                                                  column->constrs_, nullptr));
}

// The position is converted with py::to_int before the list check. A negative position counts from
// the end, so on coeffs [1.0, 2.0], getCoeff(-1) returns 2.0.
py::Ref term_part(PyObject* list, PyObject* position) {
    const std::int32_t i = py::to_int(position);
    if (!PyList_Check(list)) py::raise(PyExc_TypeError, "'NoneType' object is not subscriptable");
    return py::check(PySequence_GetItem(list, i));
}

py::Ref get_coeff(const py::Call& call) { return term_part(as_column(call[0])->coeffs_, call[1]); }

py::Ref get_constr(const py::Call& call) { return term_part(as_column(call[0])->constrs_, call[1]); }

// Counts the coefficient list. If the fields are None after tp_clear, PyObject_Length raises
// TypeError.
py::Ref size(const py::Call& call) {
    const Py_ssize_t n = PyObject_Length(as_column(call[0])->coeffs_);
    if (n < 0) throw py::PythonError();
    return py::check(PyLong_FromSsize_t(n));
}

// Installs fresh lists instead of emptying the current ones in place.
py::Ref clear(const py::Call& call) {
    empty_terms(call[0]);
    return py::Ref::borrow(Py_None);
}

// A Python int, including a bool, deletes that position from both lists, and negative positions
// count from the end. A constr removes every term whose constraint is sameAs it. For example,
// coeffs [1, 2, 3] with constrs [c0, c1, c0] become [2.0] with [c1] after remove(c0).
py::Ref remove(const py::Call& call) {
    PyObject* self = call[0];
    PyObject* item = call[1];
    ColumnObject* column = as_column(self);
    if (PyLong_Check(item)) {
        py::check_status(PyObject_DelItem(column->coeffs_, item));
        py::check_status(PyObject_DelItem(column->constrs_, item));
        return py::Ref::borrow(Py_None);
    }
    if (!is_constr(item)) py::raise(PyExc_TypeError, "Argument `item` should be an integer or constr");
    // The loop count comes from the size method, called by name, so it is the length of the
    // coefficient list.
    const std::int32_t n = py::to_int(py::check(PyObject_CallMethod(self, "size", nullptr)).get());
    py::Ref coeffs = py::check(PyList_New(0));
    py::Ref constrs = py::check(PyList_New(0));
    for (std::int32_t i = 0; i < n; ++i) {
        py::Ref constr = py::check(PySequence_GetItem(column->constrs_, i));
        py::Ref same = py::check(PyObject_CallMethod(constr.get(), "sameAs", "O", item));
        if (py::check_status(PyObject_IsTrue(same.get()))) continue;
        py::check_status(PyList_Append(coeffs.get(), py::check(PySequence_GetItem(column->coeffs_, i)).get()));
        py::check_status(PyList_Append(constrs.get(), constr.get()));
    }
    // The rebuilt lists replace the old ones only after the whole scan, so an exception during the
    // scan leaves the column unchanged.
    set_terms(self, std::move(coeffs), std::move(constrs));
    return py::Ref::borrow(Py_None);
}

// The GC flag is needed because both fields are Python lists that the collector has to traverse.
void configure(PyTypeObject& t) {
    t.tp_basicsize = sizeof(ColumnObject);
    t.tp_flags |= Py_TPFLAGS_HAVE_GC;
    t.tp_new = column_new;
    t.tp_init = column_init;
    t.tp_traverse = column_traverse;
    t.tp_clear = column_clear;
    t.tp_dealloc = column_dealloc;
    t.tp_doc =
        "Column contains the coefficient information of a variable in existing constraints.\n\n"
        "A column can be given when adding a variable, to initialise its coefficients in existing constraints:\n\n"
        "    col = Column([1, 2], [c0, c1])\n"
        "    x = m.addVar(obj=1.0, column=col)";
}

// Each entry gives the Python name, the parameter text, the implementation, and the documentation
// parts: signature, purpose, arguments and example.
void bind(ClassBinder& b) {
    set_doc(b.method({"addTerms", "self, coeffs, constrs", add_terms}),
            {"addTerms(coeffs, constrs)", "Add one or more term(s)",
             "coeffs: a coefficient, or a list of coefficients.\nconstrs: a constraint, or a list of constraints.",
             "column.addTerms([1, 2], [c0, c1])\ncolumn.addTerms(1, c0)"});
    set_doc(b.method({"copy", "self", copy}),
            {"copy()", "Return a copy of a Column.", nullptr, "another = column.copy()"});
    set_doc(b.method({"getCoeff", "self, i", get_coeff}),
            {"getCoeff(index)", "Obtain the coefficient of a term in a Column.", "index: the position of the term.",
             "print(column.getCoeff(1) == 2.0)"});
    set_doc(b.method({"getConstr", "self, i", get_constr}),
            {"getConstr(index)", "Get the constraint of a term in a Column.", "index: the position of the term.",
             "print(column.getConstr(1).sameAs(c1))"});
    set_doc(b.method({"size", "self", size}),
            {"size()", "Obtain the number of terms.", nullptr, "print(column.size() == 2)"});
    set_doc(b.method({"clear", "self", clear}), {"clear()", "Clear all included terms", nullptr, "column.clear()"});
    set_doc(b.method({"remove", "self, item", remove}),
            {"remove(item)", "Delete some terms contained in Column",
             "item: the position of a term, or a constraint whose terms are all deleted.",
             "column.remove(0)\ncolumn.remove(c1)"});
}

constexpr const char* kInitDoc = R"(
        SIGNATURE:
            Column(coeffs=None, constrs=None)
        
        PURPOSE:
            Construct a Column
        
        ARGUMENTS:
            coeffs: a coefficient, or a list of coefficients.
            constrs: a constraint, or a list of constraints.
        
        EXAMPLE:
            Column(1, c0)
            Column([1, 2, 3], [c0, c1, c2])
        )";

}  // namespace

// Joins the name, the listing, a null base, configure, bind and the constructor documentation into
// the class definition.
ClassDef column_class{"quorvexpy.Column", Listing::documented, nullptr, configure, bind, kInitDoc};

}  // namespace qvx
