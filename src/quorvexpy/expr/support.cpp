/*
 * Implements the helpers that the expression operators share: type tests, the Kind classification
 * used for operator dispatch, conversions of number operands, calls of methods by name, and error
 * raising. The type tests compare exact types first, so the module's own classes and the
 * interpreter's int and float are answered before any subclass walk or numpy or numbers call.
 * Python objects read at every operation are built once by cached(), from the module globals
 * numbers, _np and _sp and from interned method names. Exact classes read their C fields directly;
 * subclasses go through attribute calls, so their overrides run. Failures leave the Python error
 * set and throw py::PythonError.
 */
#include "expr/support.hpp"
#include "py/compat.hpp"

#include "base/numpy_api.hpp"
#include "base/real_numbers.hpp"
#include "py/args.hpp"
#include "terms/list.hpp"
#include "classes/classes.hpp"
#include "classes/error.hpp"
#include "base/state.hpp"

namespace qvx {

// Give other files the PyTypeObject held inside each ClassDef.
PyTypeObject* linexpr_type() { return &linexpr_class.type; }
PyTypeObject* quadexpr_type() { return &quadexpr_class.type; }
PyTypeObject* psdexpr_type() { return &psdexpr_class.type; }
PyTypeObject* tempconstr_type() { return &tempconstr_class.type; }

// PyObject_TypeCheck also accepts subclasses; the tests that must match one class exactly use
// Py_IS_TYPE instead.
bool is_var(PyObject* o) { return PyObject_TypeCheck(o, &var_class.type); }
bool is_linexpr(PyObject* o) { return PyObject_TypeCheck(o, &linexpr_class.type); }
bool is_quadexpr(PyObject* o) { return PyObject_TypeCheck(o, &quadexpr_class.type); }
bool is_psdexpr(PyObject* o) { return PyObject_TypeCheck(o, &psdexpr_class.type); }
bool is_psdvar(PyObject* o) { return PyObject_TypeCheck(o, &psdvar_class.type); }
bool is_tempconstr(PyObject* o) { return PyObject_TypeCheck(o, &tempconstr_class.type); }
bool is_operand(PyObject* o) {
    // The operators ask this of both sides of every operation: the classes met most are answered without the MRO.
    PyTypeObject* t = Py_TYPE(o);
    if (t == &var_class.type || t == &linexpr_class.type || t == &quadexpr_class.type) return true;
    // An exact int or float is never an operand, so these return false before the subtype walk; a
    // bool is not an exact int and reaches the walk.
    if (t == &PyFloat_Type || t == &PyLong_Type) return false;
    return PyType_IsSubtype(t, &operand_class.type);
}

namespace {

// Reads the attribute from a global of this module's own dict (such as `_np`), not from
// sys.modules. It returns a new reference that is never released, raises SystemError if the global
// is absent, and lets a missing attribute propagate as PythonError.
PyObject* module_attr(const char* module, const char* name) {
    PyObject* globals = PyModule_GetDict(module_object());
    PyObject* owner = PyDict_GetItemString(globals, module);
    if (!owner) py::raise_format(PyExc_SystemError, "module global '%s' is missing", module);
    return py::check(PyObject_GetAttrString(owner, name)).release();
}

// The interned string's reference is kept for the life of the process, so callers may store it in
// statics.
PyObject* interned(const char* text) {
    PyObject* s = PyUnicode_InternFromString(text);
    if (!s) throw py::PythonError();
    return s;
}

// Each object made here holds one reference that is never dropped, because the Cached itself is
// never freed. If any step throws, the pointers already made are not released.
Cached* make_cached() {
    auto* c = new Cached();
    c->one = PyFloat_FromDouble(1.0);
    c->minus_one_float = PyFloat_FromDouble(-1.0);
    c->zero_int = PyLong_FromLong(0);
    c->minus_one = PyLong_FromLong(-1);
    c->two = PyLong_FromLong(2);
    if (!c->one || !c->minus_one_float || !c->zero_int || !c->minus_one || !c->two) throw py::PythonError();
    c->number = module_attr("numbers", "Number");
    c->isscalar = module_attr("_np", "isscalar");
    c->vectorize = module_attr("_np", "vectorize");
    c->np_array = module_attr("_np", "array");
    c->asarray = module_attr("_np", "asarray");
    c->np_sum = module_attr("_np", "sum");
    c->spmatrix = module_attr("_sp", "spmatrix");
    c->coo_matrix = module_attr("_sp", "coo_matrix");
    c->s_size = interned("size");
    c->s_getConstant = interned("getConstant");
    c->s_addConstant = interned("addConstant");
    c->s_addTerms = interned("addTerms");
    c->s_getAttr = interned("getAttr");
    c->s_sameAs = interned("sameAs");
    c->s_index = interned("index");
    c->s_str = interned("__str__");
    c->s_add = interned("__add__");
    c->s_mul = interned("__mul__");
    c->s_iadd = interned("__iadd__");
    c->s_new = interned("new");
    c->s_clear = interned("clear");
    c->s_getCoeff = interned("getCoeff");
    c->s_getVar = interned("getVar");
    c->s_vtype = interned("vtype");
    c->s_dim = interned("dim");
    c->s_shape = interned("shape");
    c->s_multiply = interned("multiply");
    c->s_VarName = interned("VarName");
    c->s_PsdVarName = interned("PsdVarName");
    return c;
}

}  // namespace

const Cached& cached() {
    // Filled on the first operation, after start-up imported numpy, scipy and numbers.
    static Cached* instance = make_cached();
    return *instance;
}

// PyObject_IsInstance returns -1 on error, which check_status turns into a throw; only 1 means
// true.
bool is_spmatrix(PyObject* o) { return py::check_status(PyObject_IsInstance(o, cached().spmatrix)) == 1; }

bool is_number(PyObject* o) {
    // True and False count as numbers here, with the values 1 and 0.
    if (PyFloat_CheckExact(o) || PyLong_CheckExact(o) || PyBool_Check(o)) return true;
    // numpy's bool is not a numbers.Number, but it is the number 1 or 0 just as True and False are.
    if (PyArray_IsScalar(o, Bool)) return true;
    // These common non-numbers are rejected before the numbers.Number test, which goes through the
    // ABC instance check.
    if (Py_IS_TYPE(o, &var_class.type) || Py_IS_TYPE(o, &linexpr_class.type) || Py_IS_TYPE(o, &quadexpr_class.type) ||
        PyList_CheckExact(o) || PyTuple_CheckExact(o) || PyUnicode_CheckExact(o) || o == Py_None)
        return false;
    return py::check_status(PyObject_IsInstance(o, cached().number)) == 1;
}

bool is_scalar(PyObject* o) {
    // As numpy.isscalar does, a str is a scalar.
    if (PyFloat_CheckExact(o) || PyLong_CheckExact(o) || PyBool_Check(o) || PyUnicode_CheckExact(o)) return true;
    // A numpy array is never a scalar, even a 0-d one.
    if (PyList_CheckExact(o) || PyTuple_CheckExact(o) || o == Py_None || PyArray_CheckExact(o)) return false;
    // The module's own operands are no numbers: `x == y + 1` asks numpy nothing.
    if (is_operand(o)) return false;
    // numpy.isscalar is called only for types the exact checks above did not settle.
    py::Ref result = py::check(PyObject_CallOneArg(cached().isscalar, o));
    return py::check_status(PyObject_IsTrue(result.get())) == 1;
}

// `sparse` decides only whether a scipy sparse matrix counts. Operands are excluded first, so an
// expression is never mistaken for an array.
bool is_arraylike(PyObject* o, bool sparse) {
    if (is_operand(o)) return false;
    if (PyArray_Check(o) || PyList_CheckExact(o) || PyTuple_CheckExact(o)) return true;
    if (is_spmatrix(o)) return sparse;
    // A numpy scalar carries __array_priority__ too, but its one cell is itself: treating a text or a date as an
    // array sends its cell straight back here.
    if (PyArray_IsScalar(o, Generic)) return false;
    static PyObject* priority = interned("__array_priority__");
    PyObject* found = nullptr;
    // A negative result is an error other than a missing attribute. `found` is a new reference
    // when set, and it is released at once because only its presence matters.
    if (py::optional_attr(o, priority, &found) < 0) throw py::PythonError();
    if (found) {
        Py_DECREF(found);
        return true;
    }
    // Anything left that numpy.isscalar rejects counts as array-like, such as a dict.
    return !is_scalar(o);
}

// Exact classes are answered first. For subclasses the bases are tried in rank order v, l, q, mv,
// ml, mq, and the first match decides.
Kind own_kind(PyObject* self) {
    PyTypeObject* t = Py_TYPE(self);
    if (t == &var_class.type) return Kind::v;
    if (t == &linexpr_class.type) return Kind::l;
    if (t == &quadexpr_class.type) return Kind::q;
    if (PyType_IsSubtype(t, &var_class.type)) return Kind::v;
    if (PyType_IsSubtype(t, &linexpr_class.type)) return Kind::l;
    if (PyType_IsSubtype(t, &quadexpr_class.type)) return Kind::q;
    if (PyType_IsSubtype(t, &mvar_class.type)) return Kind::mv;
    if (PyType_IsSubtype(t, &mlinexpr_class.type)) return Kind::ml;
    if (PyType_IsSubtype(t, &mquadexpr_class.type)) return Kind::mq;
    return Kind::none;
}

Kind other_kind(PyObject* other) {
    // Exact int and float skip own_kind's subtype walks.
    if (PyFloat_CheckExact(other) || PyLong_CheckExact(other)) return Kind::n;
    const Kind own = own_kind(other);
    if (own != Kind::none) return own;  // an Operand is neither a number nor array-like
    if (is_number(other)) return Kind::n;
    // is_arraylike runs with `sparse` false here, so a scipy sparse matrix gets Kind::none.
    if (is_arraylike(other)) return Kind::a;
    return Kind::none;
}

double number_to_float(PyObject* number) {
    // The value int.__float__ gives, without the float object it makes.
    if (PyLong_CheckExact(number)) {
        const double value = PyLong_AsDouble(number);
        // -1.0 is also a real result, so failure is recognised only by a pending error. An int too
        // large for a double raises OverflowError.
        if (value == -1.0 && PyErr_Occurred()) throw py::PythonError();
        return value;
    }
    return py::to_double(number);
}

bool equals_zero(PyObject* o) {
    if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o) == 0.0;
    if (PyLong_CheckExact(o)) {
        // An int beyond the C long range sets `overflow` and returns -1. For example, 2**100 gives
        // false without any comparison call.
        int overflow = 0;
        return PyLong_AsLongAndOverflow(o, &overflow) == 0 && !overflow;
    }
    // Any other type is compared with the cached int 0 through its own __eq__, so a numpy scalar
    // or a Fraction decides for itself.
    return py::check_status(PyObject_RichCompareBool(o, cached().zero_int, Py_EQ)) == 1;
}

