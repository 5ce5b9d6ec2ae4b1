/*
 * Holds the attribute definitions and finds a definition by name. Each alias is a separate row
 * carrying the id of the name it stands for. findAttr first tries a small open-addressing hash of
 * the exact spellings of names up to eight bytes, then falls back to the general NameLookup built
 * from the same table by lookupOf. Both lookups are built once, on first use, as function-local
 * statics, and every pointer handed out points into the one static array.
 */
#include "attrs/attr_table.hpp"

#include "params/name_lookup.hpp"

#include <cstddef>
#include <cstdint>

namespace qvx {
namespace {

// One-letter aliases keep each table row on one line.
constexpr AttrType C = AttrType::Char, I = AttrType::Int, D = AttrType::Dbl, S = AttrType::Str, M = AttrType::Mat;
constexpr AttrKind Mdl = AttrKind::Model, Var = AttrKind::Var, Lin = AttrKind::Lin, QC = AttrKind::Quad,
                   Gen = AttrKind::Gen, Psdv = AttrKind::PsdVar, Psdc = AttrKind::PsdRow;
using A = AttrId;

// Rows are name, id, type, kind and settable. findAttr and attrTable hand out pointers into this
// array, so a row's position is its identity: getInt, for example, switches on the row's id, never
// on its name, which is how "NumConstrs" and "NumConss" read the same value.
const AttrDef kAttrs[kNumAttrs] = {
    {"MinSense", A::ModelSense, I, Mdl, true},
    {"ModelSense", A::ModelSense, I, Mdl, true},
    {"HasSolution", A::HasSolution, I, Mdl, false},
    {"HasPrimalRay", A::HasPrimalRay, I, Mdl, false},
    {"HasDualRay", A::HasDualRay, I, Mdl, false},
    {"NumVars", A::NumVars, I, Mdl, false},
    {"NumConss", A::NumConss, I, Mdl, false},
    {"NumConstrs", A::NumConss, I, Mdl, false},
    {"NumQConstrs", A::NumQConstrs, I, Mdl, false},
    {"NumSOS", A::NumSOS, I, Mdl, false},
    {"NumGenConstrs", A::NumGenConstrs, I, Mdl, false},
    {"NumEnts", A::NumEnts, I, Mdl, false},
    {"NumNZs", A::NumEnts, I, Mdl, false},
    {"SPX/NumIters", A::SpxIters, I, Mdl, false},
    {"IPM/NumIters", A::IpmIters, I, Mdl, false},
    {"IsInteger", A::IsInteger, I, Mdl, false},
    {"IISVar", A::IISVar, I, Var, false},
    {"IISConstr", A::IISConstr, I, Lin, false},
    {"IISCol", A::IISVar, I, Var, false},
    {"IISRow", A::IISConstr, I, Lin, false},
    {"ColBasis", A::ColBasis, I, Var, true},
    {"RowBasis", A::RowBasis, I, Lin, true},
    {"GenConstrType", A::GenConstrType, I, Gen, false},
    {"Status", A::Status, I, Mdl, false},
    {"Dim", A::Dim, I, Psdv, false},
    {"NumPsdVars", A::NumPsdVars, I, Mdl, false},
    {"NumPsdConstrs", A::NumPsdConstrs, I, Mdl, false},
    {"SolCount", A::SolCount, I, Mdl, false},
    {"ObjConst", A::ObjConst, D, Mdl, true},
    {"ObjCon", A::ObjConst, D, Mdl, true},
    {"PrimalObjVal", A::ObjVal, D, Mdl, false},
    {"ObjVal", A::ObjVal, D, Mdl, false},
    {"DualObjVal", A::DualObjVal, D, Mdl, false},
    {"PresolverTime", A::PresolverTime, D, Mdl, false},
    {"SolverTime", A::SolverTime, D, Mdl, false},
    {"SolutionTime", A::SolutionTime, D, Mdl, false},
    {"MIP/GapAbs", A::GapAbs, D, Mdl, false},
    {"MIP/GapRel", A::GapRel, D, Mdl, false},
    {"LB", A::LB, D, Var, true},
    {"UB", A::UB, D, Var, true},
    {"Obj", A::Obj, D, Var, true},
    {"LHS", A::LHS, D, Lin, true},
    {"RHS", A::RHS, D, Lin, true},
    {"QCLHS", A::QCLHS, D, QC, true},
    {"QCRHS", A::QCRHS, D, QC, true},
    {"PrimalSoln", A::X, D, Var, false},
    {"X", A::X, D, Var, false},
    {"Xn", A::Xn, D, Var, false},
    {"Start", A::Start, D, Var, true},
    {"DualSoln", A::DualSoln, D, Lin, false},
    {"Activity", A::Activity, D, Lin, false},
    {"ReducedCost", A::RC, D, Var, false},
    {"RC", A::RC, D, Var, false},
    {"PsdCLHS", A::PsdCLHS, D, Psdc, true},
    {"PsdCRHS", A::PsdCRHS, D, Psdc, true},
    {"ProbName", A::ProbName, S, Mdl, true},
    {"ModelName", A::ProbName, S, Mdl, true},
    {"RowName", A::RowName, S, Lin, true},
    {"ConstrName", A::RowName, S, Lin, true},
    {"QCName", A::QCName, S, QC, true},
    {"ColName", A::ColName, S, Var, true},
    {"VarName", A::ColName, S, Var, true},
    {"PsdVarName", A::PsdVarName, S, Psdv, true},
    {"PsdCName", A::PsdCName, S, Psdc, true},
    {"GenConstrName", A::GenConstrName, S, Gen, true},
    {"VType", A::VType, C, Var, true},
    {"PsdX", A::PsdX, M, Psdv, false},
    {"PsdObj", A::PsdObj, M, Psdv, true},
};

// The general lookup over every row, built once from kAttrs on first call.
const NameLookup& lookup() {
  static const NameLookup table = lookupOf(kAttrs);
  return table;
}

// The names of at most eight bytes exactly as the table spells them, each packed into a word: a read by its
// canonical name, the module's every read, is found by one probe of this table without following a pointer into
// the names, which the general lookup does at every step.
class ExactShortNames {
 public:
  // row_ of -1 marks an empty slot. Collisions are resolved by linear probing with wrap-around,
  // and no entry is ever removed, so a probe that reaches an empty slot proves the key is absent.
  ExactShortNames() {
    for (std::int8_t& r : row_) r = -1;
    for (int i = 0; i < kNumAttrs; ++i) {
      std::uint64_t key;
      // Names longer than eight bytes, such as "SPX/NumIters", are skipped here and found only
      // through the general lookup.
      if (!pack(kAttrs[i].name, &key)) continue;
      std::size_t at = slot(key);
      while (row_[at] >= 0) at = (at + 1) % kSlots;
      key_[at] = key;
      // A row index below 68 fits in int8_t.
      row_[at] = static_cast<std::int8_t>(i);
    }
  }

