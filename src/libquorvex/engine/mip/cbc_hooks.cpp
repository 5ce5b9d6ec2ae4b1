#include "engine/mip/cbc_hooks.hpp"

#include <CbcHeuristic.hpp>
#include <CbcObject.hpp>
#include <CbcBranchDynamic.hpp>
#include <CbcSimpleInteger.hpp>
#include <CbcSimpleIntegerDynamicPseudoCost.hpp>
#include <CglCutGenerator.hpp>
#include <OsiAuxInfo.hpp>
#include <OsiClpSolverInterface.hpp>
#include <cmath>
#include <memory>

namespace qvx::engine {

namespace {

bool integralAt(const OsiSolverInterface& si, double tol) {
  const double* x = si.getColSolution();
  for (int j = 0; j < si.getNumCols(); ++j)
    if (si.isInteger(j) && std::fabs(x[j] - std::round(x[j])) > tol) return false;
  return true;
}

class NodeCallback : public CglCutGenerator {
 public:
  NodeCallback(CallbackSession& session, double intTol) : session_(&session), intTol_(intTol) {}

  void generateCuts(const OsiSolverInterface& si, OsiCuts& cuts, const CglTreeInfo info) override {
    if (info.hasParent || session_->stopRequested()) return;  // a heuristic's sub-search, not ours
    session_->atNode(si, cuts);
    if (session_->lazyConstraints() && integralAt(si, intTol_)) session_->atSolution(si.getColSolution(), &cuts);
    // Rows sent earlier cut fractional node solutions too: the bound then rises with them, where otherwise the
    // search would have to enumerate every candidate they turn away.
    else if (session_->lazyConstraints()) session_->violatedLazyRows(si.getColSolution(), cuts);
    if (session_->stopRequested()) session_->model()->sayEventHappened();
  }

  CglCutGenerator* clone() const override { return new NodeCallback(*this); }
  bool mayGenerateRowCutsInTree() const override { return true; }

 private:
  CallbackSession* session_;
  double intTol_;
};

class QueuedSolutions : public CbcHeuristic {
 public:
  QueuedSolutions(CbcModel& model, CallbackSession& session) : CbcHeuristic(model), session_(&session) {
    setHeuristicName("callback");
  }

  CbcHeuristic* clone() const override { return new QueuedSolutions(*this); }
  void resetModel(CbcModel* model) override { model_ = model; }
  bool shouldHeurRun(int) override { return model_ == session_->model() && session_->hasQueued(); }

  int solution(double& objective, double* x) override {
    if (model_ != session_->model()) return 0;
    return session_->takeQueued(objective, objective, x) ? 1 : 0;
  }

 private:
  CallbackSession* session_;
};

// Cbc's own object for an integer column (dynamic pseudo costs, so reliability branching stays on), which at a
// node where the callback asked to branch on its column, and only on the main model, takes priority 0 over
// every other object and branches where the callback said.
class RequestedBranch : public CbcSimpleIntegerDynamicPseudoCost {
 public:
  RequestedBranch(CbcModel* model, int column, int priority, CallbackSession& session)
      : CbcSimpleIntegerDynamicPseudoCost(model, column), session_(&session), normalPriority_(priority) {
    setPriority(priority);
  }
  CbcObject* clone() const override { return new RequestedBranch(*this); }
  double infeasibility(const OsiBranchingInformation* info, int& way) const override {
    const BranchRequest* r = request(info);
    // Cbc reads an object's priority while it chooses; the request decides it node by node.
    const_cast<RequestedBranch*>(this)->priority_ = r ? 0 : normalPriority_;
    if (!r) return CbcSimpleIntegerDynamicPseudoCost::infeasibility(info, way);
    way = r->way > 0 ? 1 : -1;
    return 0.5;
  }
  CbcBranchingObject* createCbcBranch(OsiSolverInterface* solver, const OsiBranchingInformation* info,
                                      int way) override {
    const BranchRequest* r = request(info);
    if (!r) return CbcSimpleIntegerDynamicPseudoCost::createCbcBranch(solver, info, way);
    auto* b = new CbcDynamicPseudoCostBranchingObject(model_, columnNumber(), way, r->down + 0.5, this);
    b->setOriginalObject(this);  // Cbc's branch() dereferences it
    session_->branchTaken();
    return b;
  }

 private:
  const BranchRequest* request(const OsiBranchingInformation* info) const {
    const int column = columnNumber();
    const BranchRequest* r = model_ == session_->model() ? session_->branchFor(column) : nullptr;
    if (!r || r->down < info->lower_[column] || r->up > info->upper_[column]) return nullptr;
    return r;
  }

  CallbackSession* session_;
  int normalPriority_;
};

// A node whose LP solution is integral but violates lazy rows must not end as a solution, at the root as
// little as in the tree: this object then calls it unsatisfied and branches on an integer column that is still
// free there, so both children are solved again with the rows, which are global cuts by then.
class LazyRows : public CbcObject {
 public:
  LazyRows(CbcModel* model, CallbackSession& session, double intTol)
      : CbcObject(model), session_(&session), intTol_(intTol) {
    setPriority(0);
  }

