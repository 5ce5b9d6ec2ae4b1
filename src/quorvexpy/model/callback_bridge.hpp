// The callback bridge: the C function the library calls during a solve, which runs the Model's Python callback.
#pragma once

#include "solver/api.hpp"

namespace qvx {

// `PyCallback`: registered with QVXsetcallbackfunc with the Model as user data. Takes the interpreter lock, then the
// process-wide callback lock, and runs one callback step. Returns 0 to go on, the stop code after `terminate()`,
// or -1 with the exception pending on the thread when one escaped the step (the solve then stops and `optimize`
// raises it).
int PyCallback(QVXmodel* model, void* cbdata, int where, void* usrdata);

// True while a callback step runs on this thread: a solve with a callback started now would wait for the callback
// lock that this very step holds.
bool inside_callback_step() noexcept;

// The stop code a step returns after `terminate()`.
inline constexpr int kStopCode = QVX_ABORT_INTERRUPTED;

}  // namespace qvx
