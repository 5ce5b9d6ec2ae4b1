// The normalised key under which the attribute and parameter tables hold a name.
#pragma once

#include "py/ref.hpp"

namespace qvx {

// name.replace("/", "_").lower(): lookups ignore case and treat "/" and "_" alike. A name without those methods
// fails as the interpreter says (AttributeError).
py::Ref normalised_key(PyObject* name);

}  // namespace qvx
