// The solver's parameters: names, value types, ranges and defaults (documented in quorvex.h).
#pragma once

namespace qvx {

enum class ParamType { Int, Dbl, Str };

struct ParamDef {
  const char* name;
  ParamType type;
  int slot;  // position among the parameters of its type
  double min, max, def;  // numeric types only
};

constexpr int kNumIntParams = 32;
constexpr int kNumDblParams = 12;
constexpr int kNumParams = kNumIntParams + kNumDblParams + 1;

// All parameters in table order: the int ones, then the double ones, then LogFile.
const ParamDef* paramTable();

// The parameter named name (case-insensitive, "/" and "_" alike), or nullptr.
const ParamDef* findParam(const char* name);

}  // namespace qvx
