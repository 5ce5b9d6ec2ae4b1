// Files of data about a model, as opposed to the model itself: solutions (.sol), bases (.bas), start values
// (.mst) and parameters (.prm), each optionally compressed (.gz, .bz2). Objects are named as the MPS writer
// names them: by their own name when it is one word without "#" and not a repeat, else as C<index> or
// R<index> (made unique). Readers find an object by that name or by its own.
#pragma once

#include <cstddef>
#include <string>

#include "store/model.hpp"

namespace qvx::data {

enum class FileKind { Solution, Basis, Start, Params, Other };

// By the suffix, after any .gz or .bz2, ignoring case.
FileKind kindOf(const std::string& path);

// "name value" per column after "#" comment lines with the objective. Throws QVX_NO_SOLN without a solution.
void writeSolution(const Model& m, const std::string& path);
// Start values: those set by the user, else the solution's. Columns without a value are left out.
void writeStart(const Model& m, const std::string& path);
// What a start file set: its entries that named a column, and those whose name the model lacks (skipped).
struct StartRead {
  std::size_t applied = 0;
  std::size_t unknown = 0;
};

// Reads "name value" lines (a .sol or .mst file) as start values; the name may hold blanks, names the model
// lacks are skipped. Checks the whole file before it sets anything.
StartRead readStart(Model& m, const std::string& path);

// The MPS basis format (XU, XL, UL, LL lines). Throws QVX_NO_SOLN when no basis is known.
void writeBasis(const Model& m, const std::string& path);
void readBasis(Model& m, const std::string& path);

}  // namespace qvx::data