py::Ref qvx_attr_name(const char* name) {
    // QVX is looked up in the module globals at every call, so a rebinding of the global is seen.
    // The NameError text matches what Python would say for an unbound name.
    PyObject* qvx = PyDict_GetItemString(PyModule_GetDict(module_object()), "QVX");
    if (!qvx) py::raise(PyExc_NameError, "name 'QVX' is not defined");
    py::Ref attr = py::check(PyObject_GetAttrString(qvx, "Attr"));
    return py::check(PyObject_GetAttrString(attr.get(), name));
}

void add_pairs(PyObject* self, PyObject* pairs, bool arrays_too, void (*add_terms)(PyObject*, PyObject*, PyObject*)) {
    py::Ref iterator = py::check(PyObject_GetIter(pairs));
    // PyIter_Next returns null both at the end and on error, so the check after the loop tells the
    // two apart.
    while (py::Ref pair = py::Ref::steal(PyIter_Next(iterator.get()))) {
        PyObject* e = pair.get();
        // List and tuple subclasses pass. A numpy array passes only when `arrays_too` is set.
        const bool shape_ok = PyList_Check(e) || PyTuple_Check(e) || (arrays_too && PyArray_Check(e));
        // PyObject_Length can fail and return -1; that error is rethrown rather than replaced by
        // the shape message.
        if (!shape_ok || PyObject_Length(e) < 2) {
            if (PyErr_Occurred()) throw py::PythonError();
            raise_quorvex_message("Each element should be a tuple or list with length 2");
        }
        // Items past the second are ignored: (2.0, x, "extra") adds the term 2.0*x.
        py::Ref c = py::check(PySequence_GetItem(e, 0));
        py::Ref v = py::check(PySequence_GetItem(e, 1));
        add_terms(self, c.get(), v.get());
    }
    if (PyErr_Occurred()) throw py::PythonError();
}

