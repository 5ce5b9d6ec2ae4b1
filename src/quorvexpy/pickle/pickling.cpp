/*
 * Describes each pickled class by one table row of field offsets, field kinds and accepted
 * checksums, and drives three generic routines from that row. `reduce` reads the fields into a
 * state tuple, adds the instance dictionary when there is one, and either passes that state to the
 * module-level reconstructor or leaves it for `__setstate__`. `reconstruct` checks the checksum
 * and the requested class, makes a bare object and, given a state, hands it to `set_state`.
 * `set_state` type-checks and stores each item, then runs the class's consistency check. Template
 * instantiations turn each row into plain functions, which `bind_pickling` and
 * `bind_reconstructors` install.
 */
#include "pickle/pickling.hpp"

#include "containers/tupledict.hpp"
#include "containers/tuplelist.hpp"
#include "expr/api.hpp"
#include "model/column.hpp"
#include "terms/list.hpp"
#include "classes/classes.hpp"
#include "classes/error.hpp"
#include "base/state.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace qvx {

namespace {

// The classes with a reconstructor, in the order start-up binds the reconstructors.
enum class Pickled {
    // Each enumerator's value is the index of its row in kSpecs and in kMembers, so this order and
    // the order of the rows must stay the same.
    quorvex_error,
    operand,
    tuplelist,
    tupledict,
    mvar,
    mconstr,
    mqconstr,
    linexpr,
    quadexpr,
    mlinexpr,
    mquadexpr,
    psdexpr,
    tempconstr,
    column,
};

// What a state item may be: `list` and `str` exactly those types or None, `instance` an instance of the field's class
// (or a subclass) or None, `real` anything float() takes, `int32` an integer in the 32-bit range.
enum class FieldKind { any, list, str, instance, real, int32 };

// One stored member. `offset` is its byte position inside the object, read as a PyObject* slot or
// as a raw double or int32 depending on `kind`.
struct Field {
    const char* name;
    FieldKind kind;
    std::size_t offset;
    ClassDef* cls = nullptr;  // for FieldKind::instance
};

// Everything the generic routines need for one class. Only the first `count` entries of `fields`
// are used, and reconstruction accepts any of the three checksums.
struct PickleSpec {
    ClassDef* cls;
    const char* reconstructor;
    std::array<std::uint32_t, 3> checksums;  // the written one first
    const char* mismatch;                    // the mismatch message, %s for the received checksum's digits
    std::array<Field, 4> fields;             // in state order
    std::size_t count;
    // The expressions keep a missing List or LinExpr as a null field (an object whose __init__ never ran); the other
    // classes keep None.
    bool none_as_null;
};

// The matrix classes keep their single state item in the same slot, whose position is taken from
// MatrixObject's layout.
constexpr std::size_t kMatrixArray = offsetof(MatrixObject, array_);

// Rows are in Pickled order. MConstr and MQConstr share checksums and field name; each still has
// its own reconstructor, and `reconstruct` checks the class as well.
const PickleSpec kSpecs[] = {
    {&quorvex_error_class, "_unpickle_QuorvexError", {0xd41db47, 0x8b85e0d, 0xfaf70de},
     "Incompatible checksums (0x%s vs (0xd41db47, 0x8b85e0d, 0xfaf70de) = (errno_, message_))",
     {{{"errno_", FieldKind::int32, offsetof(ErrorObject, errno_)},
       {"message_", FieldKind::any, offsetof(ErrorObject, message_)}}},
     2, false},
    {&operand_class, "_unpickle_Operand", {0xe3b0c44, 0xda39a3e, 0xd41d8cd},
     "Incompatible checksums (0x%s vs (0xe3b0c44, 0xda39a3e, 0xd41d8cd) = ())", {}, 0, false},
    {&tuplelist_class, "_unpickle_tuplelist", {0x7a47fbf, 0x7237cf7, 0xf6bc9d3},
     "Incompatible checksums (0x%s vs (0x7a47fbf, 0x7237cf7, 0xf6bc9d3) = (tuple_index_, wildcard_))",
     {{{"tuple_index_", FieldKind::list, offsetof(TuplelistObject, tuple_index_)},
       {"wildcard_", FieldKind::str, offsetof(TuplelistObject, wildcard_)}}},
     2, false},
    {&tupledict_class, "_unpickle_tupledict", {0x834c73b, 0x54744be, 0x5f2a4ad},
     "Incompatible checksums (0x%s vs (0x834c73b, 0x54744be, 0x5f2a4ad) = (keys_))",
     {{{"keys_", FieldKind::instance, offsetof(TupledictObject, keys_), &tuplelist_class}}}, 1, false},
    {&mvar_class, "_unpickle_MVar", {0x68af3d6, 0xc8693f5, 0xb948fef},
     "Incompatible checksums (0x%s vs (0x68af3d6, 0xc8693f5, 0xb948fef) = (vararr_))",
     {{{"vararr_", FieldKind::any, kMatrixArray}}}, 1, false},
    {&mconstr_class, "_unpickle_MConstr", {0x170288c, 0xba0fd60, 0x73171cd},
     "Incompatible checksums (0x%s vs (0x170288c, 0xba0fd60, 0x73171cd) = (constrarr_))",
     {{{"constrarr_", FieldKind::any, kMatrixArray}}}, 1, false},
    {&mqconstr_class, "_unpickle_MQConstr", {0x170288c, 0xba0fd60, 0x73171cd},
     "Incompatible checksums (0x%s vs (0x170288c, 0xba0fd60, 0x73171cd) = (constrarr_))",
     {{{"constrarr_", FieldKind::any, kMatrixArray}}}, 1, false},
    {&linexpr_class, "_unpickle_LinExpr", {0x82fd631, 0x44eafa2, 0x0317f5f},
     "Incompatible checksums (0x%s vs (0x82fd631, 0x44eafa2, 0x0317f5f) = (coeffs_, constant_, vars_))",
     {{{"coeffs_", FieldKind::instance, offsetof(LinExprObject, coeffs_), &list_class},
       {"constant_", FieldKind::real, offsetof(LinExprObject, constant_)},
       {"vars_", FieldKind::instance, offsetof(LinExprObject, vars_), &list_class}}},
     3, true},
    {&quadexpr_class, "_unpickle_QuadExpr", {0x273855f, 0x08e3da0, 0x8d22c2f},
     "Incompatible checksums (0x%s vs (0x273855f, 0x08e3da0, 0x8d22c2f) = (coeffs_, lin_, vars1_, vars2_))",
     {{{"coeffs_", FieldKind::instance, offsetof(QuadExprObject, coeffs_), &list_class},
       {"lin_", FieldKind::instance, offsetof(QuadExprObject, lin_), &linexpr_class},
       {"vars1_", FieldKind::instance, offsetof(QuadExprObject, vars1_), &list_class},
       {"vars2_", FieldKind::instance, offsetof(QuadExprObject, vars2_), &list_class}}},
     4, true},
    {&mlinexpr_class, "_unpickle_MLinExpr", {0x03d4a69, 0xeffeb6f, 0x5519b9f},
     "Incompatible checksums (0x%s vs (0x03d4a69, 0xeffeb6f, 0x5519b9f) = (linexprarr_))",
     {{{"linexprarr_", FieldKind::any, kMatrixArray}}}, 1, false},
    {&mquadexpr_class, "_unpickle_MQuadExpr", {0x6b892d3, 0x0ae4823, 0xbabc00b},
     "Incompatible checksums (0x%s vs (0x6b892d3, 0x0ae4823, 0xbabc00b) = (quadexprarr_))",
     {{{"quadexprarr_", FieldKind::any, kMatrixArray}}}, 1, false},
    {&psdexpr_class, "_unpickle_PsdExpr", {0x9e58bed, 0xce4d3f0, 0xd0de8d5},
     "Incompatible checksums (0x%s vs (0x9e58bed, 0xce4d3f0, 0xd0de8d5) = (coeffs_, lin_, vars_))",
     {{{"coeffs_", FieldKind::instance, offsetof(PsdExprObject, coeffs_), &list_class},
       {"lin_", FieldKind::instance, offsetof(PsdExprObject, lin_), &linexpr_class},
       {"vars_", FieldKind::instance, offsetof(PsdExprObject, vars_), &list_class}}},
     3, true},
    {&tempconstr_class, "_unpickle_TempConstr", {0x4b64fd6, 0xe99d4a0, 0x057b779},
     "Incompatible checksums (0x%s vs (0x4b64fd6, 0xe99d4a0, 0x057b779) = (expr_, lhs_, rhs_))",
     {{{"expr_", FieldKind::any, offsetof(TempConstrObject, expr_)},
       {"lhs_", FieldKind::any, offsetof(TempConstrObject, lhs_)},
       {"rhs_", FieldKind::any, offsetof(TempConstrObject, rhs_)}}},
     3, false},
    {&column_class, "_unpickle_Column", {0x2a3a231, 0xc703916, 0xf98b386},
     "Incompatible checksums (0x%s vs (0x2a3a231, 0xc703916, 0xf98b386) = (coeffs_, constrs_))",
     {{{"coeffs_", FieldKind::list, offsetof(ColumnObject, coeffs_)},
       {"constrs_", FieldKind::list, offsetof(ColumnObject, constrs_)}}},
     2, false},
};

// Indexes kSpecs by the enumerator's value. For example, Pickled::linexpr (7) gives the LinExpr
// row.
const PickleSpec& spec_of(Pickled kind) { return kSpecs[static_cast<int>(kind)]; }

// Returns a reference to the slot itself, so callers can read it and also replace it through
// Py_XSETREF or Py_CLEAR.
PyObject*& object_field(PyObject* self, const Field& field) {
    return *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + field.offset);
}

