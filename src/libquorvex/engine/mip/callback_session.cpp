#include "engine/mip/callback_session.hpp"

#include <CbcCutGenerator.hpp>
#include <CbcNode.hpp>
#include <CbcTree.hpp>
#include <CoinFinite.hpp>
#include <OsiRowCut.hpp>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "core/sparse_merge.hpp"
#include "engine/mip/cbc_setup.hpp"
#include "engine/lp/clp_answer.hpp"
#include "engine/shared/progress.hpp"
#include "quorvex_codes.h"

namespace qvx::engine {

namespace {

// The sessions alive now: a cbdata handle is checked here, so a stale or foreign pointer is an error code.
struct LiveSessions {
  std::mutex mutex;
  std::unordered_set<const CallbackSession*> set;
};

LiveSessions& live() {
  static LiveSessions l;
  return l;
}

// Coin's infinities as the C API shows them.
double shown(double v) { return v >= QVX_INFINITY ? QVX_INFINITY : v <= -QVX_INFINITY ? -QVX_INFINITY : v; }

std::vector<double> shownArray(const double* v, int n) {
  std::vector<double> out(v, v + n);
  for (double& x : out) x = shown(x);
  return out;
}

// A cut that x violates beyond the tolerance.
template <class Cut>
bool violates(const Cut& c, const double* x, double tol) {
  double a = 0.0;
  for (std::size_t k = 0; k < c.ind.size(); ++k) a += c.val[k] * x[c.ind[k]];
  return a < c.lb - tol || a > c.ub + tol;
}

template <class Cut>
void insertGlobal(const Cut& c, OsiCuts& cuts) {
  OsiRowCut row;
  row.setRow(static_cast<int>(c.ind.size()), c.ind.data(), c.val.data());
  row.setLb(c.lb);
  row.setUb(c.ub);
  row.setGloballyValid(true);
  cuts.insert(row);
}

// Internal objectives: a is better than b beyond the rounding of either.
bool improves(double a, double b) { return a < b - 1e-9 * std::max(1.0, std::fabs(a)); }

template <class T>
void writeArray(void* out, const T* data) {
  *static_cast<const void**>(out) = data;
}

}  // namespace

CallbackSession::CallbackSession(const UserCallback& callback, const Problem& p, const LowerTriangle& q,
                                 const Settings& s)
    : callback_(callback),
      problem_(p),
      q_(q),
      intTol_(s.intTol),
      primalTol_(s.primalTol),
      lazy_(s.lazyConstraints),
      sense_(p.sense),
      objConst_(p.objConst),
      userColumns_(p.numCols()) {
  std::lock_guard<std::mutex> hold(live().mutex);
  live().set.insert(this);
}

CallbackSession::~CallbackSession() {
  std::lock_guard<std::mutex> hold(live().mutex);
  live().set.erase(this);
}

CallbackSession* CallbackSession::fromHandle(void* cbdata) {
  auto* s = static_cast<CallbackSession*>(cbdata);
  std::lock_guard<std::mutex> hold(live().mutex);
  return s && live().set.count(s) && s->where_ != 0 ? s : nullptr;
}

void CallbackSession::attach(CbcModel& model, const MipModel& mip) {
  model_ = &model;
  mip_ = &mip;
  const OsiSolverInterface& si = *model.solver();
  root_.reset(si.clone());
  cols_ = si.getNumCols();
  rows_ = si.getNumRows();
  lb_ = shownArray(si.getColLower(), cols_);
  ub_ = shownArray(si.getColUpper(), cols_);
  rowLb_ = shownArray(si.getRowLower(), rows_);
  rowUb_ = shownArray(si.getRowUpper(), rows_);
  obj_.assign(si.getObjCoefficients(), si.getObjCoefficients() + cols_);
  for (double& c : obj_) c *= sense_;
  // Int arrays are never handed out as NULL, even for an empty model.
  isInt_.reserve(cols_ + 1);
  for (int j = 0; j < cols_; ++j) isInt_.push_back(si.isInteger(j) ? 1 : 0);
  const CoinPackedMatrix& a = *si.getMatrixByCol();
  starts_.reserve(cols_ + 1);
  starts_.push_back(0);
  indices_.reserve(a.getNumElements() + 1);
  for (int j = 0; j < cols_; ++j) {
    const CoinBigIndex first = a.getVectorFirst(j), n = a.getVectorSize(j);
    indices_.insert(indices_.end(), a.getIndices() + first, a.getIndices() + first + n);
    elements_.insert(elements_.end(), a.getElements() + first, a.getElements() + first + n);
    starts_.push_back(static_cast<int>(indices_.size()));
  }
  preObjConst_ = objConst_;
}

void CallbackSession::invoke(int where) {
  where_ = where;
  const int code = callback_.fn(callback_.model, this, where, callback_.usrdata);
  where_ = 0;
  node_ = nullptr;
  solutionShown_ = nullptr;
  if (code != 0) {
    stop_ = true;
    if (rival_) rival_->bind();
  }
}

void CallbackSession::atStart() { invoke(QVX_CB_MIPSTART); }

void CallbackSession::violatedLazyRows(const double* x, OsiCuts& cuts) const {
  for (const Cut& c : lazyCuts_)
    if (violates(c, x, primalTol_)) insertGlobal(c, cuts);
}

void CallbackSession::atSolution(const double* x, OsiCuts* violatedLazy, bool counted) {
  if (!x) return;
  // Rows sent for earlier candidates count as much as those sent now, and a stop does not lift them. A candidate
  // that one of them cuts off is no solution of the model, so the callback is not shown it.
  std::size_t checked = 0;
  const auto collectViolated = [&] {
    for (; checked < lazyCuts_.size(); ++checked)
      if (violates(lazyCuts_[checked], x, primalTol_)) insertGlobal(lazyCuts_[checked], *violatedLazy);
  };
  if (violatedLazy) {
    collectViolated();
    if (violatedLazy->sizeRowCuts()) return;
  }
  const bool shown = lastShown_.size() == static_cast<std::size_t>(cols_) && std::equal(x, x + cols_, lastShown_.begin());
  const bool showNow = !stop_ && !shown && !searchOver();
  if (showNow) {
    lastShown_.assign(x, x + cols_);
    solutionShown_ = lastShown_.data();
    shownCounted_ = counted;
    invoke(QVX_CB_MIPSOL);
  }
  if (violatedLazy) collectViolated();
  // Only a solution the callback was shown counts among those found: one Cbc meets after the rival's answer has
  // ended the search is never shown, and the rival's answer must then still be.
  if ((showNow || shown) && (!violatedLazy || !violatedLazy->sizeRowCuts())) taken(x);
}

void CallbackSession::atNode(const OsiSolverInterface& si, OsiCuts& cuts) {
  if (stop_ || searchOver()) return;
  node_ = &si;
  nodeId_ = model_->getNodeCount();
  const CbcNode* parent = model_->currentNode();
  depth_ = parent ? parent->depth() + 1 : 0;
  if (branch_.node != nodeId_) branch_.column = -1;
  nodeCuts_.clear();
  invoke(QVX_CB_MIPNODE);
  for (const Cut& c : nodeCuts_) insertGlobal(c, cuts);
  userCuts_ += static_cast<int>(nodeCuts_.size());
  if (rival_ && nodeCuts_.empty() && !stop_) rival_->allow();  // the node changed nothing
}

void CallbackSession::atRivalSolution(const double* x, double objective, double bound) {
  rival_ = nullptr;
  rivalEnded_ = true;
  rivalBound_ = bound;
  if (improves(objective, found_)) atSolution(x, nullptr);
}

bool CallbackSession::takeQueued(double cutoff, double& objective, double* x) {
  while (!queued_.empty()) {
    auto best = std::min_element(queued_.begin(), queued_.end(),
                                 [](const Queued& a, const Queued& b) { return a.objective < b.objective; });
    if (best->objective >= cutoff) break;
    Queued q = std::move(*best);
    queued_.erase(best);
    // With lazy rows the candidate is shown at MIPSOL first, and dropped when a row the callback gives cuts it off.
    if (lazy_) {
      OsiCuts violated;
      atSolution(q.x.data(), &violated);
      if (violated.sizeRowCuts() || stop_) continue;
    }
    objective = q.objective;
    std::copy(q.x.begin(), q.x.end(), x);
    return true;
  }
  queued_.clear();  // none can improve any more
  return false;
}

void CallbackSession::install(const double* x, double objective, bool check) {
  model_->setBestSolution(x, cols_, objective, check);
  ++installed_;
  taken(x);
}

void CallbackSession::queue(std::vector<double> x) {
  const double* c = root_->getObjCoefficients();
  double objective = 0.0;
  for (int j = 0; j < cols_; ++j) objective += c[j] * x[j];
  queued_.push_back({objective, std::move(x)});
}

const BranchRequest* CallbackSession::branchFor(int j) const {
  return branch_.column == j ? &branch_ : nullptr;
}

double CallbackSession::userObjective(const double* x) const { return engine::userObjective(problem_, q_, x); }

bool CallbackSession::improvesIncumbent(double internal) const {
  return !model_->bestSolution() || improves(internal, model_->getObjValue());
}

const double* CallbackSession::incumbent() const {
  return where_ == QVX_CB_MIPSOL ? solutionShown_ : model_->bestSolution();
}

// A candidate shown at MIPSOL counts once no lazy row can turn it away any more; during Cbc's before-solution
// event its incumbent already holds the candidate, so there only what the session saw taken counts.
double CallbackSession::bestFound() const {
  double best = found_;
  if (where_ != QVX_CB_MIPSOL && model_->bestSolution())
    best = std::min(best, internalObjective(model_->bestSolution()));
  if (where_ == QVX_CB_MIPSOL && solutionShown_ && (!lazy_ || shownCounted_))
    best = std::min(best, internalObjective(solutionShown_));
  return best;
}

// Cbc's own figure is refreshed only now and then, so it may be looser than one shown at an earlier node; every
// figure here is a valid bound, and the best of them is shown.
double CallbackSession::bound() {
  if (where_ == QVX_CB_MIPSTART && !rivalEnded_) return -COIN_DBL_MAX;
  double b = rivalEnded_ ? rivalBound_ : model_->getBestPossibleObjValue();
  if (!rivalEnded_ && node_ && model_->tree()) {
    // The node's parent may still hold its other branch outside the tree while the node is solved.
    b = std::min(model_->tree()->getBestPossibleObjective(), node_->getObjValue());
    if (const CbcNode* parent = model_->currentNode()) b = std::min(b, parent->objectiveValue());
  }
  boundShown_ = std::max(boundShown_, std::min(b, bestFound()));
  return boundShown_;
}

int CallbackSession::get(int where, int what, void* out) {
  if (!out) return QVX_INVALID_ARGUMENT;
  if (where != where_) return QVX_CB_INVALID_WHERE;
  if ((what >= QVX_CB_PRE_LB && what <= QVX_CB_PRE_STARTS) || what == QVX_CB_MIP_SOLPRE ||
      what == QVX_CB_MIP_RELPRE || what == QVX_CB_MIP_RELRDCPRE || what == QVX_CB_MIP_LB ||
      what == QVX_CB_MIP_UB || what == QVX_CB_MIP_SOL || what == QVX_CB_MIP_REL)
    return getArray(where, what, out);
  return getScalar(where, what, out);
}

int CallbackSession::getScalar(int where, int what, void* out) {
  auto setInt = [out](int v) {
    *static_cast<int*>(out) = v;
    return QVX_OKAY;
  };
  auto setDbl = [out](double v) {
    *static_cast<double*>(out) = v;
    return QVX_OKAY;
  };
  const bool searching = where != QVX_CB_MIPSTART;
  switch (what) {
    case QVX_CB_PRE_NUMVARS: return setInt(cols_);
    case QVX_CB_PRE_NUMCONSTRS: return setInt(rows_);
    case QVX_CB_PRE_NUMNZS: return setInt(static_cast<int>(indices_.size()));
    case QVX_CB_PRE_OBJCONST: return setDbl(preObjConst_);
    case QVX_CB_MIP_OBJBST: {
      const double best = bestFound();
      return setDbl(best < COIN_DBL_MAX ? toUser(best) : sense_ * QVX_INFINITY);
    }
    case QVX_CB_MIP_OBJBND: {
      const double b = bound();
      return setDbl(std::fabs(b) >= QVX_INFINITY ? shown(sense_ * b) : toUser(b));
    }
    case QVX_CB_MIP_RELVAL:
      if (where != QVX_CB_MIPNODE) return QVX_CB_INVALID_WHERE;
      return setDbl(toUser(node_->getObjValue()));
    case QVX_CB_MIP_NODCNT: return setInt(searching ? model_->getNodeCount() : 0);
    case QVX_CB_MIP_SOLCNT: {
      // The candidate shown at MIPSOL counts before Cbc takes it, as in MIP_OBJBST: once no lazy row can turn it away.
      const bool pending = where == QVX_CB_MIPSOL && solutionShown_ && !shownCounted_ && !lazy_;
      return setInt(model_->getSolutionCount() + installed_ + (pending ? 1 : 0));
    }
    case QVX_CB_MIP_CUTCNT: {
      int n = userCuts_;
      for (int k = 0; searching && k < model_->numberCutGenerators(); ++k)
        n += model_->cutGenerator(k)->numberCutsInTotal();
      return setInt(n);
    }
    case QVX_CB_MIP_NODLFT: return setInt(searching && model_->tree() ? model_->tree()->size() : 0);
    case QVX_CB_MIP_NODEID: return setInt(where == QVX_CB_MIPNODE ? nodeId_ : 0);
    case QVX_CB_MIP_DEPTH: return setInt(where == QVX_CB_MIPNODE ? depth_ : 0);
    case QVX_CB_MIP_PHASE: {
      const double best = bestFound();
      if (best == COIN_DBL_MAX) return setInt(0);
      const double b = bound();
      const double gap = std::fabs(b) >= QVX_INFINITY ? 1.0 : relativeGap(toUser(best), toUser(b));
      return setInt(gap <= 0.1 ? 2 : 1);
    }
    default: return QVX_CB_INVALID_WHAT;
  }
}

int CallbackSession::getArray(int where, int what, void* out) {
  switch (what) {
    case QVX_CB_PRE_LB: writeArray(out, lb_.data()); return QVX_OKAY;
    case QVX_CB_PRE_UB: writeArray(out, ub_.data()); return QVX_OKAY;
    case QVX_CB_PRE_LHS: writeArray(out, rowLb_.data()); return QVX_OKAY;
    case QVX_CB_PRE_RHS: writeArray(out, rowUb_.data()); return QVX_OKAY;
    case QVX_CB_PRE_OBJ: writeArray(out, obj_.data()); return QVX_OKAY;
    case QVX_CB_PRE_ISINT: writeArray(out, isInt_.data()); return QVX_OKAY;
    case QVX_CB_PRE_ELEMENTS: writeArray(out, elements_.data()); return QVX_OKAY;
    case QVX_CB_PRE_INDICES: writeArray(out, indices_.data()); return QVX_OKAY;
    case QVX_CB_PRE_STARTS: writeArray(out, starts_.data()); return QVX_OKAY;
    case QVX_CB_MIP_SOL:
    case QVX_CB_MIP_SOLPRE: writeArray(out, incumbent()); return QVX_OKAY;  // NULL without an incumbent
    default: break;
  }
  if (where != QVX_CB_MIPNODE) return QVX_CB_INVALID_WHERE;
  switch (what) {
    case QVX_CB_MIP_REL:
    case QVX_CB_MIP_RELPRE: writeArray(out, node_->getColSolution()); return QVX_OKAY;
    case QVX_CB_MIP_LB: writeArray(out, node_->getColLower()); return QVX_OKAY;
    case QVX_CB_MIP_UB: writeArray(out, node_->getColUpper()); return QVX_OKAY;
    default: {  // QVX_CB_MIP_RELRDCPRE: Cbc's reduced costs belong to the minimisation it works on
      const double* rc = node_->getReducedCost();
      rcBuffer_.assign(rc, rc + cols_);
      for (double& d : rcBuffer_) d *= sense_;
      writeArray(out, rcBuffer_.data());
      return QVX_OKAY;
    }
  }
}

int CallbackSession::buildCut(bool presolved, int cnt, const int* ind, const double* val, char sense, double rhs,
                              Cut& c) const {
  if (cnt < 0 || (cnt > 0 && (!ind || !val))) return QVX_INVALID_ARGUMENT;
  if (sense != '<' && sense != '>' && sense != '=') return QVX_CB_INVALID_SUBMISSION;
  if (!std::isfinite(rhs)) return QVX_CB_INVALID_SUBMISSION;
  const int n = presolved ? cols_ : userColumns_;
  std::vector<std::pair<int, double>> terms;
  terms.reserve(cnt);
  for (int k = 0; k < cnt; ++k) {
    if (ind[k] < 0 || ind[k] >= n || !std::isfinite(val[k])) return QVX_CB_INVALID_SUBMISSION;
    terms.emplace_back(ind[k], val[k]);
  }
  sortAndMerge(terms, Repeats::sum, Zeros::keep);
  c.ind.reserve(terms.size());
  c.val.reserve(terms.size());
  for (const auto& [j, a] : terms) {
    c.ind.push_back(j);
    c.val.push_back(a);
  }
  c.lb = sense == '<' ? -COIN_DBL_MAX : rhs;
  c.ub = sense == '>' ? COIN_DBL_MAX : rhs;
  return QVX_OKAY;
}

int CallbackSession::cut(bool presolved, int cnt, const int* ind, const double* val, char sense, double rhs) {
  Cut c;
  const int code = buildCut(presolved, cnt, ind, val, sense, rhs, c);
  if (code != QVX_OKAY) return code;
  if (where_ == QVX_CB_MIPNODE) {
    if (rival_ && !rival_->bind()) return 2;  // the rival's answer has ended the search
    nodeCuts_.push_back(std::move(c));
    return 0;
  }
  if (where_ == QVX_CB_MIPSOL && lazy_) {
    lazyCuts_.push_back(std::move(c));
    return 0;
  }
  return 2;  // a cut has no place to go here
}

int CallbackSession::branch(bool presolved, int var, double value, int way) {
  if (var < 0 || var >= (presolved ? cols_ : userColumns_) || !std::isfinite(value)) return QVX_CB_INVALID_SUBMISSION;
  if (where_ != QVX_CB_MIPNODE) return 2;
  if (!isInt_[var]) return 1;
  const double down = std::floor(value), up = down + 1.0;
  if (down < node_->getColLower()[var] - intTol_ || up > node_->getColUpper()[var] + intTol_) return 1;
  if (rival_ && !rival_->bind()) return 2;  // the rival's answer has ended the search
  branch_ = {var, down, up, way, nodeId_};
  return 0;
}

int CallbackSession::solution(bool presolved, const double* sol, double* obj) {
  if (!sol || !obj) return QVX_INVALID_ARGUMENT;
  *obj = sense_ * QVX_INFINITY;
  const int n = presolved ? cols_ : userColumns_;
  std::vector<double> x(cols_, QVX_UNDEFINED);
  for (int j = 0; j < n; ++j) {
    double v = sol[j];
    if (v == QVX_UNDEFINED) continue;
    if (!std::isfinite(v) || v < lb_[j] - primalTol_ || v > ub_[j] + primalTol_) return 1;
    if (isInt_[j]) {
      if (std::fabs(v - std::round(v)) > intTol_) return 1;
      v = std::round(v);
    }
    x[j] = v;
  }
  double internal = 0.0;
  if (!completeSolution(x, internal)) return 1;
  for (const Cut& c : lazyCuts_)
    if (violates(c, x.data(), primalTol_)) return 1;
  *obj = userObjective(x.data());
  if (!improvesIncumbent(internal)) return 2;
  if (where_ == QVX_CB_MIPSTART && !lazy_) {
    // Checked above, SOS and semi-continuous sets included; Cbc's own check would re-solve the continuous part
    // with no regard for those sets. With lazy rows it waits in the queue, to be shown at MIPSOL first.
    install(x.data(), internal, false);
    return 0;
  }
  queued_.push_back({internal, std::move(x)});
  return 0;
}

// The given values are fixed and an LP, or when it leaves integers fractional a short search, finds the rest.
bool CallbackSession::completeSolution(std::vector<double>& x, double& objective) {
  std::unique_ptr<OsiSolverInterface> lp(root_->clone());
  bool integersOpen = false;
  for (int j = 0; j < cols_; ++j) {
    if (x[j] == QVX_UNDEFINED) {
      integersOpen = integersOpen || isInt_[j];
      continue;
    }
    lp->setColLower(j, x[j]);
    lp->setColUpper(j, x[j]);
  }
  lp->messageHandler()->setLogLevel(0);
  lp->initialSolve();
  if (!lp->isProvenOptimal()) return false;
  const double* s = lp->getColSolution();
  bool integral = true;
  for (int j = 0; integersOpen && integral && j < cols_; ++j)
    integral = !isInt_[j] || std::fabs(s[j] - std::round(s[j])) <= intTol_;
  if (integral) {
    x.assign(s, s + cols_);
    objective = lp->getObjValue();
    if (meetsSets(x)) return true;
  }
  SilentHandler quiet;
  CbcModel sub(*lp);
  silence(sub, quiet);
  addBranchingObjects(sub, *mip_);
  // A submission is answered at once: a short search, or the solution counts as incorrect.
  sub.setMaximumNodes(1000);
  sub.setUseElapsedTime(true);
  sub.setMaximumSeconds(10.0);
  sub.branchAndBound();
  if (!sub.bestSolution()) return false;
  x.assign(sub.bestSolution(), sub.bestSolution() + cols_);
  objective = sub.getObjValue();
  return meetsSets(x);
}

// The SOS and semi-continuous sets, which the LP knows nothing of.
bool CallbackSession::meetsSets(const std::vector<double>& x) const {
  for (const SosObject& set : mip_->sos) {
    int first = -1, count = 0;
    for (std::size_t k = 0; k < set.members.size(); ++k) {
      if (std::fabs(x[set.members[k]]) <= primalTol_) continue;
      if (first < 0) first = static_cast<int>(k);
      ++count;
      if (count > set.type || static_cast<int>(k) - first >= set.type) return false;
    }
  }
  for (const LotsizeObject& l : mip_->lotsizes) {
    const double v = x[l.column];
    bool inside = false;
    for (std::size_t k = 0; k + 1 < l.ranges.size(); k += 2)
      inside = inside || (v >= l.ranges[k] - primalTol_ && v <= l.ranges[k + 1] + primalTol_);
    if (!inside) return false;
  }
  return true;
}

}  // namespace qvx::engine