bool add_to_linear_part(PyObject* lin, PyObject* other) {
    require_initialised(lin);
    // A number, True included, goes into the constant as a float, so adding True raises the
    // constant by 1.0.
    if (is_number(other)) {
        as_linexpr(lin)->constant_ += to_float(other);
    } else if (is_var(other)) {
        linexpr_addterm(lin, 1.0, other);
    } else if (is_linexpr(other)) {
        linexpr_addexpr(lin, 1.0, other);
    } else {
        return false;
    }
    return true;
}

py::Ref negated_operand(PyObject* other) {
    // An exact float or an operand is negated as it is; any other number, an int included, is
    // negated through its real_value.
    if (PyFloat_CheckExact(other) || is_operand(other)) return py::check(PyNumber_Negative(other));
    return py::check(PyNumber_Negative(real_value(other).get()));
}

PyObject* subtract_in_place(PyObject* self, PyObject* other, binaryfunc own_inplace_add) {
    return py::entry([&] {
        py::Ref negated = negated_operand(other);
        // A Python subclass that defines __iadd__ gets a different slot function, so the test
        // fails for it and its override is called by name.
        if (Py_TYPE(self)->tp_as_number->nb_inplace_add == own_inplace_add)
            return py::check(own_inplace_add(self, negated.get()));
        return call_method(self, cached().s_iadd, negated.get());
    });
}