// Uses the same byte arithmetic for the plain-value kinds: double for real, std::int32_t for
// int32.
template <class T>
T& value_field(PyObject* self, const Field& field) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(self) + field.offset);
}

// Only real and int32 fields hold raw values. Every other kind is a reference slot that may need
// clearing.
bool is_object_field(const Field& field) { return field.kind != FieldKind::real && field.kind != FieldKind::int32; }

// The term Lists of an expression (and the LinExpr of its linear part) go into the state as copies: copy.copy
// restores this very state, and a copy that shares them would change the original with every in-place operation.
py::Ref term_storage_copy(PyObject* value, const Field& field) {
    if (field.cls == &list_class) return list_copy(value);
    if (field.cls != &linexpr_class || !as_linexpr(value)->coeffs_) return py::Ref::borrow(value);
    const LinExprObject* source = as_linexpr(value);
    py::Ref copy = linexpr_new(source->constant_);
    LinExprObject* target = as_linexpr(copy.get());
    py::Ref coeffs = list_copy(source->coeffs_);
    py::Ref vars = list_copy(source->vars_);
    // Py_XSETREF drops whatever linexpr_new left in the slots, null or not, before the copies take
    // their place.
    Py_XSETREF(target->coeffs_, coeffs.release());
    Py_XSETREF(target->vars_, vars.release());
    return copy;
}

