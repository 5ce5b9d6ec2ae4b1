/*
 * Defines the tupledict type, a dict subtype whose select, sum and prod answer key patterns. They
 * do so by running the tuplelist query engine over a tuplelist of the dict's keys, cached in
 * keys_. The mutating slots and rebound dict methods drop that cache and then defer to the dict
 * implementation, so the next query rebuilds it in current key order. Subscripts first try an
 * optional grid, a row-major list of values set by tupledict_set_grid for dense integer keys,
 * which holds only while the dict's version tag is unchanged. sum and prod pass their term lists
 * to the module's quicksum.
 */
#include "containers/tupledict.hpp"
#include "py/compat.hpp"

#include "containers/base_method.hpp"
#include "containers/indexed_container.hpp"
#include "containers/tuplelist.hpp"
#include "classes/doc_text.hpp"
#include "classes/classes.hpp"
#include "base/state.hpp"
#include "py/args.hpp"
#include "py/function.hpp"

#include <algorithm>
#include <iterator>

namespace qvx {

namespace {

// The type object lives inside tupledict_class; the exact-type tests below compare against it, so
// subclasses take the generic paths.
PyTypeObject* tupledict_type() { return &tupledict_class.type; }

py::Ref none() { return py::Ref::borrow(Py_None); }

// Every changing operation drops the key index first, even when it then fails or changes nothing.
void drop_keys(PyObject* self) noexcept {
    TupledictObject* dict = as_tupledict(self);
    // Replacing happens only when an index is set, which avoids a needless reference swap; the
    // grid is not touched here, because its own version check covers every change.
    if (dict->keys_ != Py_None) Py_SETREF(dict->keys_, Py_NewRef(Py_None));
}

// The key tuplelist, built from the keys in dictionary order when absent.
py::Ref key_list(PyObject* self) {
    TupledictObject* dict = as_tupledict(self);
    // Any tuplelist, a subclass included, counts as a built index and is reused as it is.
    if (is_tuplelist(dict->keys_)) return py::Ref::borrow(dict->keys_);
    // PyDict_Keys returns a new list of the keys in insertion order, and the index keeps that
    // order, so query results follow dictionary order.
    py::Ref keys = py::check(PyDict_Keys(self));
    py::Ref list = tuplelist_from(keys.get());
    // The dict keeps its own reference to the index beside the one returned to the caller.
    Py_SETREF(dict->keys_, Py_NewRef(list.get()));
    return list;
}

// Values come out in the order of the matching keys, that is dictionary order. Each is read
// through PyObject_GetItem, so an exact tupledict's grid or a subclass's __getitem__ answers it.
py::Ref select_values(PyObject* self, PyObject* query) {
    py::Ref keys = key_list(self);
    py::Ref values = py::check(PyList_New(0));
    for_each_match(keys.get(), query, [&](PyObject* key) {
        py::Ref value = py::check(PyObject_GetItem(self, key));
        py::check_status(PyList_Append(values.get(), value.get()));
        // Returning true asks the engine for the next match, so every matching key is visited.
        return true;
    });
    return values;
}

// The module-level `quicksum`, looked up at each call so that a replacement is honoured.
py::Ref quicksum(PyObject* terms) {
    PyObject* module = module_object();
    // PyDict_GetItemString gives a borrowed reference and swallows lookup errors, so a missing
    // module and a missing name both end in NameError.
    PyObject* function = module ? PyDict_GetItemString(PyModule_GetDict(module), "quicksum") : nullptr;
    if (!function) py::raise(PyExc_NameError, "name 'quicksum' is not defined");
    // The borrowed function is held for the length of the call, since the call itself could
    // replace the module's quicksum and release the dict's reference.
    py::Ref hold = py::Ref::borrow(function);
    return py::check(PyObject_CallOneArg(function, terms));
}

PyObject* get_name() {
    // Interned once and kept for the process, so each non-exact get call reuses the same name
    // object.
    static PyObject* name = py::check(PyUnicode_InternFromString("get")).release();
    return name;
}

// mapping.get(key): the dictionary's own lookup for an exact dict, the method otherwise (a subclass may change it).
py::Ref get(PyObject* mapping, PyObject* key, bool exact) {
    if (!exact) return py::check(PyObject_CallMethodOneArg(mapping, get_name(), key));
    PyObject* value = PyDict_GetItemWithError(mapping, key);
    // A null result with no error set means the key is missing. That case and a stored None both
    // come back as None, so callers treat them alike.
    if (!value && PyErr_Occurred()) throw py::PythonError();
    return py::Ref::borrow(value ? value : Py_None);
}

void add_product(PyObject* terms, PyObject* coeff, PyObject* value) {
    // A failing multiplication raises before the term list grows.
    py::Ref term = py::check(PyNumber_Multiply(coeff, value));
    py::check_status(PyList_Append(terms, term.get()));
}

PyObject* tupledict_tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject* self = PyDict_Type.tp_new(type, args, kwargs);
    if (!self) return nullptr;
    // keys_ is set to None before any other code sees the object, since drop_keys and key_list
    // read it.
    as_tupledict(self)->keys_ = Py_NewRef(Py_None);
    return self;
}

int tupledict_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (PyDict_Type.tp_init(self, args, kwargs) < 0) return -1;
    // Items passed to the constructor land through the dict's own init, not the subscript slot, so
    // the cache is dropped afterwards; this covers a second __init__ on a filled object.
    drop_keys(self);
    return 0;
}

