#include "engine/mip/miqp.hpp"

#include <CbcCutGenerator.hpp>
#include <CglCutGenerator.hpp>
#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>
#include <CoinFinite.hpp>
#include <OsiAuxInfo.hpp>
#include <OsiClpSolverInterface.hpp>
#include <OsiCuts.hpp>
#include <OsiRowCut.hpp>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>

#include "core/error.hpp"
#include "engine/lp/clp_solve.hpp"
#include "engine/lp/simplex_presolve.hpp"
#include "engine/mip/stop_answer.hpp"
#include "quorvex_codes.h"

namespace qvx::engine {

namespace {

// f(x) = c'x + 1/2 x'Qx of the internal (minimising) model over all its columns; t itself is not part of it.
struct Objective {
  std::vector<double> c;
  LowerTriangle q;

  double value(const double* x) const {
    double v = halfQuadratic(q, x);
    for (std::size_t j = 0; j < c.size(); ++j) v += c[j] * x[j];
    return v;
  }
  // The sum of the magnitudes of f's terms at x: the size its rounding, and any tolerance on it, goes with. It scales
  // with the objective, so a tolerance relative to it means the same at every scale of the data.
  double size(const double* x) const {
    std::vector<double> grad(c.size(), 0.0), termSize(c.size(), 0.0);
    addGradient(q, x, grad.data(), termSize.data());
    double sum = 0.0;
    for (std::size_t j = 0; j < c.size(); ++j) sum += std::fabs(c[j] * x[j]) + 0.5 * std::fabs(x[j]) * termSize[j];
    return sum;
  }
  std::vector<double> gradient(const double* x) const {
    std::vector<double> g = c;
    addGradient(q, x, g.data());
    return g;
  }
  // t - grad'x >= f(x0) - grad'x0, the tangent plane at x0.
  OsiRowCut tangent(const double* x0, int tcol) const {
    const std::vector<double> g = gradient(x0);
    std::vector<int> ind;
    std::vector<double> val;
    double rhs = value(x0);
    for (std::size_t j = 0; j < g.size(); ++j) {
      if (g[j] == 0.0) continue;
      ind.push_back(static_cast<int>(j));
      val.push_back(-g[j]);
      rhs -= g[j] * x0[j];
    }
    ind.push_back(tcol);
    val.push_back(1.0);
    OsiRowCut cut;
    cut.setRow(static_cast<int>(ind.size()), ind.data(), val.data());
    cut.setLb(rhs);
    cut.setUb(COIN_DBL_MAX);
    cut.setGloballyValid(true);
    return cut;
  }
};

struct OaShared {
  Objective f;
  int tcol = -1;
  ClpSimplex qp;  // the continuous model with the true objective, t fixed at zero
  CoinPackedMatrix byRow;  // qp's rows, read by row, without t
  Settings settings;
  std::vector<std::vector<int>> sosMembers;
  std::vector<LotsizeObject> lotsizes;
  // The least t at which an assignment was closed without its best point shown optimal; +infinity while none was.
  mutable std::atomic<double> unprovenBound{COIN_DBL_MAX};

