#include "engine/mip/cbc_setup.hpp"

#include <CbcBranchLotsize.hpp>
#include <CbcCutGenerator.hpp>
#include <CbcHeuristic.hpp>
#include <CbcHeuristicFPump.hpp>
#include <CbcHeuristicLocal.hpp>
#include <CbcHeuristicRINS.hpp>
#include <CbcSOS.hpp>
#include <CbcStrategy.hpp>
#include <CglClique.hpp>
#include <CglConfig.h>
#include <CglFlowCover.hpp>
#include <CglGomory.hpp>
#include <CglKnapsackCover.hpp>
#include <CglMixedIntegerRounding2.hpp>
#include <CglPreProcess.hpp>
#include <CglProbing.hpp>
#include <OsiClpSolverInterface.hpp>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "engine/patches/engine_own.hpp"

namespace qvx::engine {

void silence(CbcModel& model, SilentHandler& handler) {
  handler.setLogLevel(0);
  model.passInMessageHandler(&handler);
  model.setLogLevel(0);
  model.solver()->messageHandler()->setLogLevel(0);
  if (auto* clp = dynamic_cast<OsiClpSolverInterface*>(model.solver())) clp->getModelPtr()->setLogLevel(0);
}

void addBranchingObjects(CbcModel& model, const MipModel& m) {
  std::vector<std::unique_ptr<CbcObject>> objects;
  for (std::size_t k = 0; k < m.sos.size(); ++k) {
    const SosObject& s = m.sos[k];
    objects.emplace_back(new CbcSOS(&model, static_cast<int>(s.members.size()), s.members.data(), s.weights.data(),
                                    static_cast<int>(k), s.type));
  }
  for (const LotsizeObject& l : m.lotsizes)
    objects.emplace_back(new CbcLotsize(&model, l.column, static_cast<int>(l.ranges.size() / 2), l.ranges.data(), true));
  if (objects.empty()) return;
  // Strong branching beside SOS objects aborts the process in Clp's hot start on some small models (an SOS over
  // continuous columns whose row comes last, as the open range of a semi-continuous column is built).
  if (!m.sos.empty()) {
    model.setNumberStrong(0);
    model.setNumberBeforeTrust(0);
  }
  std::vector<CbcObject*> raw;
  for (auto& o : objects) raw.push_back(o.get());
  model.addObjects(static_cast<int>(raw.size()), raw.data());  // clones
}

void addGeneratorsAndHeuristics(CbcModel& model, const Settings& s, bool linearOnly) {
  if (s.levelCuts != 0 && !linearOnly) {
    // Root and, while they pay, the tree: the same split the stand-alone driver uses.
    CglProbing probing;
    probing.setUsingObjective(1);
    probing.setMaxPass(1);
    probing.setMaxPassRoot(5);
    probing.setMaxProbe(10);
    probing.setMaxProbeRoot(1000);
    probing.setMaxLook(50);
    probing.setMaxLookRoot(500);
    probing.setMaxElements(200);
    probing.setRowCuts(probeReplaced() ? 3 : 1);  // strengthening rows only where the library's probe guards it
    CglGomory gomory;
    gomory.setLimit(300);
    CglKnapsackCover knapsack;
    CglClique clique;
    clique.setStarCliqueReport(false);
    clique.setRowCliqueReport(false);
    CglMixedIntegerRounding2 mir;
    CglFlowCover flow;
    model.addCutGenerator(&probing, -1, "Probing");
    model.addCutGenerator(&gomory, -1, "Gomory");
    model.addCutGenerator(&knapsack, -1, "Knapsack");
    model.addCutGenerator(&clique, -1, "Clique");
    model.addCutGenerator(&mir, -1, "MixedIntegerRounding2");
    model.addCutGenerator(&flow, -1, "FlowCover");
  }
  if (s.levelHeurs != 0) {
    CbcRounding rounding(model);
    model.addHeuristic(&rounding);
    if (!linearOnly) {
      CbcHeuristicLocal local(model);
      CbcHeuristicFPump pump(model);
      CbcHeuristicRINS rins(model);
      model.addHeuristic(&local);
      model.addHeuristic(&pump);
      model.addHeuristic(&rins);
    }
  }
  const int ncols = model.solver()->getNumCols();
  model.setMaximumCutPassesAtRoot(ncols < 500 ? -100 : ncols < 5000 ? 100 : 20);
}

void addCallbackStrategy(CbcModel& model, const Settings& s, bool lazyRows) {
  if (s.levelCuts == 0 || s.levelHeurs == 0) {
    addGeneratorsAndHeuristics(model, s, false);
    return;
  }
  // Cuts in the tree too: measured better on bell5 and enigma. Reliability branching compares every candidate
  // branch as a pseudo-cost one, which the branch that keeps a node violating lazy rows open is not.
  CbcStrategyDefault strategy(0, 5, lazyRows ? 0 : 10);
  strategy.setupPreProcessing(0);
  model.setStrategy(strategy);  // clones
}

int withoutStrengthening(int rowCuts) {
  const int kinds = std::abs(rowCuts) & ~2;
  return rowCuts < 0 ? -kinds : kinds;
}

void probeWithoutStrengthening(CbcModel& model) {
  for (int k = 0; k < model.numberCutGenerators(); ++k)
    if (auto* probing = dynamic_cast<CglProbing*>(model.cutGenerator(k)->generator()))
      probing->setRowCuts(withoutStrengthening(probing->rowCuts()));
}

void applyLimits(CbcModel& model, const Settings& s, double elapsed, int sense, double objConst) {
  model.setUseElapsedTime(true);
  if (s.hasTimeLimit()) model.setMaximumSeconds(std::max(0.0, s.maxTime - elapsed));
  if (s.maxNodes >= 0) model.setMaximumNodes(static_cast<int>(std::min<long>(s.maxNodes, 2147483647L)));
  if (s.maxSols > 0) model.setMaximumSolutions(static_cast<int>(std::min<long>(s.maxSols, 2147483647L)));
  model.setAllowableGap(s.gapAbs);
  model.setAllowableFractionGap(cbcRatioGap(s, objConst));
  model.setIntegerTolerance(s.intTol);
  if (s.hasCutoff()) model.setCutoff(sense * (s.cutoff - objConst));
  model.setMaximumSavedSolutions(s.poolSize);
  if (s.numThreads > 1) model.setNumberThreads(s.numThreads);
}

double cbcRatioGap(const Settings& s, double objConst) { return objConst == 0.0 ? s.gapRel : 0.0; }

IntegerSums::IntegerSums(OsiClpSolverInterface& si) : numCols_(si.getNumCols()) {
  const CoinPackedMatrix& byRow = *si.getMatrixByRow();
  const int* entries = si.getMatrixByCol()->getVectorLengths();
  const double infinity = si.getInfinity();
  const auto freeInteger = [&](int j) {
    return si.isInteger(j) && si.getColLower()[j] <= -infinity && si.getColUpper()[j] >= infinity;
  };
  for (int r = 0; r < si.getNumRows(); ++r) {
    const CoinShallowPackedVector row = byRow.getVector(r);
    const int* cols = row.getIndices();
    const double* a = row.getElements();
    for (int at = 0; at < row.getNumElements(); ++at) {
      if (entries[cols[at]] != 1 || !freeInteger(cols[at])) continue;
      Sum sum{r, cols[at], {}};
      for (int k = 0; k < row.getNumElements(); ++k) {
        const double multiple = a[k] / a[at];
        // x_j = t - sum m_k x_k carries each x_k's distance from its whole number m_k times: larger multiples would
        // hand back an x_j that misses its own integrality.
        if (k != at && si.isInteger(cols[k]) && std::fabs(multiple) <= 1000.0 &&
            std::fabs(multiple - std::round(multiple)) <= 1e-12 * std::fabs(multiple))
          sum.multiples.push_back({cols[k], std::round(multiple)});
      }
      if (sum.multiples.empty()) continue;
      sums_.push_back(std::move(sum));
      break;
    }
  }
  if (sums_.empty()) return;
  CoinPackedMatrix byCol(*si.getMatrixByCol());
  std::vector<double> cost(si.getObjCoefficients(), si.getObjCoefficients() + numCols_);
  for (const Sum& sum : sums_)
    for (const auto& [k, multiple] : sum.multiples) {
      byCol.modifyCoefficient(sum.row, k, 0.0);
      cost[k] -= cost[sum.column] * multiple;
    }
  si.replaceMatrix(byCol);
  si.setObjective(cost.data());
}

std::vector<double> IntegerSums::toSums(const double* x) const {
  std::vector<double> t(x, x + numCols_);
  for (const Sum& sum : sums_)
    for (const auto& [k, multiple] : sum.multiples) t[sum.column] += multiple * x[k];
  return t;
}

std::vector<double> IntegerSums::fromSums(const double* t) const {
  std::vector<double> x(t, t + numCols_);
  for (const Sum& sum : sums_)
    for (const auto& [k, multiple] : sum.multiples) x[sum.column] -= multiple * t[k];
  return x;
}

namespace {

constexpr const char* kProbe =
    "_ZN10CglProbing5probeERK18OsiSolverInterfacePK17OsiRowCutDebuggerR7OsiCutsPdS8_P16CoinPackedMatrixSA_PKiSC_PKdSE_"
    "PKcS8_S8_PiP11CglTreeInfo";
constexpr const char* kModified = "_ZN13CglPreProcess8modifiedEP18OsiSolverInterfacebRiii";

// An integer bound as Cgl's preprocessing cleans it before its analysis of binary columns.
double cleanLower(double b) { return std::fabs(b - std::round(b)) < 1e-6 ? std::round(b) : std::ceil(b); }
double cleanUpper(double b) { return std::fabs(b - std::round(b)) < 1e-6 ? std::round(b) : std::floor(b); }

struct Doubleton {
  double binary, other, lower, upper;  // the row's coefficients and sides
};

// The bounds the rows give the other column with the binary at value, within its own.
std::pair<double, double> boundsAt(double value, const Doubleton (&rows)[2], double lower, double upper) {
  for (const Doubleton& r : rows) {
    const double l = (r.lower - value * r.binary) / r.other;
    const double u = (r.upper - value * r.binary) / r.other;
    lower = std::max(lower, r.other > 0.0 ? l : u);
    upper = std::min(upper, r.other > 0.0 ? u : l);
  }
  return {lower, upper};
}

// Whether Cgl's analysis, on the pair of rows over one binary column and one other column, would rule a value of
// the binary out by a crossing of the other column's bounds no wider than the tolerance: the rounding of rows that
// meet at a point, not an infeasibility.
bool rulesOutByRounding(const Doubleton (&rows)[2], double lower, double upper, bool integer, double tolerance) {
  const auto [lower0, upper0] = boundsAt(0.0, rows, lower, upper);
  const auto [lower1, upper1] = boundsAt(1.0, rows, lower, upper);
  // Cgl first narrows the other column to what either value allows.
  const double either[2] = {std::min(lower0, lower1), std::max(upper0, upper1)};
  if (either[0] > lower) lower = integer ? std::ceil(either[0] - 1e-5) : either[0];
  if (either[1] < upper) upper = integer ? std::floor(either[1] + 1e-5) : either[1];
  for (const auto& [l, u] : {std::pair{lower0, upper0}, std::pair{lower1, upper1}}) {
    const double crossing = std::max(l - upper, lower - u);
    if (crossing > 0.0 && crossing <= tolerance * (1.0 + std::max(std::fabs(l), std::fabs(u)))) return true;
  }
  return false;
}

// Whether some binary column (as Cgl's analysis takes one: integer, bounds 0 and 1 once cleaned, 2 to 20 entries)
// shares two non-free rows with one other column alone, on which rulesOutByRounding holds.
bool binaryPairsRuledOutByRounding(const OsiSolverInterface& si) {
  const CoinPackedMatrix& byCol = *si.getMatrixByCol();
  const CoinPackedMatrix& byRow = *si.getMatrixByRow();
  const double* colLower = si.getColLower();
  const double* colUpper = si.getColUpper();
  const double* rowLower = si.getRowLower();
  const double* rowUpper = si.getRowUpper();
  double tolerance = 0.0;
  si.getDblParam(OsiPrimalTolerance, tolerance);
  std::vector<std::pair<int, Doubleton>> found;  // other column, row
  for (int b = 0; b < si.getNumCols(); ++b) {
    const CoinShallowPackedVector col = byCol.getVector(b);
    if (!si.isInteger(b) || col.getNumElements() < 2 || col.getNumElements() > 20 || cleanLower(colLower[b]) != 0.0 ||
        cleanUpper(colUpper[b]) != 1.0)
      continue;
    found.clear();
    for (int k = 0; k < col.getNumElements(); ++k) {
      const int r = col.getIndices()[k];
      const CoinShallowPackedVector row = byRow.getVector(r);
      if (row.getNumElements() != 2 || (rowLower[r] <= -1e30 && rowUpper[r] >= 1e30)) continue;
      const int at = row.getIndices()[0] == b ? 1 : 0;
      found.push_back({row.getIndices()[at], {col.getElements()[k], row.getElements()[at], rowLower[r], rowUpper[r]}});
    }
    for (std::size_t i = 0; i < found.size(); ++i)
      for (std::size_t j = i + 1; j < found.size(); ++j) {
        const int other = found[i].first;
        if (found[j].first != other) continue;
        const Doubleton rows[2] = {found[i].second, found[j].second};
        if (rulesOutByRounding(rows, colLower[other], colUpper[other], si.isInteger(other), tolerance)) return true;
      }
  }
  return false;
}

}  // namespace

bool probeReplaced() {
  static const bool replaced = definitionReplaced(kProbe);
  return replaced;
}

}  // namespace qvx::engine