int tupledict_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    drop_keys(self);
    // Deletion arrives here too, with value null.
    return PyDict_Type.tp_as_mapping->mp_ass_subscript(self, key, value);
}

// The grid tells a dictionary's changes by its version tag: where the interpreter keeps none, no grid is made.
constexpr bool kGridSupported = py::kDictVersions;
std::uint64_t dict_version(TupledictObject* dict) { return py::dict_version(reinterpret_cast<PyObject*>(dict)); }

// The value of `key` by its position in the grid, or null (borrowed; nothing raised) where the grid does not answer:
// no grid, a changed dictionary, a key that is not a tuple of exact ints inside the grid.
PyObject* grid_value(PyObject* self, PyObject* key) noexcept {
    TupledictObject* dict = as_tupledict(self);
    // Type and width are tested before the version, so a non-tuple or wrong-width key costs no
    // version read.
    if (!dict->grid_values_ || !PyTuple_CheckExact(key) || PyTuple_GET_SIZE(key) != dict->grid_dims_) return nullptr;
    if (dict_version(dict) != dict->grid_version_) {
        // A stale grid is freed by the first subscript that notices it, so later subscripts stop
        // at the null test.
        Py_CLEAR(dict->grid_values_);
        return nullptr;
    }
    Py_ssize_t position = 0;
    // Example: two axes starting at 0 with sizes 2 and 3, and the key (1, 2). The first step gives
    // position 0*2+1 = 1, the second gives 1*3+2 = 5, which is the sixth value.
    for (int k = 0; k < dict->grid_dims_; ++k) {
        PyObject* item = PyTuple_GET_ITEM(key, k);
        // bool and int subclasses fail the exact check and fall to the dict lookup.
        if (!PyLong_CheckExact(item)) return nullptr;
        int overflow = 0;
        // On overflow the conversion returns -1 with overflow set, so the overflow test, not the
        // offset, rejects huge ints.
        const long long offset = PyLong_AsLongLongAndOverflow(item, &overflow) - dict->grid_axes_[k].start;
        // An offset outside [0, size) means the key lies outside the grid, and the dict lookup
        // then decides whether the key exists.
        if (overflow || offset < 0 || offset >= dict->grid_axes_[k].size) return nullptr;
        position = position * dict->grid_axes_[k].size + static_cast<Py_ssize_t>(offset);
    }
    return PyList_GET_ITEM(dict->grid_values_, position);
}

PyObject* tupledict_subscript(PyObject* self, PyObject* key) {
    // The grid value is borrowed, so a new reference is taken. A miss falls to the dict's own
    // lookup, which handles missing keys as dict does.
    if (PyObject* value = grid_value(self, key)) return Py_NewRef(value);
    return PyDict_Type.tp_as_mapping->mp_subscript(self, key);
}

PyObject* tupledict_inplace_or(PyObject* self, PyObject* other) {
    drop_keys(self);
    // |= with any mapping or iterable of pairs then runs the dict's own merge.
    return PyDict_Type.tp_as_number->nb_inplace_or(self, other);
}

// Length is left null, so it is inherited from dict when the type is readied.
PyMappingMethods tupledict_mapping = {nullptr, tupledict_subscript, tupledict_ass_subscript};

// Only in-place or is replaced; the other number slots stay null and are inherited from dict.
PyNumberMethods tupledict_number = [] {
    PyNumberMethods methods{};
    methods.nb_inplace_or = tupledict_inplace_or;
    return methods;
}();