  void closedUnproven(double t) const {
    double now = unprovenBound.load();
    while (t < now && !unprovenBound.compare_exchange_weak(now, t)) {
    }
  }
};

// A lower bound on f over the rows and bounds of the continuous model that does not trust x0 to be optimal: the
// tangent at x0 lies below the convex f, and its least value over the same rows and bounds is an LP, solved with the
// gradient scaled to a largest entry near 1 (by a power of two) so that the simplex's absolute tolerances mean the
// same at every scale of f. Empty where that LP ends without an optimum.
std::optional<double> tangentBound(const OaShared& shared, const double* x0) {
  std::vector<double> g = shared.f.gradient(x0);
  double largest = 0.0, slope = 0.0;
  for (std::size_t j = 0; j < g.size(); ++j) {
    largest = std::max(largest, std::fabs(g[j]));
    slope += g[j] * x0[j];
  }
  const double scale = largest > 0.0 && std::isfinite(largest) ? std::ldexp(1.0, -std::ilogb(largest)) : 1.0;
  for (double& v : g) v *= scale;
  const ClpSimplex& qp = shared.qp;
  ClpSimplex lp;
  lp.setLogLevel(0);
  lp.loadProblem(*qp.matrix(), qp.columnLower(), qp.columnUpper(), g.data(), qp.rowLower(), qp.rowUpper());
  lp.setPrimalTolerance(qp.primalTolerance());
  lp.setDualTolerance(qp.dualTolerance());
  if (qp.eventHandler()) lp.passInEventHandler(qp.eventHandler());
  dualVerified(lp);
  if (lp.status() != 0) return std::nullopt;
  return shared.f.value(x0) + lp.objectiveValue() / scale - slope;
}

// Whether x meets the bounds and rows of the continuous model and is integral where it must be. Special ordered sets
// and semi-continuous columns are not judged here: with any, the answer is no.
bool meetsModel(const OaShared& shared, const OsiSolverInterface& si, const std::vector<double>& x) {
  if (!shared.sosMembers.empty() || !shared.lotsizes.empty()) return false;
  const ClpSimplex& qp = shared.qp;
  return meetsMipModel(MipRows{shared.byRow, qp.columnLower(), qp.columnUpper(), qp.rowLower(), qp.rowUpper(), si},
                       x.data(), shared.settings);
}

// A point with the integers of a candidate fixed, t set to f there.
struct Completion {
  std::vector<double> x;
  bool optimal;  // shown the best over its assignment; else a feasible point only
};

// The best point with the integers (and the members of special ordered sets that are zero) of solution fixed: the
// true QP solved over the rest. Empty when that QP has no optimum.
std::optional<Completion> completion(const OaShared& shared, const OsiSolverInterface& si, const double* solution) {
  ClpSimplex qp(shared.qp);
  qp.setLogLevel(0);
  const int n = qp.numberColumns();
  bool quadraticLeft = false;
  std::vector<char> fixed(n, 0);
  for (int j = 0; j < n; ++j) {
    if (j == shared.tcol || !si.isInteger(j)) continue;
    const double v = std::round(solution[j]);
    qp.setColumnLower(j, v);
    qp.setColumnUpper(j, v);
    fixed[j] = 1;
  }
  for (const auto& members : shared.sosMembers)
    for (int j : members)
      if (!fixed[j] && std::fabs(solution[j]) <= 1e-9) {
        qp.setColumnLower(j, 0.0);
        qp.setColumnUpper(j, 0.0);
        fixed[j] = 1;
      }
  // A semi-continuous column stays inside the range its candidate value lies in.
  for (const LotsizeObject& lot : shared.lotsizes) {
    const int j = lot.column;
    if (fixed[j]) continue;
    for (std::size_t r = 0; r + 1 < lot.ranges.size(); r += 2) {
      if (solution[j] >= lot.ranges[r] - 1e-7 && solution[j] <= lot.ranges[r + 1] + 1e-7) {
        qp.setColumnLower(j, lot.ranges[r]);
        qp.setColumnUpper(j, lot.ranges[r + 1]);
        break;
      }
    }
  }
  const LowerTriangle& q = shared.f.q;
  for (int j = 0; j < q.dim && !quadraticLeft; ++j)
    for (CoinBigIndex k = q.start[j]; k < q.start[j + 1]; ++k)
      if (!fixed[j] || !fixed[q.row[k]]) quadraticLeft = true;
  bool optimal = true;
  if (quadraticLeft) {
    std::vector<double> ray;
    optimal = barrierChecked(qp, true, 1e-7, ray, nullptr).shownOptimal;
  } else {
    dualVerified(qp);
  }
  if (qp.status() != 0) return std::nullopt;
  Completion out{std::vector<double>(qp.primalColumnSolution(), qp.primalColumnSolution() + n), optimal};
  for (int j = 0; j < n; ++j)
    if (fixed[j]) out.x[j] = qp.columnLower()[j];
  out.x[shared.tcol] = shared.f.value(out.x.data());
  return out;
}

// Tangents at the LP's points of an assignment whose completion is not shown optimal, before it is closed unproven.
constexpr int kUnprovenTangents = 20;

// Passes of a node's cut loop in which a fractional point is cut off.
constexpr int kFractionalPasses = 5;

class TangentCuts : public CglCutGenerator {
 public:
  explicit TangentCuts(std::shared_ptr<const OaShared> shared) : shared_(std::move(shared)) {}

