// The C layout of the seven object handles (Var, Constr, QConstr, SOS, GenConstr, PsdVar, PsdConstr) and the ways to
// make and read them. A handle holds a counted reference to its model's core (`mdl_`), its index (`index_`) and its
// hash (`hash_`).
#pragma once

#include "core/core.hpp"
#include "py/ref.hpp"

#include <cstdint>

namespace qvx {

struct HandleObject {
    PyObject_HEAD
    ModelCore* mdl_;       // null for a handle made by calling its class
    std::int32_t index_;   // -1 minus the old index once removed
    // The index the handle was made with: removal renumbers `index_`, and a handle must keep its place as a key of
    // a dict or a set.
    std::int32_t hash_;
};

inline Py_hash_t handle_hash(PyObject* object) { return reinterpret_cast<const HandleObject*>(object)->hash_; }

// In the order in which `_getAttrType` tests the classes.
enum class HandleKind : std::uint8_t { var, constr, qconstr, psdvar, psdconstr, genconstr, sos };
inline constexpr int kHandleKinds = 7;

PyTypeObject* handle_type(HandleKind kind);

inline HandleObject* as_handle(PyObject* object) { return reinterpret_cast<HandleObject*>(object); }

// The kind of a handle (an instance of one of the seven classes or of a subclass), tested in `_getAttrType` order;
// false for anything else.
bool handle_kind(PyObject* object, HandleKind* kind);

// As index_in, for a call that reads or changes the handle's object: a handle whose object was removed from the
// model raises QuorvexError saying so, with the code the library gives for an index of that kind out of range.
std::int32_t live_index_in(const ModelCore* core, PyObject* object);

// A new handle of the kind's own class bound to `core` (which gets one more reference) at `index`.
py::Ref new_handle(HandleKind kind, ModelCore* core, std::int32_t index);

// The index of a handle of `core`'s model: raises QuorvexError when the handle belongs to another model (or to
// none). `object` must be a handle (any of the seven classes or a subclass).
inline std::int32_t index_in(const ModelCore* core, PyObject* object) {
    const HandleObject* handle = as_handle(object);
    if (handle->mdl_ != core) raise_model_error(kForeignHandleMessage);
    return handle->index_;
}

}  // namespace qvx
