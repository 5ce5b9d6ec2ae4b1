// Env: one environment of the solver library, and the lazily created default environment.
#pragma once

#include "solver/api.hpp"
#include "py/ref.hpp"

#include <cstdint>

namespace qvx {

struct EnvObject {
    PyObject_HEAD
    QVXenv* env_;
    std::int32_t owned_;  // 1 from the successful create call until dispose
    std::int32_t empty_;
};

// The library environment of `env` (an Env or an instance of a subclass); QuorvexError once it was disposed, so a
// freed handle never reaches the library.
QVXenv* live_env(PyObject* env);

// __reduce__ and __setstate__ refusing to pickle an object that holds an environment handle (Env, ParamClass).
PyMethodDef* env_pickling_methods();

// The default Env, made by Env() first when there is none and `create` is true; None when there is none.
py::Ref default_env(bool create);

}  // namespace qvx