  void generateCuts(const OsiSolverInterface& si, OsiCuts& cs, const CglTreeInfo info) override {
    const double* x = si.getColSolution();
    const double fx = shared_->f.value(x);
    const double t = x[shared_->tcol];
    if (!integral(si)) {
      // Only deep cuts at fractional points, and in the first passes of a node's cut loop only: shallow ones would
      // keep the root cut loop running for ever, and later passes lift the node's bound little for the rows they add
      // to every LP after (best-subset regression branched in half the time without them).
      if (info.pass < kFractionalPasses && fx - t > 1e-2 * (1.0 + std::fabs(fx)))
        cs.insert(shared_->f.tangent(x, shared_->tcol));
      return;
    }
    // An integral point ends its node with t as the node's bound, so t must reach the best f over the node's
    // assignment, to the digits an optimum has relative to f's own size (not to 1, which a small objective lies
    // far below). Tangents at the LP's own points would approach that best value only slowly; the tangent at the
    // assignment's optimum (found as a QP over the continuous part) lifts t to it at once, the LP's optimality
    // giving grad'(x - best) >= 0 over the assignment. Met again, the assignment is closed: its tangent leaves t
    // short of the optimum by the QP's own inexactness only, and another would not lift it further. A completion
    // not shown optimal closes nothing: the LP's own points are cut off until t meets f at one of them, which
    // converges slowly; after kUnprovenTangents of them the assignment is closed all the same, and the search
    // can no longer end optimal.
    if (fx - t <= 1e-9 * shared_->f.size(x)) return;
    std::vector<double> key;
    for (int j = 0; j < si.getNumCols(); ++j)
      if (si.isInteger(j)) key.push_back(std::round(x[j]));
    auto [at, fresh] = optima_.try_emplace(std::move(key));
    Assignment& seen = at->second;
    if (fresh) seen.best = completion(*shared_, si, x);
    const std::optional<Completion>& best = seen.best;
    if (best && !best->optimal && seen.tangents >= kUnprovenTangents) {
      shared_->closedUnproven(t);
      return;
    }
    if (!best || !best->optimal) {
      cs.insert(shared_->f.tangent(x, shared_->tcol));
      ++seen.tangents;
    }
    if (best && fresh && best->x[shared_->tcol] - t > 1e-9 * shared_->f.size(best->x.data()))
      cs.insert(shared_->f.tangent(best->x.data(), shared_->tcol));
  }
  CglCutGenerator* clone() const override { return new TangentCuts(*this); }
  bool mayGenerateRowCutsInTree() const override { return true; }

 private:
  static bool integral(const OsiSolverInterface& si) {
    const double* x = si.getColSolution();
    for (int j = 0; j < si.getNumCols(); ++j)
      if (si.isInteger(j) && std::fabs(x[j] - std::round(x[j])) > 1e-4) return false;
    return true;
  }
  struct Assignment {
    std::optional<Completion> best;  // none where its QP has none
    int tangents = 0;                // at the LP's own points
  };
  std::shared_ptr<const OaShared> shared_;
  // Each assignment of the integers met at an integral point.
  std::map<std::vector<double>, Assignment> optima_;
};

// Cbc's own check re-solves the LP without cuts and would drop t to its bound; the candidate is replaced by the
// best point over its assignment instead. Where that point is not shown optimal, the candidate itself is kept if it
// is better and meets the rows: at an integral node it is the point whose tangent closed the node.
class OaModel : public CbcModel {
 public:
  OaModel(const OsiSolverInterface& si, std::shared_ptr<const OaShared> shared)
      : CbcModel(si), shared_(std::move(shared)) {
    passInSolverCharacteristics(&characteristics_);  // kept by pointer, not cloned
  }

  double checkSolution(double cutoff, double* solution, int fixVariables, double originalObjValue) override {
    const std::optional<Completion> best = completion(*shared_, *solver(), solution);
    if (!best) return COIN_DBL_MAX;
    if (!best->optimal) {
      std::vector<double> own(solution, solution + best->x.size());
      own[shared_->tcol] = shared_->f.value(own.data());
      if (own[shared_->tcol] < best->x[shared_->tcol] && meetsModel(*shared_, *solver(), own)) {
        std::copy(own.begin(), own.end(), solution);
        return own[shared_->tcol];
      }
    }
    std::copy(best->x.begin(), best->x.end(), solution);
    return best->x[shared_->tcol];
  }
  std::optional<double> unprovenBound() const {
    const double bound = shared_->unprovenBound.load();
    return bound < COIN_DBL_MAX ? std::optional<double>(bound) : std::nullopt;
  }

