#include "engine/cbc_hooks.hpp"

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
}

CbcEventHandler::CbcAction callbackEvent(CallbackSession& session, CbcModel& model, CbcEventHandler::CbcEvent e) {
  if (e == CbcEventHandler::solution || e == CbcEventHandler::heuristicSolution) {
    // Candidates reach lazy rows earlier (integral node LPs in the generator, queued solutions in the heuristic);
    // Cbc ignores a veto here, so a row the incumbent violates can only guide the rest of the search.
    OsiCuts violated;
    session.atSolution(model.bestSolution(), session.lazyConstraints() ? &violated : nullptr);
    for (int k = 0; k < violated.sizeRowCuts(); ++k) model.makeGlobalCut(violated.rowCut(k));
  }
  return session.stopRequested() ? CbcEventHandler::stop : CbcEventHandler::noAction;
}

}  // namespace qvx::engine
