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

// Whether the engines' calls of the function named mangledName land in the library's definition of it. They find the
// first definition in the global scope, and only then the library's: where that scope holds one, it is the engine's
// own, the one that comes after the library.
inline bool definitionReplaced(const char* mangledName) {
  const void* first = dlsym(RTLD_DEFAULT, mangledName);
  return !first || first != dlsym(RTLD_NEXT, mangledName);
}

}  // namespace qvx::engine