  // The row spelled exactly name, or -1 (also for a longer name or another spelling).
  int find(const char* name) const {
    // Unlike the general lookup this is case-sensitive: "numvars" misses here and is then found by
    // lookup().
    std::uint64_t key;
    if (!pack(name, &key)) return -1;
    for (std::size_t at = slot(key);; at = (at + 1) % kSlots) {
      // An empty slot ends the probe with a miss, because insertion leaves no gaps.
      if (row_[at] < 0) return -1;
      if (key_[at] == key) return row_[at];
    }
  }

 private:
  static constexpr std::size_t kSlots = 256;

  // Packs byte k of the name into bits 8k to 8k+7 and zero-fills the rest, so two names of at most
  // eight bytes get the same key only if they are spelled alike. It reads at most nine bytes,
  // stopping at the terminator.
  static bool pack(const char* name, std::uint64_t* key) {
    std::uint64_t packed = 0;
    for (int k = 0; k < 8; ++k) {
      if (!name[k]) {
        *key = packed;
        return true;
      }
      packed |= std::uint64_t{static_cast<unsigned char>(name[k])} << (8 * k);
    }
    *key = packed;
    // Eight bytes were taken without meeting the terminator: the name fits only if it ends right
    // here. "ObjConst" fits; "NumQConstrs" does not.
    return name[8] == '\0';
  }
  // Multiplies the key and keeps the top eight bits of the 64-bit product, giving a slot from 0 to
  // 255, which matches kSlots.
  static std::size_t slot(std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> 56; }

  std::uint64_t key_[kSlots] = {};
  std::int8_t row_[kSlots];
};

// Built once on first use; the constructor reads only the static kAttrs.
const ExactShortNames& exactShortNames() {
  static const ExactShortNames table;
  return table;
}

}  // namespace

// Rows come in table order, aliases included; there are kNumAttrs of them.
const AttrDef* attrTable() { return kAttrs; }

// A NULL name is reported as not found rather than read.
const AttrDef* findAttr(const char* name) {
  if (!name) return nullptr;
  int i = exactShortNames().find(name);
  // Reached for names longer than eight bytes and for other spellings of a short name.
  if (i < 0) i = lookup().find(name);
  return i < 0 ? nullptr : &kAttrs[i];
}

}  // namespace qvx