// Raw values become new float or int objects. A null slot becomes None, which `assign_field` turns
// back into null for the none_as_null classes. Instance fields go through term_storage_copy.
py::Ref read_field(PyObject* self, const Field& field) {
    switch (field.kind) {
    case FieldKind::real:
        return py::check(PyFloat_FromDouble(value_field<double>(self, field)));
    case FieldKind::int32:
        return py::check(PyLong_FromLong(value_field<std::int32_t>(self, field)));
    default: {
        PyObject* value = object_field(self, field);
        if (!value) return py::Ref::borrow(Py_None);
        if (field.kind == FieldKind::instance) return term_storage_copy(value, field);
        return py::Ref::borrow(value);
    }
    }
}

// The instance dictionary, or null when the object has none. Read past any __getattr__ of the class, which would
// otherwise answer for a missing dictionary.
py::Ref instance_dict(PyObject* self) {
    py::Ref name = py::check(PyUnicode_InternFromString("__dict__"));
    PyObject* dict = PyObject_GenericGetAttr(self, name.get());
    // Only an AttributeError means there is no dictionary; any other error propagates.
    if (!dict) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::PythonError();
        PyErr_Clear();
    }
    // Stealing null gives an empty Ref, which callers test as false.
    return py::Ref::steal(dict);
}

