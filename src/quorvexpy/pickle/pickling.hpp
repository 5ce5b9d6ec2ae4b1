// Pickling of the classes whose state has a Python form: `__reduce__` writes the class, its layout checksum and a
// state tuple of its fields (sorted by name); the module-level reconstructor `_unpickle_<Class>` checks the checksum,
// makes a bare object and restores the state; `__setstate__` restores a state into a live object.
//
// The pickled classes know nothing of this: start-up binds the members into each of them after its own, and the
// reconstructors into the module once every class has its members.
#pragma once

#include "classes/class_def.hpp"

namespace qvx {

// Binds `__reduce__` and `__setstate__` into `cls` when it is pickled by state (QuorvexError keeps the reduction of
// its base exception); any other class is left as it is.
void bind_pickling(ClassBinder& binder, const ClassDef& cls);

// Binds the reconstructors into the module's namespace, in the order of the pickled classes.
void bind_reconstructors(PyObject* globals);

}  // namespace qvx
