// List: the copy-on-write sequence in which expressions keep their terms, and the object vector behind it. Several
// Lists may share one vector, each seeing its first `size_` entries; a List takes a private copy only before a change
// that another sharer could otherwise see. The expressions call the operations below directly.
#pragma once

#include "py/ref.hpp"

#include <cstddef>
#include <cstdint>

namespace qvx {

struct ObjectVector {
    PyObject** items;  // entries 0 .. count-1 each hold a reference; null while capacity is 0; may point just past
                       // the record, into the same allocation (the room objvec_new reserved)
    std::int32_t count;
    std::int32_t capacity;
    std::int32_t owners;  // Lists whose list_ is this vector
    std::int32_t block;   // bytes back to the ListBlock whose memory holds the record; 0 for a record of its own
};

struct ListObject {
    PyObject_HEAD
    ObjectVector* list_;  // never null once the object exists
    std::int32_t size_;   // leading entries of list_ that belong to this List
    std::int32_t block_;  // bytes back to the ListBlock whose memory holds the object; 0 for an object of its own
};

// Lists and their vectors made inside the allocation of the object that holds them (an expression), from
// block_alloc, so that a new expression costs one allocation rather than five. Each List and vector may outlive
// the object (a sum shares its operand's vectors; a List may be handed out): the memory goes back when the owner and
// every part made with it are gone.
struct ListBlock {
    std::int32_t parts;  // the owner, the Lists and the vectors still in use
    std::int32_t start;  // bytes back from the record to the start of the allocation
};

inline ListObject* as_list(PyObject* object) { return reinterpret_cast<ListObject*>(object); }

// PyObject_Init for an object made in a block of block_alloc, inline: a matrix operation makes three such objects per
// cell. The interpreter's own does more only in builds that count or trace references, and for heap types; later
// interpreters lay the object header out differently, so they keep their own.
inline PyObject* block_object_init(void* memory, PyTypeObject* type) {
    auto* object = static_cast<PyObject*>(memory);
#if defined(Py_REF_DEBUG) || defined(Py_TRACE_REFS) || PY_VERSION_HEX >= 0x030C0000
    return PyObject_Init(object, type);
#else
    if (PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)) Py_INCREF(type);
    Py_SET_TYPE(object, type);
    Py_SET_REFCNT(object, 1);
    return object;
#endif
}

// A new vector: empty, one owner, with room for `reserve` entries in the record's own allocation.
ObjectVector* objvec_new(std::int32_t reserve = 0);
// Room for one more entry: the entries grow from 0 to 8 and then double.
void objvec_grow(ObjectVector* vector);
// Appends `object` (a new reference).
inline void objvec_push(ObjectVector* vector, PyObject* object) {
    if (vector->count == vector->capacity) objvec_grow(vector);
    vector->items[vector->count++] = Py_NewRef(object);
}
// Appends entries start .. end-1 of `source` (which may be `vector` itself), each with a new reference.
void objvec_extend(ObjectVector* vector, ObjectVector* source, std::int32_t start, std::int32_t end);
// Gives up one owner's share; the last owner frees the entries and the record.
void objvec_release(ObjectVector* vector) noexcept;

// The bytes list_block_init lays out for `lists` Lists with room for `reserve` entries each.
inline std::size_t list_block_bytes(int lists, std::int32_t reserve) {
    const std::size_t slots = sizeof(PyObject*) * static_cast<std::size_t>(reserve);
    return sizeof(ListBlock) + static_cast<std::size_t>(lists) * (sizeof(ListObject) + sizeof(ObjectVector) + slots);
}
// Lays out a ListBlock at `memory`, `start` bytes into a block_alloc block made for it and its owner, and `lists` empty
// Lists after it, each with a private vector with room for `reserve` entries; out[i] receives a new reference to
// List i.
ListBlock* list_block_init(void* memory, std::int32_t start, int lists, std::int32_t reserve, PyObject** out) noexcept;
// The owner is gone (its reference count reached 0 and it holds no List any more): the allocation goes back with
// the last part.
void list_block_release_owner(ListBlock* block) noexcept;
// The owner is going and holds `lists`, the Lists it was made with in `block`: when nothing else holds them or any
// other part of the block, their entries are released and the block goes back at once; false (nothing changed)
// otherwise, and the owner releases the Lists and then the block one by one.
bool list_block_drop(ListBlock* block, PyObject* const* lists, int count) noexcept;

// A new empty List with a private vector (as List() makes it) with room for `reserve` entries.
py::Ref list_new(std::int32_t reserve = 0);
// A new List sharing `list`'s vector (one more owner) with the same length.
py::Ref list_copy(PyObject* list);
// Gives `list` a private vector holding its own items.
void list_detach(PyObject* list);
// Appends `object` after the checks of `_make_append_safe` (looked up by name).
void list_add(PyObject* list, PyObject* object);
// The updates below replace each item after `_make_update_safe` (looked up by name), each computed from the value
// the item stands for (real_value: a numpy integer number or matrix never wraps around in its dtype).
// func(item).
void list_map(PyObject* list, PyObject* func);
// x * item (x a float on the left).
void list_imul(PyObject* list, double x);
// item * factor (the item on the left).
void list_multiply_right(PyObject* list, PyObject* factor);
// Drops the positions of `indices` (a list in ascending order, or one position); always rebuilds the vector.
void list_remove(PyObject* list, PyObject* indices);
// `list += other` (other a list or a List): `list` itself, extended, or a new List when `list` is empty.
py::Ref list_join(PyObject* list, PyObject* other);
// Empties the List (in place when it is the vector's only owner).
void list_clear(PyObject* list) noexcept;
// Empties a List of the class itself that only its caller holds and whose entries live in its vector's own block,
// for reuse; false (nothing changed) for any other List.
bool list_recycle(PyObject* list) noexcept;
// The entries the List's vector holds without growing.
inline std::int32_t list_room(PyObject* list) noexcept { return as_list(list)->list_->capacity; }
inline std::int32_t list_size(PyObject* list) { return as_list(list)->size_; }
// Item i (0 <= i < size_): the entry, or None where the vector holds fewer entries (a borrowed reference).
inline PyObject* list_item(PyObject* list, std::int32_t i) {
    const ObjectVector* vector = as_list(list)->list_;
    return i < vector->count ? vector->items[i] : Py_None;
}

}  // namespace qvx