// Checks the 32-bit range explicitly because a C long can be wider. For example, 2**31 passes
// PyLong_AsLong but is refused here with OverflowError.
std::int32_t to_int32(PyObject* value) {
    const long number = PyLong_AsLong(value);
    if (number == -1 && PyErr_Occurred()) throw py::PythonError();
    if (number < INT32_MIN || number > INT32_MAX) py::raise(PyExc_OverflowError, "value too large to convert to int");
    return static_cast<std::int32_t>(number);
}

// Type-checks one state item against its field and stores it. Raw kinds are converted and written
// in place; reference kinds are only checked here and then share the common store at the end.
void assign_field(PyObject* self, const PickleSpec& spec, const Field& field, PyObject* item) {
    switch (field.kind) {
    case FieldKind::real: {
        // PyFloat_AsDouble also takes objects with __float__ or __index__, as float() does.
        const double value = PyFloat_AsDouble(item);
        if (value == -1.0 && PyErr_Occurred()) throw py::PythonError();
        value_field<double>(self, field) = value;
        return;
    }
    case FieldKind::int32:
        value_field<std::int32_t>(self, field) = to_int32(item);
        return;
    case FieldKind::list:
        if (item != Py_None && !PyList_CheckExact(item))
            py::raise_format(PyExc_TypeError, "Expected %s, got %.200s", "list", Py_TYPE(item)->tp_name);
        break;
    case FieldKind::str:
        if (item != Py_None && !PyUnicode_CheckExact(item))
            py::raise_format(PyExc_TypeError, "Expected %s, got %.200s", "unicode", Py_TYPE(item)->tp_name);
        break;
    case FieldKind::instance:
        if (item != Py_None && !PyObject_TypeCheck(item, &field.cls->type))
            py::raise_format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(item)->tp_name,
                             field.cls->qualified_name);
        break;
    case FieldKind::any:
        break;
    }
    // None becomes null only for the expression classes, which keeps their uninitialised encoding.
    // Otherwise the slot takes its own new reference.
    PyObject* value = item == Py_None && spec.none_as_null ? nullptr : Py_NewRef(item);
    // The old value is released only after the new one is in place.
    Py_XSETREF(object_field(self, field), value);
}

// The terms of an expression are read by position from its Lists in step: a restored expression must either be
// uninitialised (no coefficient List) or hold all its Lists with the same length and an initialised `lin_`.
bool terms_consistent(PyObject* self, const PickleSpec& spec) {
    // fields[0] is coeffs_ in every none_as_null row, so a null there means the whole expression
    // is uninitialised and nothing else is checked.
    PyObject* coeffs = object_field(self, spec.fields[0]);
    if (!coeffs) return true;
    for (std::size_t i = 1; i < spec.count; ++i) {
        const Field& field = spec.fields[i];
        // The constant_ field of a LinExpr is a raw value with no length to compare.
        if (field.kind != FieldKind::instance) continue;
        PyObject* value = object_field(self, field);
        if (!value) return false;
        // A linear part must itself be consistent and initialised, but its length is not compared
        // with the outer coefficients. For example, a QuadExpr with 3 coeffs_, 3 vars1_ and 2
        // vars2_ fails on vars2_.
        if (field.cls == &linexpr_class) {
            if (!terms_consistent(value, spec_of(Pickled::linexpr))) return false;
            if (!as_linexpr(value)->coeffs_) return false;
        } else if (list_size(value) != list_size(coeffs)) {
            return false;
        }
    }
    return true;
}

// On failure every reference field is cleared. That leaves coeffs_ null, the uninitialised form
// terms_consistent accepts, and only then is ValueError raised.
void check_terms(PyObject* self, const PickleSpec& spec) {
    if (terms_consistent(self, spec)) return;
    for (std::size_t i = 0; i < spec.count; ++i)
        if (is_object_field(spec.fields[i])) Py_CLEAR(object_field(self, spec.fields[i]));
    py::raise_format(PyExc_ValueError, "%s state holds term lists that do not match", spec.cls->name());
}

