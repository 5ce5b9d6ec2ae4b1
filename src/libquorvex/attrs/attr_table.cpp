#include "attrs/attr_table.hpp"

#include "params/name_lookup.hpp"

namespace qvx {
namespace {

constexpr AttrType C = AttrType::Char, I = AttrType::Int, D = AttrType::Dbl, S = AttrType::Str, M = AttrType::Mat;
constexpr AttrKind Mdl = AttrKind::Model, Var = AttrKind::Var, Lin = AttrKind::Lin, QC = AttrKind::Quad,
                   Gen = AttrKind::Gen, Psdv = AttrKind::PsdVar, Psdc = AttrKind::PsdRow;
using A = AttrId;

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

const NameLookup& lookup() {
  static const NameLookup table = lookupOf(kAttrs);
  return table;
}

}  // namespace

const AttrDef* attrTable() { return kAttrs; }

const AttrDef* findAttr(const char* name) {
  int i = lookup().find(name);
  return i < 0 ? nullptr : &kAttrs[i];
}

}  // namespace qvx
