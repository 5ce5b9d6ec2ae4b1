// Model files: the format comes from the file name (.mps, .qps, .lp, .cbf, .dat-s), optionally followed by
// .gz or .bz2 for a compressed file.
#pragma once

#include <string>

#include "../core/problem.hpp"
#include "export.hpp"

namespace qvx::io {

// True when the name ends in a model file suffix (compressed or not).
QVX_IO_API bool isModelFile(const std::string& path);

// Throws qvx::Error: QVX_FILE_READ_ERROR when the file cannot be read, QVX_FORMAT_ERROR (with the file
// name and line number) when its content is not a valid model, or for a name that is not a model file's.
QVX_IO_API Problem readModelFile(const std::string& path);

// Throws qvx::Error: QVX_FILE_WRITE_ERROR when the file cannot be written, QVX_FORMAT_ERROR when the
// format cannot hold a part of the model (semidefinite parts in MPS or LP, quadratic terms in CBF) and for
// a name that is not a model file's; the file is not touched then. SDPA files are read only. Returns a line for the
// log when the file shows names otherwise than the model has them, else "".
QVX_IO_API std::string writeModelFile(const Problem& p, const std::string& path);

}  // namespace qvx::io
