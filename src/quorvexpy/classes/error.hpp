// QuorvexError: the module's exception class, carrying a library error code and its message.
#pragma once

#include "classes/classes.hpp"

#include <cstdint>

namespace qvx {

struct ErrorObject {
    PyBaseExceptionObject base;
    std::int32_t errno_;
    PyObject* message_;
};

inline ErrorObject* as_error(PyObject* self) { return reinterpret_cast<ErrorObject*>(self); }

// Binds `errno` and `message` as read-only properties.
void bind_quorvex_error_members();

// Sets QuorvexError made from `code` (message: the library's explanation) and throws.
[[noreturn]] void raise_quorvex_error(int code);

// Adds `note` to the pending exception (shown under its message, which stays as it is), what to do about it.
void note_error(const char* note) noexcept;

}  // namespace qvx
