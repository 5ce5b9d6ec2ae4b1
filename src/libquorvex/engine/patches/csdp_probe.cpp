#include "engine/patches/csdp_probe.hpp"

extern "C" {
#include <csdp/declarations.h>
}

#include <dlfcn.h>
#include <link.h>

#include <initializer_list>

namespace qvx::engine {

namespace {

const link_map* objectOf(const void* address) {
  Dl_info info;
  link_map* object = nullptr;
  if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP)) return nullptr;
  return object;
}

// Whether later comes after earlier in the load order (the dynamic linker's list of loaded objects).
bool loadedAfter(const link_map* later, const link_map* earlier) {
  for (const link_map* m = earlier; m; m = m->l_next)
    if (m == later) return true;
  return false;
}

}  // namespace

const char* csdpHookProblem() {
  const link_map* library = objectOf(reinterpret_cast<const void*>(&csdpHookProblem));
  const link_map* csdp = objectOf(reinterpret_cast<const void*>(&easy_sdp));
  if (!library || !csdp) return "CSDP's library cannot be located";
  // libsdp resolves its calls in the scope it was loaded with: one loaded before the library never sees it.
  if (csdp != library && !loadedAfter(csdp, library))
    return "CSDP's calls do not reach the library's hooks, as libsdp was loaded ahead of the library";
  for (const char* hook : {"user_exit", "initparams"})
    if (objectOf(dlsym(RTLD_DEFAULT, hook)) != library)
      return "CSDP's calls do not reach the library's hooks, as another definition of them comes first";
  return nullptr;
}

}  // namespace qvx::engine