// CglProbing asked to strengthen rows (bit 2 of its kind of row cuts) also moves a column that is alone in a row the
// probe leaves slack to the bound its cost prefers. On a probe's down branch Cgl 0.60.3 does so after it has put the
// branch's bounds back: a column the branch had moved gets a second record, at its bound before the probe, and the
// bounds both branches allow come out too tight. A column held at -2 on one branch and at -3 on the other was fixed
// at -3, away from the optimum, and the search, in Cbc's preprocessing as in its tree, called a worse point optimal.
// The library defines probe in Cgl's place: Cgl's own probe runs without that strengthening where the model has a
// column it could move (one entry, a cost, room between its bounds), and as asked elsewhere.
static_assert(CGL_VERSION_MAJOR == 0 && CGL_VERSION_MINOR == 60 && CGL_VERSION_RELEASE == 3,
              "CglProbing::probe and CglPreProcess::modified below follow Cgl 0.60.3: review them against this "
              "release");

__attribute__((visibility("default"))) int CglProbing::probe(
    const OsiSolverInterface& si, const OsiRowCutDebugger* debugger, OsiCuts& cs, double* colLower, double* colUpper,
    CoinPackedMatrix* rowCopy, CoinPackedMatrix* columnCopy, const CoinBigIndex* rowStartPos, const int* realRow,
    const double* rowLower, const double* rowUpper, const char* intVar, double* minR, double* maxR, int* markR,
    CglTreeInfo* info) {
  using Own = int (*)(CglProbing*, const OsiSolverInterface&, const OsiRowCutDebugger*, OsiCuts&, double*, double*,
                      CoinPackedMatrix*, CoinPackedMatrix*, const CoinBigIndex*, const int*, const double*,
                      const double*, const char*, double*, double*, int*, CglTreeInfo*);
  static const Own own = qvx::engine::engineOwn<Own>(qvx::engine::kProbe);
  const int* entries = si.getMatrixByCol()->getVectorLengths();
  const double* cost = si.getObjCoefficients();
  bool movable = false;
  for (int j = 0; j < si.getNumCols() && !movable; ++j)
    movable = entries[j] == 1 && cost[j] != 0.0 && colUpper[j] > colLower[j];
  const int asked = rowCuts_;
  if (movable) rowCuts_ = qvx::engine::withoutStrengthening(asked);
  const int found = own(this, si, debugger, cs, colLower, colUpper, rowCopy, columnCopy, rowStartPos, realRow, rowLower,
                        rowUpper, intVar, minR, maxR, markR, info);
  rowCuts_ = asked;
  return found;
}

