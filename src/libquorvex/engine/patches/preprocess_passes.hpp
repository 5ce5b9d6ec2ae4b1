// Cgl's preprocessing keeps one record per pass, and postProcess walks them back from the last counted one to map a
// solution of the preprocessed model into the original columns. When its time limit runs out between passes
// (Cbc's driver hands it what is left of the solve's), its loop ends without the count the other exits set: the
// passes never made stay counted, with no model, and postProcess reads through a null one. A search that holds a
// solution then (a start point, a heuristic's) kills the process on the way back.
#pragma once

#include <CglPreProcess.hpp>

namespace qvx::engine {

// Makes process count only the passes it made, before its postProcess. False when its record still lacks a piece
// postProcess reads: the solution must then not be mapped back through it.
bool forgetPassesNotMade(CglPreProcess& process);

}  // namespace qvx::engine
