// The attribute engine: the one path by which the model, its handles and the array classes read and write solver
// attributes. One library call serves all objects of an access; values travel in numpy arrays.
#pragma once

#include "py/ref.hpp"

#include <cstdint>

namespace qvx {

struct ModelCore;                           // core/core.hpp: the library model shared by a Model and its handles
enum class HandleKind : std::uint8_t;       // core/handle.hpp

// Object kinds in the library's numbering (QVXgetattrinfo); the kind codes "m", "v", "lin", "sos", "qc", "gen",
// "psdv", "psdc" in this order.
enum class ObjectKind : int { model, var, lin, sos, qc, gen, psdv, psdc };
// The kind of the objects a handle class stands for.
ObjectKind object_kind(HandleKind kind);

// `core` may be null (a handle made by calling its class): that raises like a disposed model.
// Reads attribute `attrname` (a str as the caller wrote it) of the model (`objs` null or None, kind model) or of
// every object of `objs`: a list, tuple, one-dimensional numpy object array or any sized iterable of handles of
// `kind`. Handles of the exact handle classes are read directly; anything else through its `index` property. A
// handle of another model is refused with QuorvexError. Returns the value array: int32, float64, or object (str,
// one-byte bytes for char attributes, coo_matrix or dense float64 arrays for matrix attributes), one element for the
// model, else one per object. Raises AttributeError "Attribute `{}` does not exist" for a name outside the table or of
// another kind, QuorvexError for a library failure or a disposed model.
py::Ref _getAttr(ModelCore* core, PyObject* attrname, ObjectKind kind, PyObject* objs);

// The read of one handle's attribute through attribute syntax (`v.X`): the value getAttr gives (element 0 of the
// value array), for number attributes by one library call into a numpy scalar. Returns true with `*result` set (the
// value, or null with AttributeError "Attribute `{}` does not exist" set, raised without a C++ exception) when it
// served the read; false when the general path (_getAttr) must: other types, a library refusal, a busy model.
bool read_single(ModelCore* core, PyObject* attrname, ObjectKind kind, int index, PyObject** result);

// Attribute syntax on an object of the exact class `type` (an immutable class, whose members never change), asked
// before the class's members are looked up: serves, as read_single does, a number attribute of `kind` that `type`
// does not define; false, with nothing set, for anything else. `index` is ignored for the model.
bool read_before_members(ModelCore* core, PyTypeObject* type, PyObject* attrname, ObjectKind kind, int index,
                         PyObject** result);

// Writes attribute `attrname` of the model or of every object of `objs` (as for _getAttr). `values`: a scalar (spread
// over the objects), a sequence, nested sequences, a numpy array or a scipy sparse matrix read in row-major order; for
// a matrix attribute one matrix (2-d array or scipy sparse matrix) per object. A per-object write with fewer values
// than objects, or with a different number of matrices, raises ValueError before the library is called.
void _setAttr(ModelCore* core, PyObject* attrname, ObjectKind kind, PyObject* objs, PyObject* values);

}  // namespace qvx
