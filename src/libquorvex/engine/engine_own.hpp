// Finds the installed engine's own definition of a function the library defines again to take its place (the
// engine's shared libraries call it through the dynamic linker, which finds the library's definition first).
#pragma once

#include <dlfcn.h>

namespace qvx::engine {

// The next definition of the symbol after this library's in the load order, or null when there is none. Never the
// library's own: a caller that gets null does without the engine's definition instead of calling itself.
template <class Fn>
Fn engineOwn(const char* mangledName) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, mangledName));
}

}  // namespace qvx::engine