// Model building reads a Column's lists in step and takes each constraint's row: both lists must have one item per
// term and the second must hold constraints.
void check_column(PyObject* self) {
    ColumnObject* column = as_column(self);
    // assign_field allows only exact lists or None in these slots, so once both are lists the
    // unchecked PyList macros apply.
    if (column->coeffs_ == Py_None || column->constrs_ == Py_None) return;
    const char* fault = nullptr;
    // A length mismatch is reported before the item types are checked. The loop stops at the first
    // item that is not a Constr.
    if (PyList_GET_SIZE(column->coeffs_) != PyList_GET_SIZE(column->constrs_)) fault = "do not match";
    for (Py_ssize_t i = 0; !fault && i < PyList_GET_SIZE(column->constrs_); ++i)
        if (!PyObject_TypeCheck(PyList_GET_ITEM(column->constrs_, i), &constr_class.type)) fault = "hold other than Constr";
    if (!fault) return;
    // Both lists are dropped, so no half-valid pair survives the error.
    Py_SETREF(column->coeffs_, Py_NewRef(Py_None));
    Py_SETREF(column->constrs_, Py_NewRef(Py_None));
    py::raise_format(PyExc_ValueError, "Column state holds term lists that %s", fault);
}

// A key list restored from outside is kept only when it lists the dictionary's keys in order; otherwise the next
// query builds its own.
void check_keys(PyObject* self) {
    TupledictObject* dict = as_tupledict(self);
    if (dict->keys_ == Py_None) return;
    // tupledict is a dict, so its own keys are listed. Pickle fills the items before it applies a
    // state, so the keys are present when __setstate__ runs.
    py::Ref keys = py::check(PyDict_Keys(self));
    py::Ref listed = py::check(PySequence_List(dict->keys_));
    const int equal = py::check_status(PyObject_RichCompareBool(keys.get(), listed.get(), Py_EQ));
    // A mismatching list is dropped silently; no error is raised.
    if (!equal) Py_SETREF(dict->keys_, Py_NewRef(Py_None));
}

void set_state(PyObject* self, const PickleSpec& spec, PyObject* state) {
    // A None state always fails. The message depends on whether the class has any fields.
    if (state == Py_None) {
        if (spec.count == 0) py::raise(PyExc_TypeError, "object of type 'NoneType' has no len()");
        py::raise(PyExc_TypeError, "'NoneType' object is not subscriptable");
    }
    // Callers pass only exact tuples here (through require_tuple), so the unchecked size macro
    // applies.
    const Py_ssize_t size = PyTuple_GET_SIZE(state);
    // Fewer items than fields is an error; for example, LinExpr given a 2-tuple raises ValueError.
    // More items are allowed: the item at index `count` is the instance dictionary, and any items
    // beyond it are ignored.
    if (size < static_cast<Py_ssize_t>(spec.count))
        py::raise_format(PyExc_ValueError, "%s state holds %zd items, expected %zd", spec.cls->name(), size,
                         static_cast<Py_ssize_t>(spec.count));
    // An index restored from outside never counts as the query engine's own: the next query builds its own.
    if (spec.cls == &tuplelist_class) as_tuplelist(self)->own_index = false;
    // Items are assigned in field order. A type error in one item stops the loop with the earlier
    // fields already replaced.
    for (std::size_t i = 0; i < spec.count; ++i) assign_field(self, spec, spec.fields[i], PyTuple_GET_ITEM(state, i));
    // The fields may now hold anything: an object its maker left to the collector's care no longer is one that
    // cannot be part of a cycle.
    if (PyObject_IS_GC(self) && !PyObject_GC_IsTracked(self)) PyObject_GC_Track(self);
    // The class checks run only after every field is stored, because they compare the fields with
    // each other.
    if (spec.none_as_null) check_terms(self, spec);
    if (spec.cls == &tupledict_class) check_keys(self);
    if (spec.cls == &column_class) check_column(self);
    // Without an instance dictionary the extra item is ignored.
    if (size > static_cast<Py_ssize_t>(spec.count)) {
        py::Ref dict = instance_dict(self);
        // The name is interned once and kept for the life of the process.
        static PyObject* update = py::check(PyUnicode_InternFromString("update")).release();
        // One argument as it is: a tuple of (key, value) pairs must not be spread into several.
        if (dict) py::check(PyObject_CallMethodOneArg(dict.get(), update, PyTuple_GET_ITEM(state, spec.count)));
    }
}