void configure(PyTypeObject& t) {
    // The shared container setup runs first, so the assignments below override any of the slots it
    // sets.
    IndexedContainer<&PyDict_Type, TupledictObject, &TupledictObject::keys_,
                     &TupledictObject::grid_values_>::configure(t);
    t.tp_new = tupledict_tp_new;
    t.tp_init = tupledict_init;
    t.tp_as_mapping = &tupledict_mapping;
    t.tp_as_number = &tupledict_number;
    t.tp_doc =
        "tupledict is a dictionary with tuple keys, usually returned by Model.addVars or, holding constraints, by "
        "Model.addConstrs. Its sum and prod build linear expressions from the values whose keys match a pattern.\n\n"
        "    x = m.addVars(2, 3)\n"
        "    expr = x.sum(1, '*')";
}

py::Ref select(const py::Call& call) { return select_values(call[0], call.star); }

py::Ref sum(const py::Call& call) {
    PyObject* self = call[0];
    // An exact tupledict skips the attribute lookup. Any subclass goes through its own select, so
    // an override changes what is summed.
    if (Py_IS_TYPE(self, tupledict_type())) return quicksum(select_values(self, call.star).get());
    py::Ref method = py::check(PyObject_GetAttrString(self, "select"));
    // call.star is the whole query tuple, passed on as positional arguments.
    py::Ref values = py::check(PyObject_Call(method.get(), call.star, nullptr));
    return quicksum(values.get());
}

// The coefficient is always the left operand of each product.
py::Ref prod(const py::Call& call) {
    PyObject* self = call[0];
    PyObject* coeffs = call[1];
    // Any dict subclass is accepted; only an exact dict is read with the direct lookup in the
    // query branch.
    if (!PyDict_Check(coeffs)) py::raise(PyExc_TypeError, "expect a dict for argument `coeffs`");
    py::Ref terms = py::check(PyList_New(0));
    // Without a query, terms follow the coefficients' order and each coefficient key is looked up
    // in self. Keys absent from self, or whose value is None, add nothing.
    if (PyTuple_GET_SIZE(call.star) == 0) {
        const bool exact = Py_IS_TYPE(self, tupledict_type());
        py::Ref items = py::check(PyObject_CallMethod(coeffs, "items", nullptr));
        py::Ref iterator = py::check(PyObject_GetIter(items.get()));
        // PyIter_Next returns null both at the end and on error, hence the error check after the
        // loop.
        while (py::Ref pair = py::Ref::steal(PyIter_Next(iterator.get()))) {
            PyObject *key, *coeff;
            // Each item must unpack to exactly two objects; anything else raises.
            if (!PyArg_ParseTuple(pair.get(), "OO", &key, &coeff)) throw py::PythonError();
            py::Ref value = get(self, key, exact);
            if (value.get() != Py_None) add_product(terms.get(), coeff, value.get());
        }
        if (PyErr_Occurred()) throw py::PythonError();
    } else {
        // With a query, the walk follows self's matching keys in dictionary order and looks each
        // up in coeffs.
        const bool exact = PyDict_CheckExact(coeffs);
        py::Ref keys = key_list(self);
        // Example: with coeffs {(0, 0): 2.0, (1, 2): 3.0}, x.prod(coeffs, 1, '*') matches the keys
        // (1, 0), (1, 1) and (1, 2). Only (1, 2) has a coefficient, so one term 3.0 * x[1, 2] is
        // summed.
        for_each_match(keys.get(), call.star, [&](PyObject* key) {
            py::Ref coeff = get(coeffs, key, exact);
            if (coeff.get() == Py_None) return true;
            py::Ref value = py::check(PyObject_GetItem(self, key));
            add_product(terms.get(), coeff.get(), value.get());
            return true;
        });
    }
    // An empty term list still goes to quicksum, which decides what an empty sum is.
    return quicksum(terms.get());
}

py::Ref clean(const py::Call& call) {
    // Only the key index is released; the grid stays, guarded by its version check.
    drop_keys(call[0]);
    return none();
}

py::Ref clear(const py::Call& call) {
    drop_keys(call[0]);
    // The index is dropped before the dict is emptied; the grid is left to its version check.
    PyDict_Clear(call[0]);
    return none();
}

py::Ref pop(const py::Call& call) {
    drop_keys(call[0]);
    // Only the key is forwarded, since the binding declares no default parameter.
    return call_base_method_with(&PyDict_Type, "pop", call[0], call[1]);
}

py::Ref popitem(const py::Call& call) {
    drop_keys(call[0]);
    // dict.popitem takes no arguments, so an empty tuple is passed.
    py::Ref args = py::check(PyTuple_New(0));
    return call_base_method(&PyDict_Type, "popitem", call[0], args.get());
}