  CbcObject* clone() const override { return new LazyRows(*this); }
  double infeasibility(const OsiBranchingInformation* info, int& way) const override {
    way = -1;
    column_ = -1;
    if (model_ != session_->model()) return 0.0;
    const OsiSolverInterface& si = *info->solver_;
    const double* x = info->solution_;
    int free = -1;
    for (int j = 0; j < si.getNumCols(); ++j) {
      if (!si.isInteger(j)) continue;
      if (std::fabs(x[j] - std::round(x[j])) > intTol_) return 0.0;  // integer objects branch here anyway
      if (free < 0 && info->lower_[j] < info->upper_[j]) free = j;
    }
    if (free < 0) return 0.0;  // nothing to branch on: the final check turns the candidate away
    OsiCuts violated;
    session_->atSolution(x, &violated);
    if (!violated.sizeRowCuts()) return 0.0;
    for (int k = 0; k < violated.sizeRowCuts(); ++k) model_->makeGlobalCut(violated.rowCut(k));
    // A column of a violated row must change for the row to hold, so the branch goes there when it can.
    const CoinPackedVector& row = violated.rowCut(0).row();
    for (int k = 0; k < row.getNumElements(); ++k) {
      const int j = row.getIndices()[k];
      if (si.isInteger(j) && info->lower_[j] < info->upper_[j]) {
        free = j;
        break;
      }
    }
    column_ = free;
    split_ = std::round(x[free]) + 0.5;
    return 0.5;
  }

  void feasibleRegion() override {}

  CbcBranchingObject* createCbcBranch(OsiSolverInterface*, const OsiBranchingInformation*, int way) override {
    // The branch is the column's own integer object's: Cbc's dynamic branch decision compares branches as
    // pseudo-cost ones, and carrying one out reads the column from the original object (ours moves on by then).
    for (int k = 0; k < model_->numberObjects(); ++k) {
      auto* o = dynamic_cast<RequestedBranch*>(model_->modifiableObject(k));
      if (!o || o->columnNumber() != column_) continue;
      auto* b = new CbcDynamicPseudoCostBranchingObject(model_, column_, way, split_, o);
      b->setOriginalObject(o);
      return b;
    }
    return new CbcIntegerBranchingObject(model_, column_, way, split_);
  }

 private:
  CallbackSession* session_;
  double intTol_;
  mutable int column_ = -1;
  mutable double split_ = 0.0;
};

}  // namespace

void attachCallbacks(CbcModel& model, const MipModel& mip, CallbackSession& session) {
  session.attach(model, mip);
  const double intTol = model.getIntegerTolerance();
  NodeCallback node(session, intTol);
  model.addCutGenerator(&node, 1, "callback", true, false, false, -100);
  if (session.lazyConstraints()) {
    // Cbc then keeps generating cuts when a node's LP is integral, so lazy rows can cut the candidate off.
    OsiBabSolver withLazyRows(4);
    model.solver()->setAuxiliaryInfo(&withLazyRows);
  }
  QueuedSolutions heuristic(model, session);
  model.addHeuristic(&heuristic);

  // Cbc's integer objects are swapped for ones that also carry out requested branchings.
  model.findIntegers(false);
  OsiObject** objects = model.objects();
  for (int k = 0; k < model.numberObjects(); ++k) {
    auto* simple = dynamic_cast<CbcSimpleInteger*>(objects[k]);
    if (!simple || dynamic_cast<RequestedBranch*>(simple)) continue;
    objects[k] = new RequestedBranch(&model, simple->columnNumber(), simple->priority(), session);
    delete simple;
  }
  if (session.lazyConstraints() && model.numberObjects() > 0) {
    LazyRows lazy(&model, session, intTol);
    CbcObject* raw = &lazy;
    model.addObjects(1, &raw);  // clones
  }
}

namespace {

// Shows the candidate Cbc holds as its best solution during a before-solution event, and makes every lazy row
// it violates a global cut. True when there was one.
bool lazyRowsCutOff(CallbackSession& session, CbcModel& model) {
  OsiCuts violated;
  session.atSolution(model.bestSolution(), session.lazyConstraints() ? &violated : nullptr);
  for (int k = 0; k < violated.sizeRowCuts(); ++k) model.makeGlobalCut(violated.rowCut(k));
  return violated.sizeRowCuts() > 0;
}

}  // namespace

CbcEventHandler::CbcAction callbackEvent(CallbackSession& session, CbcModel& model, CbcEventHandler::CbcEvent e) {
  switch (e) {
    case CbcEventHandler::beforeSolution2: {
      // Every candidate, from whichever source (node, strong branching, heuristic, the final re-check), passes
      // here after Cbc checked it and before it becomes the incumbent; Cbc drops one worse than the cutoff next.
      const double cutoff = model.getCutoff();
      if (model.getMinimizationObjValue() > cutoff + 1e-8 * (1.0 + std::fabs(cutoff))) break;
      if (lazyRowsCutOff(session, model)) return CbcEventHandler::killSolution;
      break;
    }
    case CbcEventHandler::solution:
      session.atSolution(model.bestSolution(), nullptr, true);  // shown already unless it came another way
      break;
    case CbcEventHandler::heuristicSolution:
      // Also a candidate the feasibility pump has not handed in yet; it sets one as the incumbent itself when
      // told to stop, so a violated lazy row must not be answered with a stop.
      if (lazyRowsCutOff(session, model)) return CbcEventHandler::noAction;
      break;
    default: break;
  }
  return session.stopRequested() ? CbcEventHandler::stop : CbcEventHandler::noAction;
}

}  // namespace qvx::engine
