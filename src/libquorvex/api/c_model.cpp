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
  // Without a basis of the user's, a re-solve of an unchanged model starts where the last one ended.
  const Results& r = m.results();
  if (w.colBasis.empty() && w.rowBasis.empty() && r.solved) {
    w.colBasis = r.sol.colBasis;
    w.rowBasis = r.sol.rowBasis;
  }
  if (w.colBasis.empty() != w.rowBasis.empty()) {
    w.colBasis.resize(m.numCols(), 3);
    w.rowBasis.resize(m.numRows(), 1);
  }
  return w;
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
    ColumnBlock cols;
    cols.n = numvars;
    cols.obj = obj;
    cols.lb = lb;
    cols.ub = ub;
    cols.vtype = vtype;
    cols.names = varnames;
    content.addColumns(cols);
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
    if (clearall) m.store.dropWarmStart();
  });
}

int QVXoptimize(QVXmodel* model) {
  int code = QVX_OKAY;
  int failure = guarded([&] {
    ModelLease lease(model, Access::Write);
    Model& m = lease->store;
    Problem p = m.toProblem();
    engine::WarmStart warm = warmStartOf(m);
    m.dropResults();
    lease.startSolve();
    Solution sol;
    code = engine::optimize(p, warm, lease->env.env.params(), lease->env.env, sol);
    m.setSolution(std::move(sol));
  });
  return failure != QVX_OKAY ? failure : code;
}

int QVXcomputeIIS(QVXmodel* model) {
  int code = QVX_OKAY;
  int failure = guarded([&] {
    ModelLease lease(model, Access::Write);
    Model& m = lease->store;
    Problem p = m.toProblem();
    lease.startSolve();
    std::vector<int> cols, rows;
    code = engine::computeIIS(p, lease->env.env.params(), lease->env.env, cols, rows);
    if (code == QVX_OKAY) m.setIIS(std::move(cols), std::move(rows));
  });
  return failure != QVX_OKAY ? failure : code;
}

}  // extern "C"