py::Ref update(const py::Call& call) {
    drop_keys(call[0]);
    // Positional and keyword arguments are forwarded unchanged.
    return call_base_method(&PyDict_Type, "update", call[0], call.star, call.kwstar);
}

py::Ref setdefault(const py::Call& call) {
    drop_keys(call[0]);
    // An existing key keeps its value and nothing is inserted, but the index has already been
    // dropped by then.
    PyObject* value = PyDict_SetDefault(call[0], call[1], call[2]);
    if (!value) throw py::PythonError();
    // PyDict_SetDefault returns a borrowed reference to the stored value.
    return py::Ref::borrow(value);
}

// Shared by the select and sum docs; the prod doc appends it after its coeffs note.
#define QVX_QUERY_ARGUMENT                                                                                     \
    "query: one element per leading key position: a value, a list of alternative values, or the wildcard\n"       \
    "    '*', which matches anything. Positions beyond the pattern match anything."

void bind(ClassBinder& b) {
    set_doc(b.method({"select", "self, *query", select}),
            {"select(*query)", "Return the list of the values whose keys match a pattern.", QVX_QUERY_ARGUMENT,
             "x = m.addVars(2, 3)\nx.select(1, '*')"});
    set_doc(b.method({"sum", "self, *query", sum}),
            {"sum(*query)", "Sum the values whose keys match a pattern into an expression.", QVX_QUERY_ARGUMENT,
             "expr = x.sum(1, '*')\nexpr = x.sum()"});
    set_doc(b.method({"prod", "self, coeffs, *query", prod}),
            {"prod(coeffs, *query)",
             "Multiply a row vector of coefficients by the column vector of the values that the pattern selects,\n"
             "and return the sum of the products as an expression.",
             "coeffs: a dict from keys to coefficients; keys missing on either side are skipped.\n" QVX_QUERY_ARGUMENT,
             "coeffs = {(0, 0): 2.0, (1, 2): 3.0}\nexpr = x.prod(coeffs)\nexpr = x.prod(coeffs, 1, '*')"});
    set_doc(b.method({"clean", "self", clean}),
            {"clean()", "Release the key index of the tupledict; the next query builds it again.", nullptr,
             "x.clean()"});
    b.method({"clear", "self", clear});
    b.method({"pop", "self, key", pop});
    b.method({"popitem", "self", popitem});
    b.method({"update", "self, *args, **kwargs", update});
    // A one-item defaults tuple, so the last parameter, default, falls back to None as in
    // dict.setdefault.
    py::Ref no_default = py::check(PyTuple_Pack(1, Py_None));
    b.method({"setdefault", "self, key, default", setdefault}, no_default.get());
}

}  // namespace

// Registered as a documented subclass of dict, with the configure and bind hooks above.
ClassDef tupledict_class{"quorvexpy.tupledict", Listing::documented, &PyDict_Type, configure, bind};

// Calling the type object runs both tp_new and tupledict_init, which leaves keys_ as None.
py::Ref tupledict_new() { return py::check(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(tupledict_type()))); }

// values must hold the product of the axis sizes; sizes 2, 3 and 4 need 24 pointers, one per key
// in row-major order.
void tupledict_set_grid(PyObject* self, PyObject* const* values, const std::vector<GridAxis>& axes) {
    TupledictObject* dict = as_tupledict(self);
    // std::size reads the fixed four-entry axis array. More axes than that would not fit, so the
    // call returns and subscripts keep using the hash lookup.
    if (!kGridSupported || axes.size() < 2 || axes.size() > std::size(dict->grid_axes_)) return;
    Py_ssize_t n = 1;
    for (const GridAxis& axis : axes) n *= axis.size;
    py::Ref list = py::check(PyList_New(n));
    // PyList_New leaves the slots empty, and SET_ITEM steals each reference made by Py_NewRef.
    for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(list.get(), i, Py_NewRef(values[i]));
    // The list holds only what the dictionary holds too: the collector finds any cycle through the dictionary, and
    // walking a second copy of a large model's variables would only lengthen each collection.
    PyObject_GC_UnTrack(list.get());
    // Any previous grid is released on replacement.
    Py_XSETREF(dict->grid_values_, list.release());
    // The tag is read after the dict was filled, so only later changes invalidate the grid.
    dict->grid_version_ = dict_version(dict);
    dict->grid_dims_ = static_cast<int>(axes.size());
    std::copy(axes.begin(), axes.end(), dict->grid_axes_);
}

}  // namespace qvx
