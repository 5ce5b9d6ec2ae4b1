// The plain-Python helpers of start-up: the property decorators and the class-listing metaclass factory, compiled
// from an embedded source into a namespace of their own.
#pragma once

#include "py/ref.hpp"

namespace qvx {

struct Toolkit {
    py::Ref constant;             // constant(f) -> read-only property
    py::Ref documented_constant;  // documented_constant(doc) -> decorator
    py::Ref signature;            // signature(args) -> decorator setting __text_signature__
    py::Ref internal;             // internal(f) -> f hidden from listings
    py::Ref metaclass_factory;    // __getmetaclass__(cls) -> MetaClass listing cls
};

// Compiles the helpers once per process; later calls return them.
const Toolkit& load_toolkit();
const Toolkit& toolkit();

// Runs an embedded Python source with `globals` as its namespace.
void run_source(const char* source, const char* filename, PyObject* globals);

}  // namespace qvx