// Only an exact tuple is accepted; a tuple subclass or None raises TypeError.
void require_tuple(PyObject* state) {
    if (!PyTuple_CheckExact(state))
        py::raise_format(PyExc_TypeError, "Expected %s, got %.200s", "tuple", Py_TYPE(state)->tp_name);
}

py::Ref reduce(PyObject* self, const PickleSpec& spec) {
    py::Ref dict = instance_dict(self);
    // The tuple gets one more slot when the object has an instance dictionary, which becomes the
    // last state item.
    const Py_ssize_t size = static_cast<Py_ssize_t>(spec.count) + (dict ? 1 : 0);
    py::Ref state = py::check(PyTuple_New(size));
    bool any_set = false;
    for (std::size_t i = 0; i < spec.count; ++i) {
        py::Ref value = read_field(self, spec.fields[i]);
        // A real field always yields a float, so it never counts as set. An int32 field is never
        // None, so it always counts; so does any reference field that is not None.
        if (spec.fields[i].kind != FieldKind::real && value.get() != Py_None) any_set = true;
        PyTuple_SET_ITEM(state.get(), i, value.release());
    }
    if (dict) PyTuple_SET_ITEM(state.get(), spec.count, dict.release());
    // With a dictionary or any set field, the state travels as the third reduce item and is
    // applied by __setstate__ after pickle has made and memoised the object, so the state may
    // refer back to it. Otherwise the state rides in the reconstructor's arguments. For example, a
    // LinExpr with null Lists and no dictionary reduces to (reconstructor, (type, checksum, (None,
    // c, None))).
    const bool setstate_form = size > static_cast<Py_ssize_t>(spec.count) || any_set;

    PyObject* module = module_object();
    // The reconstructor is looked up by name in the module dictionary, so bind_reconstructors must
    // have run. A missing module or name raises NameError.
    PyObject* reconstructor = module ? PyDict_GetItemString(PyModule_GetDict(module), spec.reconstructor) : nullptr;
    if (!reconstructor) py::raise_format(PyExc_NameError, "name '%s' is not defined", spec.reconstructor);
    py::Ref checksum = py::check(PyLong_FromUnsignedLong(spec.checksums[0]));
    py::Ref args = py::check(PyTuple_Pack(3, Py_TYPE(self), checksum.get(), setstate_form ? Py_None : state.get()));
    PyObject* third = setstate_form ? state.get() : Py_None;

    // tuplelist also passes an iterator over itself as listitems, which pickle appends to the new
    // object.
    if (spec.cls == &tuplelist_class) {
        py::Ref items = py::check(PyObject_GetIter(self));
        return py::check(PyTuple_Pack(4, reconstructor, args.get(), third, items.get()));
    }
    if (spec.cls == &tupledict_class) {
        // dict.items is called unbound, so an override in the subclass is bypassed. The iterator
        // of pairs becomes dictitems, with None for listitems.
        py::Ref pairs = py::check(PyObject_CallMethod(reinterpret_cast<PyObject*>(&PyDict_Type), "items", "O", self));
        py::Ref items = py::check(PyObject_GetIter(pairs.get()));
        return py::check(PyTuple_Pack(5, reconstructor, args.get(), third, Py_None, items.get()));
    }
    if (setstate_form) return py::check(PyTuple_Pack(3, reconstructor, args.get(), third));
    return py::check(PyTuple_Pack(2, reconstructor, args.get()));
}

