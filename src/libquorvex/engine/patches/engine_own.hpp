// The library defines a few of the installed engines' own functions itself, to route around faults in them: the
// dynamic linker binds an engine's calls to the library's definition, as the library comes before the engines it
// links in the load order. Such a replacement still has the engine's own definition do the work.
#pragma once

#include <dlfcn.h>

#include <cstring>

namespace qvx::engine {

// The engine's own definition of the function named mangledName (as Fn, a plain function pointer), or null if no
// library after this one defines it. The lookup starts after the calling library, so it never finds the library's
// replacement itself.
template <typename Fn>
Fn engineOwn(const char* mangledName) {
  void* found = dlsym(RTLD_NEXT, mangledName);
  Fn own;
  static_assert(sizeof own == sizeof found);
  std::memcpy(&own, &found, sizeof own);
  return own;
}

}  // namespace qvx::engine
