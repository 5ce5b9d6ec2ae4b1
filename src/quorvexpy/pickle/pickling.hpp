// Pickling of the classes whose state has a Python form: `__reduce__` writes the class, its layout checksum and a
// state tuple of its fields (sorted by name); the module-level reconstructor `_unpickle_<Class>` checks the checksum,
// makes a bare object and restores the state; `__setstate__` restores a state into a live object.
#pragma once

#include "support/class_def.hpp"

namespace qvx {

// The classes with a reconstructor, in the order start-up binds the reconstructors.
enum class Pickled {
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

// Binds `__reduce__` and `__setstate__` of `kind` into its class (every kind but quorvex_error, which keeps the
// reduction of its base exception).
void bind_pickling(ClassBinder& binder, Pickled kind);

}  // namespace qvx
