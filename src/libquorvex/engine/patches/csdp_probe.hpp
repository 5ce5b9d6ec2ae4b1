// Whether CSDP's calls reach the library's own user_exit and initparams (engine/sdp/sdp_csdp.cpp), through which a
// CSDP solve hears MaxTime and Ctrl-C, takes the solve's tolerances and prints nothing. CSDP's library defines both
// itself and binds its calls to the first definition in its search order: ours where the library was loaded before
// libsdp (libsdp as its dependency), CSDP's own where libsdp was loaded first (a program's ctypes.CDLL with
// RTLD_GLOBAL before the import, another module linking it) or where a global definition precedes ours. CSDP's
// own read param.csdp from the working folder, print on stdout whatever OutputFlag says, and never stop.
#pragma once

namespace qvx::engine {

// Why CSDP's calls would miss the library's hooks, or null when they reach them. Unlike the barrier's probe no
// probe solve can tell, as a bypassed CSDP would print and read files: the dynamic linker's own order is read.
const char* csdpHookProblem();

}  // namespace qvx::engine