// The first pass of Cgl 0.60.3's preprocessing (CglPreProcess::modified with iBigPass 0) looks for a binary column
// that shares two rows with one other column alone, bounds that column on each of the binary's values and rules out a
// value whose bounds cross, with no tolerance. Rows whose exact data meet at one point cross by their rounding: a
// continuous column held to at least 2 with the binary at 0, and to at most 1.9999999999999991 (8.075 - 6.075), ruled
// 0 out; with 1 ruled out as well a feasible model was reported infeasible, and with 1 feasible the search reported a
// worse point optimal. The library defines modified in Cgl's place: where the analysis would rule a value out by no
// more than the primal tolerance, Cgl's own runs that first pass as a later one, which leaves the analysis out.
__attribute__((visibility("default"))) OsiSolverInterface* CglPreProcess::modified(OsiSolverInterface* model,
                                                                                   bool constraints, int& numberChanges,
                                                                                   int iBigPass, int numberPasses) {
  using Own = OsiSolverInterface* (*)(CglPreProcess*, OsiSolverInterface*, bool, int&, int, int);
  static const Own own = qvx::engine::engineOwn<Own>(qvx::engine::kModified);
  if (iBigPass == 0 && qvx::engine::binaryPairsRuledOutByRounding(*model)) iBigPass = 1;
  return own(this, model, constraints, numberChanges, iBigPass, numberPasses);
}