py::Ref reconstruct(const py::Call& call, const PickleSpec& spec) {
    PyObject* cls = call[0];
    PyObject* state = call[2];
    // A checksum outside the int32 range raises OverflowError before any comparison.
    const std::int32_t checksum = to_int32(call[1]);
    bool known = false;
    // The comparison uses the unsigned bit pattern. Every listed checksum is below 2**28, so a
    // negative value never matches.
    for (std::uint32_t accepted : spec.checksums) known = known || static_cast<std::uint32_t>(checksum) == accepted;
    if (!known) {
        py::Ref pickle = py::check(PyImport_ImportModule("pickle"));
        py::Ref error = py::check(PyObject_GetAttrString(pickle.get(), "PickleError"));
        // The received value in Python's '%x' form: lower-case digits, a minus sign before a negative one.
        char digits[16];
        const long value = checksum;
        // For example, -255 prints as -ff. Sixteen bytes hold a sign, eight hex digits and the
        // terminator.
        PyOS_snprintf(digits, sizeof digits, value < 0 ? "-%lx" : "%lx", value < 0 ? -value : value);
        py::raise_format(error.get(), spec.mismatch, digits);
    }
    // Several classes inherit __new__ from Operand, which would make any Operand subclass: the fields of another
    // layout must never be written, so the class is checked here against the reconstructor's own.
    const char* name = spec.cls->name();
    if (!PyType_Check(cls))
        py::raise_format(PyExc_TypeError, "%s.__new__(X): X is not a type object (%.200s)", name,
                         Py_TYPE(cls)->tp_name);
    PyTypeObject* type = reinterpret_cast<PyTypeObject*>(cls);
    if (!PyType_IsSubtype(type, &spec.cls->type))
        py::raise_format(PyExc_TypeError, "%s.__new__(%.200s): %.200s is not a subtype of %s", name, type->tp_name,
                         type->tp_name, name);
    // The class's own __new__ is called with the requested subclass. The result is checked
    // afterwards in case that __new__ returns another type.
    py::Ref self = py::check(PyObject_CallMethod(reinterpret_cast<PyObject*>(&spec.cls->type), "__new__", "O", cls));
    if (!PyObject_TypeCheck(self.get(), &spec.cls->type))
        py::raise_format(PyExc_TypeError, "%s.__new__ made a %.200s", name, Py_TYPE(self.get())->tp_name);
    // With no state, the bare object is returned as __new__ left it.
    if (state == Py_None) return self;
    require_tuple(state);
    set_state(self.get(), spec, state);
    return self;
}

// There is one instantiation per class, so each entry is a plain function that knows its row at
// compile time.
template <Pickled Kind>
py::Ref reduce_member(const py::Call& call) {
    return reduce(call[0], spec_of(Kind));
}

template <Pickled Kind>
py::Ref setstate_member(const py::Call& call) {
    PyObject* state = call[1];
    // None is passed through to set_state, which raises TypeError for it.
    if (state != Py_None) require_tuple(state);
    set_state(call[0], spec_of(Kind), state);
    return py::Ref::borrow(Py_None);
}

template <Pickled Kind>
py::Ref reconstructor(const py::Call& call) {
    return reconstruct(call, spec_of(Kind));
}

// The three functions of one row, kept in a table indexed like kSpecs.
struct Members {
    py::Implementation reduce;
    py::Implementation setstate;
    py::Implementation reconstructor;
};

// Expands the index sequence 0..N-1 into one Members entry per Pickled value.
template <std::size_t... I>
constexpr std::array<Members, sizeof...(I)> member_table(std::index_sequence<I...>) {
    return {{{reduce_member<static_cast<Pickled>(I)>, setstate_member<static_cast<Pickled>(I)>,
              reconstructor<static_cast<Pickled>(I)>}...}};
}

// The row count sizes both tables, so the Pickled enum must list exactly as many classes.
constexpr std::size_t kKinds = std::size(kSpecs);
constexpr auto kMembers = member_table(std::make_index_sequence<kKinds>());

}  // namespace

void bind_pickling(ClassBinder& binder, const ClassDef& cls) {
    for (std::size_t i = 0; i < kKinds; ++i) {
        // Each class appears in at most one row, so at most one pair is bound. QuorvexError's row
        // is skipped here, but its reconstructor is still bound.
        if (kSpecs[i].cls != &cls || &cls == &quorvex_error_class) continue;
        binder.method({"__reduce__", "self", kMembers[i].reduce});
        binder.method({"__setstate__", "self, state", kMembers[i].setstate});
    }
}

void bind_reconstructors(PyObject* globals) {
    for (std::size_t i = 0; i < kKinds; ++i) {
        const char* name = kSpecs[i].reconstructor;
        // Every row is bound, QuorvexError included, under the name stored in that row.
        py::Ref function = py::make_function({name, "cls, checksum, state", kMembers[i].reconstructor});
        py::check_status(PyDict_SetItemString(globals, name, function.get()));
    }
}

}  // namespace qvx
