// One solve's MIP callbacks: the cbdata handle a user callback receives, the data QVXcbget answers at each place
// of the search, and what the callback submits (cuts, branches, solutions, a stop).
//
// The "presolved" model is the model Cbc branches on: the user's columns and rows first, then the auxiliary ones
// the library appended. Its arrays are copied once when the search starts; the node and solution data point into
// Cbc's own memory or into buffers of the session, valid until the callback returns.
#pragma once

#include <CbcModel.hpp>
#include <CoinFinite.hpp>
#include <OsiCuts.hpp>
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/mip/callback_hook.hpp"
#include "core/problem.hpp"
#include "engine/mip/mip_model.hpp"
#include "engine/shared/quadratic.hpp"
#include "engine/shared/settings.hpp"

namespace qvx::engine {

struct BranchRequest {
  int column = -1;
  double down = 0.0, up = 0.0;  // the arms x <= down and x >= up
  int way = 0;
  int node = -1;
};

// Another engine searching the same model without the callbacks. Its answer may end the solve only while what the
// callbacks did leaves the model's optimum as it was.
class SearchRival {
 public:
  virtual ~SearchRival() = default;
  // The callbacks changed the model, steered the search or asked to stop: from now on only this search's answer
  // counts. False when the rival has won already, so that the request comes too late.
  virtual bool bind() = 0;
  // A callback has seen a node and changed nothing: the rival's answer may stand from now on.
  virtual void allow() = 0;
  virtual bool won() const = 0;
};

class CallbackSession {
 public:
  CallbackSession(const UserCallback& callback, const Problem& p, const LowerTriangle& q, const Settings& s);
  ~CallbackSession();
  CallbackSession(const CallbackSession&) = delete;
  CallbackSession& operator=(const CallbackSession&) = delete;

  // The session behind a cbdata handle, or null when it names no running callback.
  static CallbackSession* fromHandle(void* cbdata);

  // Takes the model about to search (its objects in place) and copies the presolved model from it; mip holds the
  // SOS and semi-continuous sets that submitted solutions must meet.
  void attach(CbcModel& model, const MipModel& mip);
  CbcModel* model() const { return model_; }
  bool lazyConstraints() const { return lazy_; }
  bool stopRequested() const { return stop_; }
  void setRival(SearchRival* rival) { rival_ = rival; }

  // The three places. Solutions the callback submitted at MIPSTART are set as the incumbent before the search.
  void atStart();
  // A candidate, or an incumbent that Cbc has already counted (x over the presolved columns). Each distinct
  // vector is shown once at MIPSOL; with violatedLazy, receives every lazy row sent so far that x violates.
  void atSolution(const double* x, OsiCuts* violatedLazy, bool counted = false);
  // The rival's answer ended the search: its solution (internal objective, bound), when better than the
  // incumbent, is shown at MIPSOL as the last step.
  void atRivalSolution(const double* x, double objective, double bound);
  // Every lazy row sent so far that x violates, into cuts; the callback is not called.
  void violatedLazyRows(const double* x, OsiCuts& cuts) const;
  // A node whose LP is solved in si: the callback's cuts go into cuts as globally valid rows.
  void atNode(const OsiSolverInterface& si, OsiCuts& cuts);

  // The best queued solution better than cutoff (internal sense), written to x; false when there is none.
  bool takeQueued(double cutoff, double& objective, double* x);
  bool hasQueued() const { return !queued_.empty(); }
  // A complete solution (over the presolved columns) for the heuristic to hand in.
  void queue(std::vector<double> x);
  // Sets x as the incumbent before the search (check: Cbc re-solves the continuous part and computes the
  // objective). Cbc does not count solutions set this way; the session does.
  void install(const double* x, double objective, bool check);
  // The branching requested at the node being processed for column j, or null.
  const BranchRequest* branchFor(int j) const;
  void branchTaken() { branch_.column = -1; }

  // The C API inside a callback.
  int get(int where, int what, void* out);
  int cut(bool presolved, int cnt, const int* ind, const double* val, char sense, double rhs);
  int branch(bool presolved, int var, double value, int way);
  int solution(bool presolved, const double* sol, double* obj);

 private:
  struct Queued {
    double objective;  // internal (minimisation) sense
    std::vector<double> x;
  };
  struct Cut {
    std::vector<int> ind;
    std::vector<double> val;
    double lb, ub;
  };

  void invoke(int where);
  bool searchOver() const { return rival_ && rival_->won(); }  // the rival's answer has ended it
  double toUser(double internal) const { return sense_ * internal + objConst_; }
  double userObjective(const double* x) const;
  const double* incumbent() const;
  bool improvesIncumbent(double internal) const;  // better than Cbc's incumbent, or there is none
  double internalObjective(const double* x) const { return sense_ * (userObjective(x) - objConst_); }
  void taken(const double* x) { found_ = std::min(found_, internalObjective(x)); }
  double bestFound() const;
  double bound();
  int getScalar(int where, int what, void* out);
  int getArray(int where, int what, void* out);
  int buildCut(bool presolved, int cnt, const int* ind, const double* val, char sense, double rhs, Cut& c) const;
  bool completeSolution(std::vector<double>& x, double& objective);
  bool meetsSets(const std::vector<double>& x) const;

  UserCallback callback_;
  const Problem& problem_;
  const LowerTriangle& q_;
  double intTol_, primalTol_;
  bool lazy_;
  int sense_;
  double objConst_;
  int userColumns_;
  CbcModel* model_ = nullptr;
  const MipModel* mip_ = nullptr;
  SearchRival* rival_ = nullptr;
  bool rivalEnded_ = false;
  double rivalBound_ = 0.0;  // internal, shown once the rival's answer ended the search
  // Internal objectives: the best solution the search has taken, and the best bound shown so far.
  double found_ = COIN_DBL_MAX, boundShown_ = -COIN_DBL_MAX;
  std::unique_ptr<OsiSolverInterface> root_;  // the presolved model with its integrality, for completing solutions

  // Presolved model.
  int cols_ = 0, rows_ = 0;
  std::vector<double> lb_, ub_, rowLb_, rowUb_, obj_, elements_;
  std::vector<int> isInt_, indices_, starts_;
  double preObjConst_ = 0.0;

  // The running step.
  int where_ = 0;
  bool stop_ = false;
  const OsiSolverInterface* node_ = nullptr;
  int nodeId_ = 0, depth_ = 0;
  const double* solutionShown_ = nullptr;  // MIPSOL: the new incumbent
  bool shownCounted_ = false;  // whether Cbc's solution count includes solutionShown_
  int installed_ = 0;
  std::vector<double> lastShown_, rcBuffer_;
  std::vector<Cut> nodeCuts_, lazyCuts_;
  int userCuts_ = 0;
  std::vector<Queued> queued_;
  BranchRequest branch_;
};

}  // namespace qvx::engine
