// Every use of the interpreter's own internals goes through here, so that a new CPython release is met in one file.
// Each helper takes the public call where the interpreter has one (3.11 to 3.13 are built and tested); the private
// calls left are those with no public counterpart at the same cost, each exported by all three releases.
#pragma once

#include "py/ref.hpp"

#include <cstdint>

namespace qvx::py {

// The short name of a class (`LinExpr`, not `quorvexpy.LinExpr`), as PyType_GetName gives it, for a message's %s.
const char* type_name(PyTypeObject* type) noexcept;

// The pending exception (normalized, its traceback attached), taken out of the interpreter; null when none is set.
PyObject* take_error() noexcept;
// Sets `exception` (a reference taken over; null sets nothing) as the pending exception.
void set_error(PyObject* exception) noexcept;

// `getattr(o, name)` with a missing attribute as 0 and *result null rather than an AttributeError; -1 on an error.
int optional_attr(PyObject* o, PyObject* name, PyObject** result);

// The generic attribute protocol's value of `name` (a new reference), or null with no exception set when the
// object has no such attribute, without making an AttributeError for the miss; null with an exception on an error.
PyObject* generic_attr_or_null(PyObject* self, PyObject* name);

// `name` in the classes of `type`'s MRO, borrowed, or null (nothing raised).
PyObject* type_lookup(PyTypeObject* type, PyObject* name) noexcept;

// Where `o` keeps its own __dict__, or null when its class gives it none.
PyObject** instance_dict(PyObject* o) noexcept;

// Gives an object taken back from a pool the fresh reference count the interpreter gives a new one.
void renew_reference(PyObject* o) noexcept;

// Adds a frame of a C function to the pending exception's traceback.
void add_traceback(const char* function, const char* file, int line) noexcept;

// The bytes sys.getsizeof counts for `o`, or 0 when it cannot tell.
std::size_t size_of(PyObject* o) noexcept;

// Whether this thread is the one that runs Python's signal handlers (the main thread of the main interpreter);
// throws PythonError when it cannot tell.
bool is_main_thread();

// Whether dict_version changes with every change of a dictionary: the interpreter's version tag, which 3.11 to 3.13
// keep (with the GIL) and later releases drop.
#if PY_VERSION_HEX < 0x030E0000 && !defined(Py_GIL_DISABLED)
constexpr bool kDictVersions = true;
#else
constexpr bool kDictVersions = false;
#endif
// The version tag of the dictionary `dict`; 0 where kDictVersions is false.
std::uint64_t dict_version(PyObject* dict) noexcept;

// The interpreter's bytecode loop, whose frame the operators' temporaries test looks for on the call stack; null
// where this release's loop is not known to call the operators directly.
const void* eval_loop_address() noexcept;

// The local variables `code` stores into, in the order of their first store in its bytecode.
Ref stored_locals(PyObject* code);

}  // namespace qvx::py
