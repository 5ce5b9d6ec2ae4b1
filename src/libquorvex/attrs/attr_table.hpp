// The 68 attribute names with their type, object kind and whether they can be set.
#pragma once

#include <cstdint>

namespace qvx {

enum class AttrType : std::uint8_t { Char = 0, Int = 1, Dbl = 2, Str = 3, Mat = 4 };
enum class AttrKind : std::uint8_t { Model = 0, Var = 1, Lin = 2, Sos = 3, Quad = 4, Gen = 5, PsdVar = 6, PsdRow = 7 };

// One id per meaning: an alias shares the id of the name it stands for.
enum class AttrId : std::uint8_t {
  ModelSense, HasSolution, HasPrimalRay, HasDualRay, NumVars, NumConss, NumQConstrs, NumSOS, NumGenConstrs,
  NumEnts, SpxIters, IpmIters, IsInteger, Status, NumPsdVars, NumPsdConstrs, SolCount,
  ObjConst, ObjVal, DualObjVal, PresolverTime, SolverTime, SolutionTime, GapAbs, GapRel, ProbName,
  IISVar, ColBasis, LB, UB, Obj, X, Xn, Start, RC, ColName, VType,
  IISConstr, RowBasis, LHS, RHS, DualSoln, Activity, RowName,
  QCLHS, QCRHS, QCName,
  GenConstrType, GenConstrName,
  Dim, PsdVarName, PsdX, PsdObj,
  PsdCLHS, PsdCRHS, PsdCName,
};

struct AttrDef {
  const char* name;
  AttrId id;
  AttrType type;
  AttrKind kind;
  bool settable;
};

constexpr int kNumAttrs = 68;

// All attributes in table order.
const AttrDef* attrTable();

// The attribute named name (case-insensitive, "/" and "_" alike), or nullptr.
const AttrDef* findAttr(const char* name);

}  // namespace qvx
