// Mixed-integer models through Cbc and HiGHS (see chooseRoute); with a quadratic objective through Cbc, by outer
// approximation (see miqp.hpp). A callback, which only Cbc's search can call, is called at MIPSTART, MIPSOL and
// MIPNODE; when it asks to stop, the result is QVX_ABORT_INTERRUPTED with the best solution found kept in out.
#pragma once

#include "engine/mip/callback_hook.hpp"
#include "core/problem.hpp"
#include "engine/shared/column_data.hpp"
#include "engine/shared/progress.hpp"
#include "engine/shared/quadratic.hpp"
#include "engine/shared/settings.hpp"
#include "engine/shared/warm_start.hpp"

namespace qvx::engine {

int solveMip(const Problem& p, const ColumnData& data, const LowerTriangle& q, const WarmStart& warm,
             const Settings& s, const UserCallback& callback, Progress& progress, Solution& out);

}  // namespace qvx::engine
