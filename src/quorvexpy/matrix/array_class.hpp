// What the five array classes share: the layout (one numpy array), construction, garbage-collector support,
// indexing, the text form, the shape members, item() and, for the classes of handles, bulk attribute access with the
// attribute-syntax fallback. Each class describes itself in one ArraySpec; the slots are instantiated per spec.
#pragma once

#include "attrs/attributes.hpp"
#include "base/numpy_api.hpp"
#include "matrix/api.hpp"
#include "classes/doc_text.hpp"
#include "core/handle.hpp"
#include "classes/class_def.hpp"
#include "py/compat.hpp"

namespace qvx {

struct ArraySpec {
    ClassDef* cls;
    const char* label;         // "MVar": the head of the text form
    const char* item_message;  // ValueError of item() on more than one cell
    const char* empty_message;  // ValueError of item() on no cell
    // Attribute access, for arrays of handles only.
    bool has_attrs;
    HandleKind cell_kind;
    ObjectKind attr_kind;
};

extern const ArraySpec mvar_spec;
extern const ArraySpec mconstr_spec;
extern const ArraySpec mqconstr_spec;
extern const ArraySpec mlinexpr_spec;
extern const ArraySpec mquadexpr_spec;

// `new` of the class `spec` describes.
py::Ref array_new(const ArraySpec& spec, PyObject* arr);
// The element array as a numpy array; TypeError when there is none.
PyArrayObject* elements_of(PyObject* self);

py::Ref array_shape(PyObject* self);
py::Ref array_item(const ArraySpec& spec, PyObject* self);
py::Ref array_subscript(const ArraySpec& spec, PyObject* self, PyObject* key);
py::Ref array_text(const ArraySpec& spec, PyObject* self);

// numpy.sum of the element array along `axis`. A total over all cells that are all variables or expressions is
// collected in one pass (numpy would rebuild the growing expression at every cell); it holds the same terms in the
// same order.
py::Ref array_sum(PyObject* self, PyObject* axis);

// One engine call for all cells, in row-major order; an empty array answers without looking at the name.
py::Ref bulk_get(const ArraySpec& spec, PyObject* self, PyObject* attrname);
void bulk_set(const ArraySpec& spec, PyObject* self, PyObject* attrname, PyObject* values);

// Slots and members that need no spec.
void configure_array_layout(PyTypeObject& type);
PyObject* array_repr(PyObject* self);
py::Ref shape_getter(const py::Call& call);
py::Ref ndim_getter(const py::Call& call);
py::Ref size_getter(const py::Call& call);
py::Ref tolist_member(const py::Call& call);
py::Ref array_priority_getter(const py::Call& call);
bool is_dunder(PyObject* name);
PyObject* getattr_method(PyObject* self, PyObject* name);

template <const ArraySpec& S>
struct ArraySlots {
    static PyObject* subscript(PyObject* self, PyObject* key) {
        return py::entry([&] { return array_subscript(S, self, key); });
    }
    static PyObject* item(PyObject* self, Py_ssize_t i) {
        return py::entry([&] {
            py::Ref key = py::check(PyLong_FromSsize_t(i));
            return array_subscript(S, self, key.get());
        });
    }
    static PyObject* str(PyObject* self) {
        return py::entry([&] { return array_text(S, self); });
    }
    // Names the class does not define are solver attributes, read through getAttr (by name: a subclass may override
    // it). Special names are left out so that protocol probes (copy, numpy) see a plain AttributeError.
    static PyObject* getattro(PyObject* self, PyObject* name) {
        PyObject* found = py::generic_attr_or_null(self, name);
        if (found || PyErr_Occurred()) return found;
        if (is_dunder(name)) {
            PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute '%U'", Py_TYPE(self)->tp_name, name);
            return nullptr;
        }
        if (Py_IS_TYPE(self, &S.cls->type)) return py::entry([&] { return bulk_get(S, self, name); });
        return PyObject_CallMethod(self, "getAttr", "O", name);
    }
    // Every assignment of an ordinary name is a solver attribute write, the read-only properties' names included.
    static int setattro(PyObject* self, PyObject* name, PyObject* value) {
        if (!value || is_dunder(name)) return PyObject_GenericSetAttr(self, name, value);
        return py::entry_status([&] {
            if (Py_IS_TYPE(self, &S.cls->type)) return bulk_set(S, self, name, value);
            py::check(PyObject_CallMethod(self, "setAttr", "OO", name, value));
        });
    }
    static py::Ref new_member(const py::Call& call) { return array_new(S, call[0]); }
    static py::Ref fromlist_member(const py::Call& call) {
        py::Ref arr = py::check(PyArray_FROM_O(call[0]));
        return array_new(S, arr.get());
    }
    static py::Ref item_member(const py::Call& call) { return array_item(S, call[0]); }
    static py::Ref get_attr_member(const py::Call& call) {
        py::check_str_argument(call[1], "attrname");
        return bulk_get(S, call[0], call[1]);
    }
    static py::Ref set_attr_member(const py::Call& call) {
        py::check_str_argument(call[1], "attrname");
        bulk_set(S, call[0], call[1], call[2]);
        return py::Ref::borrow(Py_None);
    }

    static void configure(PyTypeObject& t) {
        static PyMappingMethods mapping{nullptr, subscript, nullptr};
        static PySequenceMethods sequence{};
        sequence.sq_item = item;
        configure_array_layout(t);
        t.tp_as_mapping = &mapping;
        t.tp_as_sequence = &sequence;
        t.tp_str = str;
        t.tp_repr = array_repr;
        if (S.has_attrs) {
            static PyMethodDef methods[] = {{"__getattr__", getattr_method, METH_O, nullptr}, {}};
            t.tp_getattro = getattro;
            t.tp_setattro = setattro;
            t.tp_methods = methods;
        }
    }
};

// The note of the attribute members' texts.
inline constexpr const char* kAttrNote =
    "Attribute can also be read and written directly through object attributes, in this\n"
    "case, the attribute name is case-insensitive";

// The attribute members getAttr and setAttr of the arrays of handles, with their texts.
void bind_attr_members(ClassBinder& b, py::Implementation get, py::Implementation set, const DocText& get_doc,
                       const DocText& set_doc);

}  // namespace qvx
