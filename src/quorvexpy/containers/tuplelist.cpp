// tuplelist: the class, its row-shape rule, its construction and every operation that changes its rows, each placing
// the drop of the query index where the rows change. The queries themselves are in query.cpp.
#include "containers/tuplelist.hpp"

#include "containers/base_method.hpp"
#include "containers/indexed_container.hpp"
#include "classes/doc_text.hpp"
#include "classes/classes.hpp"
#include "base/state.hpp"
#include "py/args.hpp"
#include "py/function.hpp"

namespace qvx {

namespace {

PyTypeObject* tuplelist_type() { return &tuplelist_class.type; }

// Interned once and never released; tuplelist_new and the constructor default share it.
PyObject* default_wildcard() {
    static PyObject* star = py::check(PyUnicode_InternFromString("*")).release();
    return star;
}

py::Ref none() { return py::Ref::borrow(Py_None); }

// Fills an empty tuplelist from `li`: every item is checked against the first item of `li` before any is added.
void construct(PyObject* self, PyObject* li, PyObject* wildcard) {
    // The wildcard is validated before anything changes, so a rejected wildcard leaves the old
    // rows and index in place.
    py::check_text(wildcard);
    Py_SETREF(as_tuplelist(self)->wildcard_, Py_NewRef(wildcard));
    drop_index(self);
    // Running __init__ again on a filled tuplelist first empties it.
    py::check_status(PyList_SetSlice(self, 0, PyList_GET_SIZE(self), nullptr));
    // None stands for no rows, so the list stays empty.
    if (li == Py_None) return;
    const Py_ssize_t n = PyObject_Length(li);
    if (n < 0) throw py::PythonError();
    // An empty sequence returns before item 0 is read.
    if (n == 0) return;
    py::Ref zero = py::check(PyLong_FromLong(0));
    // Item 0 is fetched by subscript, so li must support indexing as well as length.
    py::Ref first = py::check(PyObject_GetItem(li, zero.get()));
    py::Ref rows = py::check(PySequence_Fast(li, "tuplelist rows must be iterable"));
    // self was emptied above, so check_row compares every row with first. Example: with first (1,
    // 'a'), the row (2,) raises the length error and the scalar 3 raises the mixed error.
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(rows.get()); ++i)
        check_row(self, PySequence_Fast_GET_ITEM(rows.get(), i), first.get());
    // All rows go in with one slice assignment after every check has passed, so a failed check
    // leaves the tuplelist empty.
    py::check_status(PyList_SetSlice(self, 0, 0, rows.get()));
}

PyObject* tuplelist_tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject* self = PyList_Type.tp_new(type, args, kwargs);
    if (!self) return nullptr;
    // Both object fields get None before init runs, so the getters and drop_index never see null.
    as_tuplelist(self)->tuple_index_ = Py_NewRef(Py_None);
    as_tuplelist(self)->wildcard_ = Py_NewRef(Py_None);
    as_tuplelist(self)->own_index = false;
    return self;
}

int tuplelist_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::entry_status([&] {
        // The signature and defaults are built once per process and never freed.
        static const py::Signature* signature = new py::Signature("li, wildcard");
        // One empty list, made once, serves every call that omits `li`; it is only read.
        static PyObject* defaults = py::check(Py_BuildValue("(NO)", PyList_New(0), default_wildcard())).release();
        PyObject* arg[2];
        // arg receives the objects for li and wildcard, with the defaults filling in any that were
        // omitted.
        signature->bind_call("__init__", args, kwargs, defaults, nullptr, arg);
        construct(self, arg[0], arg[1]);
    });
}

// Item assignment checks the new row, then reads the row it replaces; an equal row keeps the index.
int tuplelist_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    return py::entry_status([&] {
        if (!value) {
            // Deletion, slices included, drops the index only after the list change succeeds.
            py::check_status(PyList_Type.tp_as_mapping->mp_ass_subscript(self, key, nullptr));
            drop_index(self);
            return;
        }
        // The new value is its own reference only while the list is empty.
        check_row(self, value, value);
        // Reading the current item first means an out-of-range index raises before anything
        // changes.
        py::Ref current = py::check(PyList_Type.tp_as_mapping->mp_subscript(self, key));
        py::Ref unequal = py::check(PyObject_RichCompare(value, current.get(), Py_NE));
        // PyObject_IsTrue returns -1 on error, which check_status turns into an exception; an
        // unequal result drops the index before the write.
        if (py::check_status(PyObject_IsTrue(unequal.get()))) drop_index(self);
        py::check_status(PyList_Type.tp_as_mapping->mp_ass_subscript(self, key, value));
    });
}

