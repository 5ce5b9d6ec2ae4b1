#include "params/params.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/error.hpp"
#include "io/compressed_stream.hpp"
#include "io/text_scan.hpp"

namespace qvx {
namespace {

std::string quoted(const char* name) { return std::string("'") + (name ? name : "(null)") + "'"; }

void checkRange(const ParamDef& p, double value) {
  if (!(value >= p.min && value <= p.max))
    throw Error(QVX_PARAM_SET_ERROR, std::string("Value out of range for parameter ") + p.name);
}

void checkStringValue(const char* value) {
  if (!value) throw Error(QVX_PARAM_SET_ERROR, "String parameter value is NULL");
  if (std::strlen(value) >= QVX_MAX_STRLEN) throw Error(QVX_PARAM_SET_ERROR, "String parameter value too long");
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

struct Setting {
  const ParamDef* def;
  double number;
  std::string text;
};

Setting parseSetting(const std::string& line, int lineNo) {
  std::size_t sep = line.find_first_of(" \t");
  std::string name = line.substr(0, sep);
  std::string value = sep == std::string::npos ? std::string() : trim(line.substr(sep));
  const ParamDef* def = findParam(name.c_str());
  if (!def) throw Error(QVX_PARAM_SET_ERROR, "Unknown parameter '" + name + "' on line " + std::to_string(lineNo));
  Setting s{def, 0.0, {}};
  if (def->type == ParamType::Str) {
    s.text = value == "\"\"" ? std::string() : value;
    checkStringValue(s.text.c_str());
    return s;
  }
  // Numbers are read and written in the C locale's form whatever LC_NUMERIC the process uses, so that a
  // file means the same everywhere.
  if (!(def->type == ParamType::Int ? io::parseInteger(value, s.number) : io::parseNumber(value, s.number)))
    throw Error(QVX_FORMAT_ERROR, "Bad value for parameter " + std::string(def->name) + " on line " +
                                      std::to_string(lineNo));
  checkRange(*def, s.number);
  return s;
}

}  // namespace

Params::Params() { reset(); }

void Params::reset() {
  for (int i = 0; i < kNumParams; ++i) {
    const ParamDef& p = paramTable()[i];
    if (p.type == ParamType::Int) ints_[p.slot] = static_cast<int>(p.def);
    if (p.type == ParamType::Dbl) dbls_[p.slot] = p.def;
  }
  logFile_.clear();
}

const ParamDef& Params::lookup(const char* name, ParamType type, int code) const {
  const ParamDef* p = findParam(name);
  if (!p) throw Error(code, "Unknown parameter " + quoted(name));
  if (p->type != type) throw Error(code, std::string("Parameter ") + p->name + " has another type");
  return *p;
}

void Params::setInt(const char* name, int value) {
  const ParamDef& p = lookup(name, ParamType::Int, QVX_PARAM_SET_ERROR);
  checkRange(p, value);
  ints_[p.slot] = value;
}

void Params::setDbl(const char* name, double value) {
  const ParamDef& p = lookup(name, ParamType::Dbl, QVX_PARAM_SET_ERROR);
  checkRange(p, value);
  dbls_[p.slot] = value;
}

void Params::setStr(const char* name, const char* value) {
  lookup(name, ParamType::Str, QVX_PARAM_SET_ERROR);
  checkStringValue(value);
  logFile_ = value;
}

int Params::getInt(const char* name) const { return ints_[lookup(name, ParamType::Int, QVX_PARAM_GET_ERROR).slot]; }

double Params::getDbl(const char* name) const {
  return dbls_[lookup(name, ParamType::Dbl, QVX_PARAM_GET_ERROR).slot];
}

std::string Params::getStr(const char* name) const {
  lookup(name, ParamType::Str, QVX_PARAM_GET_ERROR);
  return logFile_;
}

void Params::read(const std::string& path) {
  std::unique_ptr<std::istream> in = io::openInput(path);
  std::vector<Setting> settings;
  std::string line;
  for (int lineNo = 1; std::getline(*in, line); ++lineNo) {
    line = trim(line.substr(0, line.find('#')));
    if (!line.empty()) settings.push_back(parseSetting(line, lineNo));
  }
  for (const Setting& s : settings) {
    if (s.def->type == ParamType::Int) ints_[s.def->slot] = static_cast<int>(s.number);
    if (s.def->type == ParamType::Dbl) dbls_[s.def->slot] = s.number;
    if (s.def->type == ParamType::Str) logFile_ = s.text;
  }
}

void Params::write(const std::string& path) const {
  std::unique_ptr<std::ostream> out = io::openOutput(path);
  *out << "# Quorvex parameter file\n";
  for (int i = 0; i < kNumParams; ++i) {
    const ParamDef& p = paramTable()[i];
    std::string value;
    if (p.type == ParamType::Int && ints_[p.slot] != static_cast<int>(p.def)) value = std::to_string(ints_[p.slot]);
    if (p.type == ParamType::Dbl && dbls_[p.slot] != p.def) io::appendNumber(value, dbls_[p.slot]);
    if (!value.empty()) *out << p.name << ' ' << value << '\n';
    if (p.type == ParamType::Str && !logFile_.empty()) *out << p.name << ' ' << logFile_ << '\n';
  }
  io::closeOutput(*out);
}

}  // namespace qvx
