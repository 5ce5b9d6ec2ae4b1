// Parameter files (.prm): one "name value" line per parameter that differs from its default, "#" comments,
// optionally compressed (.gz, .bz2).
#pragma once

#include <string>

#include "params/params.hpp"

namespace qvx::data {

// The values of base with the file's settings applied. The whole file is checked before the caller changes
// anything: an unknown name or a value out of range throws QVX_PARAM_SET_ERROR, a malformed number QVX_FORMAT_ERROR.
Params readParams(const Params& base, const std::string& path);
void writeParams(const Params& params, const std::string& path);

}  // namespace qvx::data
