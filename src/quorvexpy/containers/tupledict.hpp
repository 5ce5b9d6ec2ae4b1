// tupledict: the dictionary whose keys are equal-width tuples (or scalars) that Model.addVars and Model.addConstrs
// return. Its key queries run on a tuplelist of its keys that the first query builds and every change drops.
#pragma once

#include "py/ref.hpp"

namespace qvx {

struct TupledictObject {
    PyDictObject dict;
    PyObject* keys_;  // tuplelist of the keys in dictionary order, or None
};

inline TupledictObject* as_tupledict(PyObject* object) { return reinterpret_cast<TupledictObject*>(object); }

// A new empty tupledict; fill it with PyObject_SetItem.
py::Ref tupledict_new();

}  // namespace qvx
