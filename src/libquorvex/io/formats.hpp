// The model formats behind readModelFile and writeModelFile. Readers take the whole file's text; `file`
// names it in messages.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "../core/problem.hpp"

namespace qvx::io {

Problem readMps(std::string_view text, const std::string& file);
void writeMps(const Problem& p, std::ostream& out);

Problem readLp(std::string_view text, const std::string& file);
// Returns a line for the log when names had to be written otherwise, else "".
std::string writeLp(const Problem& p, std::ostream& out);

Problem readCbf(std::string_view text, const std::string& file);
void writeCbf(const Problem& p, std::ostream& out);

Problem readSdpa(std::string_view text, const std::string& file);

}  // namespace qvx::io