int tuplelist_ass_item(PyObject* self, Py_ssize_t i, PyObject* value) {
    // Integer positions from the sequence protocol are boxed and sent through the mapping path, so
    // both share the same checks. The key is released whatever the outcome.
    PyObject* key = PyLong_FromSsize_t(i);
    if (!key) return -1;
    const int status = tuplelist_ass_subscript(self, key, value);
    Py_DECREF(key);
    return status;
}

// tl + other: other must be a list. A list on the left and a tuplelist on the right keep the order of the operands.
PyObject* tuplelist_concat(PyObject* left, PyObject* right) {
    // NotImplemented lets the interpreter try the other operand's slot.
    if (!PyList_Check(left)) Py_RETURN_NOTIMPLEMENTED;
    return py::entry([&] {
        // List concatenation raises TypeError unless right is a list. The joined rows are then
        // rechecked by the constructor path, so a row of the wrong shape raises ValueError.
        py::Ref rows = py::check(PyList_Type.tp_as_sequence->sq_concat(left, right));
        // The result is a new tuplelist with the default wildcard and no index, whichever side was
        // the tuplelist.
        return tuplelist_from(rows.get());
    });
}

PyObject* tuplelist_repeat(PyObject* self, Py_ssize_t n) {
    return py::entry([&] {
        // n of zero or below gives an empty list, and hence an empty tuplelist.
        py::Ref rows = py::check(PyList_Type.tp_as_sequence->sq_repeat(self, n));
        return tuplelist_from(rows.get());
    });
}

// tl += other takes any iterable's items unchecked.
PyObject* tuplelist_inplace_concat(PyObject* self, PyObject* other) {
    // The index is dropped even when the concatenation then fails.
    drop_index(self);
    return PyList_Type.tp_as_sequence->sq_inplace_concat(self, other);
}

PyObject* tuplelist_inplace_repeat(PyObject* self, Py_ssize_t n) {
    drop_index(self);
    return PyList_Type.tp_as_sequence->sq_inplace_repeat(self, n);
}

int tuplelist_contains(PyObject* self, PyObject* item) {
    return py::entry_point<int>(-1, [&] {
        // Only an exact tuple is accepted, and it is matched as a pattern, so (1, '*') in tl uses
        // the wildcard instead of list equality.
        py::check_exact(item, &PyTuple_Type, "tuple");
        bool found = false;
        for_each_match(self, item, [&](PyObject*) {
            found = true;
            // Returning false stops the engine at the first match.
            return false;
        });
        return found ? 1 : 0;
    });
}

// Every new row is checked against the first row, or, on an empty tuplelist, the first new one, before any is added.
PyObject* tuplelist_extend(PyObject* self, PyObject* iterable) {
    return py::entry([&] {
        // The iterable is read once into a list, so a generator is consumed only once and every
        // row is checked before any is added.
        py::Ref rows = py::check(PySequence_List(iterable));
        const Py_ssize_t n = PyList_GET_SIZE(rows.get());
        for (Py_ssize_t i = 0; i < n; ++i)
            check_row(self, PyList_GET_ITEM(rows.get(), i), PyList_GET_ITEM(rows.get(), 0));
        // A slice assignment at the end adds all the rows in one step.
        py::check_status(PyList_SetSlice(self, PyList_GET_SIZE(self), PyList_GET_SIZE(self), rows.get()));
        // The index is dropped after the change, so a failed slice assignment keeps it.
        drop_index(self);
        return none();
    });
}

PyObject* tuplelist_sort(PyObject* self, PyObject* args, PyObject* kwargs) {
    // The index is dropped before sorting, even when sort then raises on rows that cannot be
    // compared.
    drop_index(self);
    return py::entry([&] { return call_base_method(&PyList_Type, "sort", self, args, kwargs); });
}

// The getters return new references to the stored objects.
PyObject* get_tuple_index(PyObject* self, void*) { return Py_NewRef(as_tuplelist(self)->tuple_index_); }
PyObject* get_wildcard(PyObject* self, void*) { return Py_NewRef(as_tuplelist(self)->wildcard_); }

