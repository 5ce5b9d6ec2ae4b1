// The Cbc side of MIP callbacks: a cut generator is the MIPNODE place (and, with lazy constraints, the check of
// integral node solutions), a heuristic injects the solutions callbacks submitted, and one branching object per
// integer column carries out a branching a callback asked for. MIPSOL comes from the search's event handler.
#pragma once

#include <CbcEventHandler.hpp>
#include <CbcModel.hpp>

#include "engine/mip/callback_session.hpp"

namespace qvx::engine {

// Adds the generator, the heuristic and the branching objects to model (which copies them) and attaches session
// to it. Call after every other object is in place and before the search.
void attachCallbacks(CbcModel& model, const MipModel& mip, CallbackSession& session);

// The event handler's share: MIPSOL on each new incumbent of the main search, and the stop. Returns the action.
CbcEventHandler::CbcAction callbackEvent(CallbackSession& session, CbcModel& model, CbcEventHandler::CbcEvent e);

}  // namespace qvx::engine
