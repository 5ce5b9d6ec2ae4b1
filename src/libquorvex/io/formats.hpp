// The model formats behind readModelFile and writeModelFile. Readers take the file's text through a window, which
// names the file in messages.
#pragma once

#include <ostream>
#include <string>

#include "../core/problem.hpp"
#include "export.hpp"
#include "text_window.hpp"

namespace qvx::io {

QVX_IO_API Problem readMps(TextWindow& text);
void writeMps(const Problem& p, std::ostream& out);

QVX_IO_API Problem readLp(TextWindow& text);
// Returns a line for the log when names had to be written otherwise, else "".
std::string writeLp(const Problem& p, std::ostream& out);

QVX_IO_API Problem readCbf(TextWindow& text);
void writeCbf(const Problem& p, std::ostream& out);

QVX_IO_API Problem readSdpa(TextWindow& text);

}  // namespace qvx::io