 private:
  std::shared_ptr<const OaShared> shared_;
  OsiBabSolver characteristics_{4};  // "cuts are needed before an integral LP is a solution"
};

}  // namespace

std::optional<double> unprovenBound(const CbcModel& model) {
  const auto* oa = dynamic_cast<const OaModel*>(&model);
  return oa ? oa->unprovenBound() : std::nullopt;
}

std::unique_ptr<CbcModel> outerApproximationModel(MipModel& m, const Problem& p, const LowerTriangle& q,
                                                  const Settings& s, Progress& progress, int& decidedStatus) {
  OsiClpSolverInterface& si = m.solver;
  auto shared = std::make_shared<OaShared>();
  const int n = si.getNumCols();
  shared->tcol = n;
  shared->f.c.assign(si.getObjCoefficients(), si.getObjCoefficients() + n);
  shared->f.c.push_back(0.0);
  shared->f.q = q;
  for (double& v : shared->f.q.val) v *= p.sense;
  shared->f.q.dim = n + 1;
  shared->f.q.start.resize(n + 2, shared->f.q.start.back());
  for (const SosObject& sos : m.sos) shared->sosMembers.push_back(sos.members);
  shared->lotsizes = m.lotsizes;

  shared->settings = s;
  shared->byRow = *si.getMatrixByRow();
  // The continuous relaxation: the first tangent point and a valid lower bound for t.
  si.addCol(0, nullptr, nullptr, 0.0, 0.0, 0.0);
  // Built afresh from the data: a copy of OsiClp's own ClpSimplex carries solver state that breaks later solves.
  shared->qp.setLogLevel(0);
  CoinPackedMatrix matrix(*si.getMatrixByCol());
  matrix.removeGaps();  // the starts below are read as contiguous
  shared->qp.loadProblem(n + 1, si.getNumRows(), matrix.getVectorStarts(), matrix.getIndices(), matrix.getElements(),
                         si.getColLower(), si.getColUpper(), shared->f.c.data(), si.getRowLower(), si.getRowUpper());
  shared->qp.loadQuadraticObjective(shared->f.q.dim, shared->f.q.start.data(), shared->f.q.row.data(),
                                    shared->f.q.val.data());
  // The QPs stop under the watch the caller put on the LP solver (time, a stop asked from outside).
  shared->qp.passInEventHandler(si.getModelPtr()->eventHandler());
  ClpSimplex relaxation(shared->qp);
  std::vector<double> ray;
  const bool relaxationShownOptimal = barrierChecked(relaxation, s.presolve, s.primalTol, ray, &progress).shownOptimal;
  if (progress.mustStop() && relaxation.status() != 0) {
    progress.endedBy(progress.stopReason());
    decidedStatus = QVX_UNKNOWN;
    return nullptr;
  }
  if (relaxation.status() == 4) throw Error(QVX_INTERIOR_NUMERIC, "the barrier failed on the continuous relaxation");
  if (relaxation.status() == 1 || relaxation.status() == 2) {
    decidedStatus = relaxation.status() == 1 ? QVX_INFEASIBLE : QVX_INF_OR_UBD;
    progress.print("The continuous relaxation is %s", relaxation.status() == 1 ? "infeasible" : "unbounded");
    return nullptr;
  }
  std::vector<double> x0(relaxation.primalColumnSolution(), relaxation.primalColumnSolution() + n + 1);
  const double zqp = shared->f.value(x0.data());
  progress.print("Continuous relaxation %.10e; branching with outer approximation", p.sense * zqp + p.objConst);

  // t is the whole objective; its bound from the relaxation allows for the barrier's inexactness. A relaxation not
  // shown optimal gives a bound through its tangent instead.
  double floor = zqp - 1e-6 * (1.0 + std::fabs(zqp));
  if (!relaxationShownOptimal) {
    const std::optional<double> bound = tangentBound(*shared, x0.data());
    if (bound) floor = std::min(floor, *bound);
    progress.print("The continuous relaxation's point is not shown optimal; the search's bound starts from %s",
                   bound ? "the tangent there" : "that point nonetheless");
  }
  std::vector<double> zero(n + 1, 0.0);
  si.setObjective(zero.data());
  si.setObjCoeff(n, 1.0);
  si.setColBounds(n, floor, COIN_DBL_MAX);
  const OsiRowCut first = shared->f.tangent(x0.data(), n);
  si.applyRowCuts(1, &first);

  auto model = std::make_unique<OaModel>(si, shared);
  TangentCuts cuts(shared);
  model->addCutGenerator(&cuts, 1, "OuterApproximation", true, true, false, -100);
  model->cutGenerator(model->numberCutGenerators() - 1)->setMustCallAgain(true);
  model->setNumberStrong(0);
  model->setNumberBeforeTrust(0);
  // Cbc prunes nodes within this much of the incumbent; its default (1e-5) is far above small objectives.
  model->setDblParam(CbcModel::CbcCutoffIncrement, 1e-9 * shared->f.size(x0.data()));
  // Keeps OsiClp's dominance-based bound tightening off: it is invalid once tangent rows arrive.
  model->setMoreSpecialOptions(model->moreSpecialOptions() | (1 << 30));
  return model;
}

}  // namespace qvx::engine