PyObject* reflected_add_method(PyObject* self, PyObject* other) {
    // The operands keep their order: `2 + x` runs as `x.__add__(2)`.
    return py::entry([&] { return call_method(self, cached().s_add, other); });
}

PyObject* reflected_mul_method(PyObject* self, PyObject* other) {
    return py::entry([&] { return call_method(self, cached().s_mul, other); });
}

void raise_quorvex_message(PyObject* message) {
    PyObject* type = reinterpret_cast<PyObject*>(&quorvex_error_class.type);
    // The instance is built by calling the class, so its own initialiser runs. If that call fails,
    // its error propagates in place of the message.
    py::Ref error = py::check(PyObject_CallOneArg(type, message));
    PyErr_SetObject(type, error.get());
    throw py::PythonError();
}

void raise_quorvex_message(const char* message) { raise_quorvex_message(py::check(PyUnicode_FromString(message)).get()); }

void raise_operands(const char* head, PyObject* left, PyObject* right) {
    // For example, the head "unsupported operand" with a Var and a str gives "unsupported operand:
    // `Var` and `str`".
    py::raise_format(PyExc_TypeError, "%s: `%s` and `%s`", head, py::type_name(Py_TYPE(left)),
                     py::type_name(Py_TYPE(right)));
}

PyObject* list_at(PyObject* list, Py_ssize_t i) {
    // Negative positions are not counted from the end: i = -1 raises IndexError. The range check
    // runs on the full Py_ssize_t before the narrowing cast.
    if (i < 0 || i >= list_size(list)) py::raise(PyExc_IndexError, "list index out of range");
    return list_item(list, static_cast<std::int32_t>(i));
}

Py_ssize_t term_count(PyObject* expr) {
    PyTypeObject* t = Py_TYPE(expr);
    if (t == &linexpr_class.type || t == &quadexpr_class.type || t == &psdexpr_class.type) {
        // An exact expression whose initialiser never ran has no List, so it is checked before
        // coeffs_ is read.
        require_initialised(expr);
        return list_size(as_linexpr(expr)->coeffs_);
    }
    // Subclasses and other types answer through their own size(); a result that is not an int
    // raises TypeError in PyLong_AsSsize_t.
    py::Ref n = call_method(expr, cached().s_size);
    const Py_ssize_t value = PyLong_AsSsize_t(n.get());
    if (value == -1 && PyErr_Occurred()) throw py::PythonError();
    return value;
}

long handle_index(PyObject* handle) {
    PyTypeObject* t = Py_TYPE(handle);
    // Only the exact classes read index_ directly; a subclass may define index differently, so it
    // is read as an attribute.
    if (t == &var_class.type || t == &psdvar_class.type) return as_handle(handle)->index_;
    py::Ref index = py::check(PyObject_GetAttr(handle, cached().s_index));
    const long value = PyLong_AsLong(index.get());
    if (value == -1 && PyErr_Occurred()) throw py::PythonError();
    return value;
}

void require_initialised(PyObject* expr) {
    // Every expression class keeps its first List right after the object header.
    if (!as_linexpr(expr)->coeffs_)
        py::raise_format(PyExc_TypeError, "%s object is not initialized", py::type_name(Py_TYPE(expr)));
}

}  // namespace qvx