// Deleting a property sets it to None.
template <PyObject* TuplelistObject::*Field, void (*Check)(PyObject*)>
int set_field(PyObject* self, PyObject* value, void*) {
    return py::entry_status([&] {
        if (!value) value = Py_None;
        // The check runs before the store, so a rejected value leaves the field as it was.
        Check(value);
        Py_SETREF(as_tuplelist(self)->*Field, Py_NewRef(value));
        // Only the tuple_index_ instantiation clears own_index, so the next query builds its own
        // index instead of trusting the stored one.
        if constexpr (Field == &TuplelistObject::tuple_index_) as_tuplelist(self)->own_index = false;
    });
}

void check_index_value(PyObject* value) { py::check_exact(value, &PyList_Type, "list"); }

PyGetSetDef tuplelist_getset[] = {
    {"tuple_index_", get_tuple_index, set_field<&TuplelistObject::tuple_index_, check_index_value>, nullptr, nullptr},
    {"wildcard_", get_wildcard, set_field<&TuplelistObject::wildcard_, py::check_text>, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef tuplelist_methods[] = {
    {"extend", tuplelist_extend, METH_O, nullptr},
    {"sort", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(tuplelist_sort)), METH_VARARGS | METH_KEYWORDS,
     nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Integer item assignment, membership, concatenation and repetition are redirected; the other
// sequence slots stay null and are inherited from list.
PySequenceMethods tuplelist_sequence = [] {
    PySequenceMethods methods{};
    methods.sq_concat = tuplelist_concat;
    methods.sq_repeat = tuplelist_repeat;
    methods.sq_ass_item = tuplelist_ass_item;
    methods.sq_contains = tuplelist_contains;
    methods.sq_inplace_concat = tuplelist_inplace_concat;
    methods.sq_inplace_repeat = tuplelist_inplace_repeat;
    return methods;
}();

// Only assignment is replaced; subscript and length stay null and come from list.
PyMappingMethods tuplelist_mapping = {nullptr, nullptr, tuplelist_ass_subscript};

// The number slots come first in the interpreter's search for + and +=; without them a list on the left of + would
// concatenate as a plain list and += would fall back to +.
PyNumberMethods tuplelist_number = [] {
    PyNumberMethods methods{};
    methods.nb_add = tuplelist_concat;
    methods.nb_inplace_add = tuplelist_inplace_concat;
    return methods;
}();

void configure(PyTypeObject& t) {
    // The shared setup runs first, so the assignments below override any slot it sets.
    IndexedContainer<&PyList_Type, TuplelistObject, &TuplelistObject::tuple_index_,
                     &TuplelistObject::wildcard_>::configure(t);
    t.tp_new = tuplelist_tp_new;
    t.tp_init = tuplelist_init;
    t.tp_as_sequence = &tuplelist_sequence;
    t.tp_as_mapping = &tuplelist_mapping;
    t.tp_as_number = &tuplelist_number;
    t.tp_getset = tuplelist_getset;
    t.tp_methods = tuplelist_methods;
    t.tp_doc =
        "tuplelist is a list of tuples of one length (or of scalars). Once indexed by its first query, it selects the "
        "tuples that match a pattern quickly.\n\n"
        "    tl = tuplelist([(1, 'a'), (1, 'b'), (2, 'a')])\n"
        "    tl.select(1, '*')";
}

py::Ref select(const py::Call& call) { return select_rows(call[0], call.star); }

py::Ref clean(const py::Call& call) {
    // Only the index is released; the rows and the wildcard stay.
    drop_index(call[0]);
    return none();
}

py::Ref append(const py::Call& call) {
    tuplelist_append(call[0], call[1]);
    return none();
}

py::Ref clear(const py::Call& call) {
    drop_index(call[0]);
    // Deleting the whole slice empties the list in one step.
    py::check_status(PyList_SetSlice(call[0], 0, PyList_GET_SIZE(call[0]), nullptr));
    return none();
}

// The copy goes through the constructor path, so rows are rechecked, the wildcard is reset to '*'
// and no index is carried over.
py::Ref copy(const py::Call& call) { return tuplelist_from(call[0]); }

py::Ref insert(const py::Call& call) {
    // The index is converted to a 32-bit int first. PyList_Insert moves out-of-range positions to
    // the nearer end, as list.insert does.
    const std::int32_t index = py::to_int(call[1]);
    check_row(call[0], call[2], call[2]);
    py::check_status(PyList_Insert(call[0], index, call[2]));
    // The index is dropped only after the insertion succeeds.
    drop_index(call[0]);
    return none();
}

py::Ref pop(const py::Call& call) {
    drop_index(call[0]);
    // Only the index argument is forwarded; its default of -1 comes from the binding below.
    return call_base_method_with(&PyList_Type, "pop", call[0], call[1]);
}

py::Ref remove(const py::Call& call) {
    // The index is dropped even when remove raises because no row equals value.
    drop_index(call[0]);
    return call_base_method_with(&PyList_Type, "remove", call[0], call[1]);
}

py::Ref reverse(const py::Call& call) {
    drop_index(call[0]);
    py::check_status(PyList_Reverse(call[0]));
    return none();
}

void bind(ClassBinder& b) {
    set_doc(b.method({"select", "self, *query", select}),
            {"select(*query)", "Select the tuples that match a pattern.",
             "query: one element per leading tuple position: a value, a list of alternative values, or the wildcard\n"
             "    '*', which matches anything. Positions beyond the pattern match anything.",
             "tl = tuplelist([(1, 'a'), (1, 'b'), (2, 'a')])\ntl.select(1, '*')\ntl.select('*', ['a', 'b'])"});
    set_doc(b.method({"clean", "self", clean}),
            {"clean()", "Release the index of the tuplelist to free its memory; the next query builds it again.",
             nullptr, "tl.clean()"});
    b.method({"append", "self, e", append});
    b.method({"clear", "self", clear});
    b.method({"copy", "self", copy});
    b.method({"insert", "self, index, obj", insert});
    // A one-item defaults tuple for pop's index parameter.
    py::Ref last = py::check(Py_BuildValue("(i)", -1));
    b.method({"pop", "self, index", pop}, last.get());
    b.method({"remove", "self, value", remove});
    b.method({"reverse", "self", reverse});
}

}  // namespace

ClassDef tuplelist_class{"quorvexpy.tuplelist", Listing::documented, &PyList_Type, configure, bind};

// PyObject_TypeCheck accepts subclasses of tuplelist as well.
bool is_tuplelist(PyObject* object) { return PyObject_TypeCheck(object, tuplelist_type()); }

py::Ref tuplelist_new() {
    // Built through tp_new alone, without init, so no rows are read; the None wildcard is then
    // replaced by '*'.
    py::Ref self = py::check(tuplelist_tp_new(tuplelist_type(), nullptr, nullptr));
    Py_SETREF(as_tuplelist(self.get())->wildcard_, Py_NewRef(default_wildcard()));
    return self;
}

py::Ref tuplelist_from(PyObject* rows) {
    py::Ref self = tuplelist_new();
    construct(self.get(), rows, default_wildcard());
    return self;
}

void check_row(PyObject* self, PyObject* row, PyObject* ref) {
    PyObject* reference = PyList_GET_SIZE(self) > 0 ? PyList_GET_ITEM(self, 0) : ref;
    const bool tuple_row = is_tuple_row(row);
    // Example: where the first row is (1, 'a'), the row [2, 'b'] passes because lists count as
    // tuple rows, 'c' raises the mixed error and (1, 2, 3) raises the length error.
    if (tuple_row != is_tuple_row(reference)) py::raise(PyExc_ValueError, kMixedTuplelistMessage);
    // Py_SIZE gives the item count for both tuples and lists.
    if (tuple_row && Py_SIZE(row) != Py_SIZE(reference)) py::raise(PyExc_ValueError, kTupleLengthMessage);
}

void tuplelist_append(PyObject* self, PyObject* row) {
    // Passing row as ref makes a row on an empty list its own reference, so any first row is
    // accepted.
    check_row(self, row, row);
    py::check_status(PyList_Append(self, row));
    // The index is dropped after the append, so a failed append keeps it.
    drop_index(self);
}

void drop_index(PyObject* self) noexcept {
    TuplelistObject* list = as_tuplelist(self);
    // own_index is cleared every time, even when the index is already None.
    list->own_index = false;
    if (list->tuple_index_ != Py_None) Py_SETREF(list->tuple_index_, Py_NewRef(Py_None));
}

}  // namespace qvx
