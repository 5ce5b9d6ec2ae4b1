// Solving a model snapshot: the one door from the store into the engines (Clp, Cbc).
#pragma once

#include <vector>

#include "engine/mip/callback_hook.hpp"
#include "engine/shared/warm_start.hpp"
#include "core/engine_api.hpp"
#include "core/problem.hpp"

// The library builds with hidden visibility; these two entry points are also reached by the C++ test suites.
#define QVX_ENGINE_API __attribute__((visibility("default")))

namespace qvx::engine {

// Solves p; fills out (sizes follow p). Returns 0 (also when a limit stopped the solve: Status tells) or an
// error code (QVX_ABORT_SOLVER_NOT_AVAILABLE with a logged explanation for what no engine here solves exactly).
//
// Method: -1 automatic (dual simplex for LP, barrier for QP), 0 primal simplex, 1 dual simplex,
// 2 barrier with crossover, 3 concurrent (as automatic). A linear MIP without callbacks, SOS or semi-continuous
// parts races HiGHS against Cbc under -1 and 3 (HiGHS alone with NumThreads 1); 0, 1 and 2 keep it on Cbc.
//
// A MIP calls callback (when set) during the search; a stop it asks for returns QVX_ABORT_INTERRUPTED with the
// best solution found kept in out. Continuous models call no callback.
//
// stopFlag (may be null) is polled by every engine: once it is nonzero the solve ends as soon as it can, with
// QVX_ABORT_INTERRUPTED and the best point found kept, as after a callback's stop. It may be set from a signal
// handler or another thread.
QVX_ENGINE_API int optimize(const Problem& p, const WarmStart& warm, const ParamView& params, LogSink& log,
                            Solution& out, const UserCallback& callback = UserCallback(),
                            const volatile int* stopFlag = nullptr);

// Irreducible infeasible subsystem: iisCol/iisRow get 0/1 per column/row. QVX_IIS_FEASIBLE for a feasible model.
// A stop asked through stopFlag ends it with QVX_ABORT_INTERRUPTED and no subsystem.
QVX_ENGINE_API int computeIIS(const Problem& p, const ParamView& params, LogSink& log, std::vector<int>& iisCol,
                              std::vector<int>& iisRow, const volatile int* stopFlag = nullptr);

}  // namespace qvx::engine
