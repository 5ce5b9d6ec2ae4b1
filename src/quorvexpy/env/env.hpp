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

// Why Env and ParamClass refuse pickling: they hold a raw library handle.
inline constexpr char kEnvPickleMessage[] = "self.env_ cannot be converted to a Python object for pickling";

// The default Env, made by Env() first when there is none and `create` is true; None when there is none.
py::Ref default_env(bool create);

}  // namespace qvx
