// Models as a whole: life cycle, solving and the IIS.
#include "api/entry.hpp"
#include "api/new_model.hpp"
#include "engine/solve.hpp"

using namespace qvx;
using namespace qvx::api;

namespace {

engine::WarmStart warmStartOf(const Model& m) {
  engine::WarmStart w;
  w.start = m.warm().start;
  w.colBasis = m.warm().colBasis;
  w.rowBasis = m.warm().rowBasis;
  // Without a basis of the user's, a re-solve starts where the last solve ended, whatever changed since.
  const LastSolve& last = m.lastSolve();
  if (w.colBasis.empty() && w.rowBasis.empty() && !last.colBasis.empty()) {
    w.colBasis = last.colBasis;
    w.rowBasis = last.rowBasis;
    w.simplex = last.simplex;
    w.lastX = last.x;
    w.lastDual = last.dual;
    w.fit = last.primalFeasible && !last.dualFeasible   ? engine::BasisFit::PrimalFeasible
            : last.dualFeasible && !last.primalFeasible ? engine::BasisFit::DualFeasible
                                                        : engine::BasisFit::Unknown;
  }
  if (w.colBasis.empty() != w.rowBasis.empty()) {
    w.colBasis.resize(m.numCols(), 3);
    w.rowBasis.resize(m.numRows(), 1);
  }
  // Without a start of the user's, a MIP starts from the last incumbent's discrete choices; the engine settles the
  // continuous columns anew (added rows may have moved them) or drops the start where no point completes it.
  if (w.start.empty() && !last.incumbent.empty()) {
    w.start = last.incumbent;
    for (Index j = 0; j < m.numCols(); ++j)
      if (m.vtype()[j] == 'C') w.start[j] = QVX_UNDEFINED;
    w.startIsLastIncumbent = true;
  }
  return w;
}

// Runs body, which prepares and starts a solve under the lease and returns the engine's code; a failure
// before or around the solve returns its own code instead.
template <class F>
int solveCall(QVXmodel* model, F&& body) {
  int code = QVX_OKAY;
  int failure = guarded([&] {
    ModelLease lease(model, Access::Write);
    code = body(lease);
  });
  return failure != QVX_OKAY ? failure : code;
}

}  // namespace

extern "C" {

int QVXnewmodel(QVXenv* env, QVXmodel** modelP, const char* name, int numvars, const double* obj,
                const double* lb, const double* ub, const char* vtype, const char* const* varnames) {
  return guarded([&] {
    requireOut(modelP);
    *modelP = nullptr;
    EnvLease lease(env, Access::Read);
    checkName(name, QVX_MODEL_INPUT_ERROR);
    Model content(name);
    content.addColumns(ColumnBlock{numvars, 0, nullptr, nullptr, nullptr, obj, lb, ub, vtype, varnames});
    publishModel(startedEnv(lease), std::move(content), modelP);
  });
}

int QVXfreemodel(QVXmodel* model) {
  return guarded([&] {
    if (!removeModel(model)) throw Error(QVX_INVALID_ARGUMENT, "Not a live model, or one in use");
    delete model;
  });
}

QVXmodel* QVXcopymodel(QVXmodel* model) {
  QVXmodel* copy = nullptr;
  withModel(model, Access::Read, [&](QVXmodel& m) { publishModel(m.env.env, Model(m.store), &copy); });
  return copy;
}

QVXenv* QVXgetenv(QVXmodel* model) { return isLiveModel(model) ? &model->env : nullptr; }

int QVXreset(QVXmodel* model, int clearall) {
  return withModel(model, Access::Write, [&](QVXmodel& m) {
    m.store.dropResults();
    m.store.forgetLastSolve();
    if (clearall) m.store.dropWarmStart();
  });
}

int QVXoptimize(QVXmodel* model) {
  return solveCall(model, [&](ModelLease& lease) {
    Model& m = lease->store;
    Problem p = m.toProblem();
    engine::WarmStart warm = warmStartOf(m);
    m.dropResults();
    lease.startSolve();
    Solution sol;
    const engine::UserCallback callback{lease->callback, model, lease->callbackData};
    int code = engine::optimize(p, warm, lease->env.env.params(), lease->env.env, sol, callback, lease->stopFlag);
    m.setSolution(std::move(sol));
    return code;
  });
}

int QVXcleanupmilp(QVXmodel* model, int* status) {
  return solveCall(model, [&](ModelLease& lease) {
    requireOut(status);
    Model& m = lease->store;
    const Results& r = m.results();
    if (!r.solved || !r.sol.hasSolution || r.sol.x.size() != static_cast<std::size_t>(m.numCols()))
      throw Error(QVX_NO_SOLN, "No solution to clean up");
    Problem p = m.toFixedProblem(r.sol.x);
    lease.startSolve();
    Solution sol;
    int code = engine::optimize(p, engine::WarmStart(), lease->env.env.params(), lease->env.env, sol,
                                engine::UserCallback(), lease->stopFlag);
    *status = sol.status;
    if (code == QVX_OKAY && sol.hasSolution) m.setSolution(std::move(sol));
    return code;
  });
}

int QVXsetcallbackfunc(QVXmodel* model, QVXcallback cb, void* usrdata) {
  return withModel(model, Access::Write, [&](QVXmodel& m) {
    m.callback = cb;
    m.callbackData = cb ? usrdata : nullptr;
  });
}

int QVXsetterminate(QVXmodel* model, const volatile int* flag) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { m.stopFlag = flag; });
}

int QVXcomputeIIS(QVXmodel* model) {
  return solveCall(model, [&](ModelLease& lease) {
    Model& m = lease->store;
    Problem p = m.toProblem();
    lease.startSolve();
    std::vector<int> cols, rows;
    int code = engine::computeIIS(p, lease->env.env.params(), lease->env.env, cols, rows, lease->stopFlag);
    if (code == QVX_OKAY) m.setIIS(std::move(cols), std::move(rows));
    return code;
  });
}

}  // extern "C"
