#include "data/param_file.hpp"

#include <string>

#include "core/error.hpp"
#include "io/compressed_stream.hpp"
#include "io/text_scan.hpp"

namespace qvx::data {
namespace {

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

void applySetting(Params& params, const std::string& line) {
  std::size_t sep = line.find_first_of(" \t");
  std::string name = line.substr(0, sep);
  std::string value = sep == std::string::npos ? std::string() : trim(line.substr(sep));
  const ParamDef* def = findParam(name.c_str());
  if (!def) throw Error(QVX_PARAM_SET_ERROR, "Unknown parameter '" + name + "'");
  if (def->type == ParamType::Str) {
    params.setStr(def->name, value == "\"\"" ? "" : value.c_str());
    return;
  }
  // Numbers are read and written in the C locale's form whatever LC_NUMERIC the process uses, so that a file
  // means the same everywhere.
  double number = 0.0;
  if (!(def->type == ParamType::Int ? io::parseInteger(value, number) : io::parseNumber(value, number)))
    throw Error(QVX_FORMAT_ERROR, "Bad value '" + value + "' for parameter " + def->name);
  // Checked before the narrowing: an integer beyond int's range must fail, not wrap into the range.
  checkRange(*def, number);
  if (def->type == ParamType::Int) params.setInt(def->name, static_cast<int>(number));
  else params.setDbl(def->name, number);
}

}  // namespace

Params readParams(const Params& base, const std::string& path) {
  io::TextWindow text(path);
  io::LineReader reader(text);
  Params next = base;
  for (std::string_view view; reader.next(view);) {
    const std::string line = trim(std::string(view.substr(0, view.find('#'))));
    if (line.empty()) continue;
    // Every refusal of a setting, its range check included, names the file and the line.
    try {
      applySetting(next, line);
    } catch (const Error& e) {
      throw Error(e.code(), path + ":" + std::to_string(reader.lineNo()) + ": " + e.what());
    }
  }
  return next;
}

void writeParams(const Params& params, const std::string& path) {
  std::unique_ptr<std::ostream> out = io::openOutput(path);
  *out << "# Quorvex parameter file\n";
  for (int i = 0; i < kNumParams; ++i) {
    const ParamDef& p = paramTable()[i];
    std::string value;
    if (p.type == ParamType::Int && params.intValue(p) != static_cast<int>(p.def))
      value = std::to_string(params.intValue(p));
    if (p.type == ParamType::Dbl && params.dblValue(p) != p.def) io::appendNumber(value, params.dblValue(p));
    if (!value.empty()) *out << p.name << ' ' << value << '\n';
    if (p.type == ParamType::Str && !params.logFile().empty()) *out << p.name << ' ' << params.logFile() << '\n';
  }
  io::closeOutput(*out);
}

}  // namespace qvx::data
