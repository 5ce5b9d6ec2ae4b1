// MIP callbacks through the C API: the places called, the data read at each, and what a callback submits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quorvex.h"

namespace {

// The body a test gives; called as the C callback through the user data pointer.
using Body = std::function<int(QVXmodel*, void*, int)>;

// Adapts the C callback signature to a Body. usrdata must point at a Body that stays alive for the
// whole solve, and the Body's int result goes back to the solver unchanged, so a test stops the
// search by returning a nonzero code, as StopKeepsTheIncumbent does.
int trampoline(QVXmodel* model, void* cbdata, int where, void* usrdata) {
  return (*static_cast<Body*>(usrdata))(model, cbdata, where);
}

// max sum v_j x_j st sum w_j x_j <= cap, x binary: a correlated knapsack that needs a search tree.
struct Knapsack {
  // Index j is column j of the model built from this data; v[j] is always w[j] + 7, which keeps
  // value close to weight.
  std::vector<double> v, w;
  // Right-hand side of the single capacity row.
  double cap;

  // The seed is fixed at 12345, so every call with the same n yields the same items; the model and
  // the enumerator in best() therefore see identical data.
  static Knapsack make(int n) {
    Knapsack k;
    unsigned s = 12345;
    for (int j = 0; j < n; ++j) {
      // Linear congruential step on an unsigned value, so overflow wraps modulo 2^32 with defined
      // behaviour.
      s = s * 1103515245u + 12345u;
      // (s >> 16) % 40 lies in 0..39, so each weight is 10..49; for example a remainder of 3 gives
      // w = 13 and v = 20.
      const double w = 10 + (s >> 16) % 40;
      k.w.push_back(w);
      k.v.push_back(w + 7);
    }
    double total = 0;
    for (double x : k.w) total += x;
    // Half the total weight, rounded down, so only about half the items fit; a total of 301 gives
    // cap 150.
    k.cap = std::floor(total / 2);
    return k;
  }

  // Best value over all subsets meeting extra(x), by enumeration (n small); the subset goes to *arg when given.
  double best(const std::function<bool(const std::vector<int>&)>& extra, std::vector<int>* arg = nullptr) const {
    const int n = static_cast<int>(v.size());
    // Stays -1 only if no subset passes extra; the empty subset has weight 0 and value 0, so any
    // extra that accepts it gives at least 0.
    double best = -1;
    std::vector<int> x(n);
    // Bit j of code decides x[j], so all 2^n subsets are visited; with n = 3, code 5 gives x = {1,
    // 0, 1}. n must stay below the bit width of long; the tests use at most 22, about four million
    // subsets.
    for (long code = 0; code < (1L << n); ++code) {
      double weight = 0, value = 0;
      for (int j = 0; j < n; ++j) {
        x[j] = (code >> j) & 1;
        weight += x[j] * w[j];
        value += x[j] * v[j];
      }
      // The strict > keeps the first subset among ties in code order, and *arg is written only on
      // an improvement, so it holds the lowest-code optimum.
      if (weight <= cap && extra(x) && value > best) {
        best = value;
        if (arg) *arg = x;
      }
    }
    return best;
  }
};

// One env per test; every model made through the helpers is recorded in models and freed in
// TearDown.
class Callbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QVXloadenv(&env, ""), 0);
    ASSERT_EQ(QVXsetintparam(env, "OutputFlag", 0), 0);
  }
  void TearDown() override {
    // Models go before the env they were created from.
    for (QVXmodel* m : models) QVXfreemodel(m);
    QVXfreeenv(env);
  }

  // Builds max sum v_j x_j over binary columns with one row sum w_j x_j in [-infinity, cap], that
  // is the capacity row alone; ModelSense -1 makes it a maximisation.
  QVXmodel* knapsack(const Knapsack& k, bool plain = true) {
    QVXmodel* m = nullptr;
    EXPECT_EQ(QVXnewmodel(env, &m, "knapsack", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const int n = static_cast<int>(k.v.size());
    std::vector<double> ub(n, 1.0);
    std::vector<char> vtype(n, 'B');
    EXPECT_EQ(QVXaddvars(m, n, 0, nullptr, nullptr, nullptr, k.v.data(), nullptr, ub.data(), vtype.data(), nullptr),
              0);
    std::vector<int> ind(n);
    for (int j = 0; j < n; ++j) ind[j] = j;
    EXPECT_EQ(QVXaddrangeconstr(m, n, ind.data(), k.w.data(), -QVX_INFINITY, k.cap, "cap"), 0);
    EXPECT_EQ(QVXsetintattr(m, "ModelSense", -1), 0);
    if (plain) {
      // Without Cbc's own cuts and heuristics the search needs a tree, so every place is reached.
      QVXenv* own = QVXgetenv(m);
      // Set on the env returned for m, not on the fixture's env.
      EXPECT_EQ(QVXsetintparam(own, "MIP/LevelCuts", 0), 0);
      EXPECT_EQ(QVXsetintparam(own, "MIP/LevelHeurs", 0), 0);
    }
    // Recorded so TearDown frees it; callers must not free it themselves.
    models.push_back(m);
    return m;
  }

  QVXmodel* p0033() {
    QVXmodel* m = nullptr;
    // The MIPLIB p0033 instance: 33 columns, known optimum 3089, and no ModelSense set, so it is a
    // minimisation.
    EXPECT_EQ(QVXreadmodel(env, QVX_TESTDATA_DIR "/miplib3/p0033.mps.gz", &m), 0);
    EXPECT_EQ(QVXsetintparam(QVXgetenv(m), "OutputFlag", 0), 0);
    models.push_back(m);
    return m;
  }

  // body is passed by reference as user data, so it must outlive QVXoptimize; the return code is
  // passed through unfiltered, e.g. QVX_ABORT_INTERRUPTED after a callback stops the solve.
  int solve(QVXmodel* m, Body& body) {
    EXPECT_EQ(QVXsetcallbackfunc(m, trampoline, &body), 0);
    return QVXoptimize(m);
  }

  static double dbl(QVXmodel* m, const char* name) {
    double v = 0;
    // On failure the message names the attribute and 0 is returned, so the test goes on and
    // reports further mismatches.
    EXPECT_EQ(QVXgetdblattr(m, name, &v), 0) << name;
    return v;
  }
  static int integer(QVXmodel* m, const char* name) {
    int v = 0;
    EXPECT_EQ(QVXgetintattr(m, name, &v), 0) << name;
    return v;
  }
  static std::vector<double> x(QVXmodel* m) {
    const int n = integer(m, "NumVars");
    std::vector<double> out(n);
    std::vector<int> idx(n);
    for (int j = 0; j < n; ++j) idx[j] = j;
    // X is read for every column through the explicit index list 0..n-1.
    EXPECT_EQ(QVXgetdblattrlist(m, "X", n, idx.data(), out.data()), 0);
    return out;
  }

  QVXenv* env = nullptr;
  std::vector<QVXmodel*> models;
};

int cbInt(void* cbdata, int where, int what) {
  // The sentinel -12345 makes a value the solver never wrote stand out in a failed comparison.
  int v = -12345;
  EXPECT_EQ(QVXcbget(cbdata, where, what, &v), 0) << "what " << what << " at " << where;
  return v;
}

double cbDbl(void* cbdata, int where, int what) {
  double v = -12345;
  EXPECT_EQ(QVXcbget(cbdata, where, what, &v), 0) << "what " << what << " at " << where;
  return v;
}

template <class T>
const T* cbArray(void* cbdata, int where, int what) {
  // Stays nullptr when the call fails or when the solver hands out no array, as the test expects
  // for MIP_SOL at MIPSTART.
  const T* p = nullptr;
  EXPECT_EQ(QVXcbget(cbdata, where, what, &p), 0) << "what " << what << " at " << where;
  return p;
}

// Each place's data is checked inside the body; the counts and the set of places are checked after
// the solve.
TEST_F(Callbacks, P0033ReachesEveryPlaceWithItsData) {
  QVXmodel* m = p0033();
  const int n = integer(m, "NumVars"), rows = integer(m, "NumConstrs");
  std::set<int> seen;
  int starts = 0, solutions = 0, nodes = 0;
  double lastIncumbent = 1e30;
  Body body = [&](QVXmodel* model, void* cb, int where) -> int {
    seen.insert(where);
    EXPECT_EQ(cbInt(cb, where, QVX_CB_PRE_NUMVARS), n);  // identity presolve: no auxiliary columns here
    EXPECT_EQ(cbInt(cb, where, QVX_CB_PRE_NUMCONSTRS), rows);
    const int nnz = cbInt(cb, where, QVX_CB_PRE_NUMNZS);
    const int* starts_ = cbArray<int>(cb, where, QVX_CB_PRE_STARTS);
    // Column starts have n + 1 entries, so the last one equals the nonzero count.
    EXPECT_EQ(starts_[n], nnz);
    EXPECT_NE(cbArray<int>(cb, where, QVX_CB_PRE_INDICES), nullptr);
    EXPECT_EQ(cbArray<int>(cb, where, QVX_CB_PRE_ISINT)[0], 1);
    int dummy;
    // An unknown what-code must be refused as QVX_CB_INVALID_WHAT, not read.
    EXPECT_EQ(QVXcbget(cb, where, 315, &dummy), QVX_CB_INVALID_WHAT);
    // The where argument must match the place being called: asking as MIPSOL from a node, or as
    // MIPNODE elsewhere, is refused even for PRE data that every place can read.
    EXPECT_EQ(QVXcbget(cb, where == QVX_CB_MIPNODE ? QVX_CB_MIPSOL : QVX_CB_MIPNODE, QVX_CB_PRE_NUMVARS, &dummy),
              QVX_CB_INVALID_WHERE);
    // The model itself stays readable from inside its own solve, but not writable.
    EXPECT_EQ(integer(model, "NumVars"), n);
    EXPECT_NE(QVXsetintattr(model, "ModelSense", -1), 0);
    const double best = cbDbl(cb, where, QVX_CB_MIP_OBJBST), bound = cbDbl(cb, where, QVX_CB_MIP_OBJBND);
    // In this minimisation the bound lies at or below the best objective; the 1e-6 allows for
    // rounding.
    EXPECT_LE(bound, best + 1e-6);
    const double* inc = cbArray<double>(cb, where, QVX_CB_MIP_SOL);
    switch (where) {
      case QVX_CB_MIPSTART:
        ++starts;
        EXPECT_EQ(inc, nullptr);
        // No incumbent yet, so the best objective of a minimisation is +infinity.
        EXPECT_EQ(best, QVX_INFINITY);
        EXPECT_EQ(cbInt(cb, where, QVX_CB_MIP_PHASE), 0);
        // The node relaxation is readable only at MIPNODE.
        EXPECT_EQ(QVXcbget(cb, where, QVX_CB_MIP_REL, &inc), QVX_CB_INVALID_WHERE);
        break;
      case QVX_CB_MIPSOL: {
        ++solutions;
        if (!inc) {
          ADD_FAILURE() << "no incumbent at MIPSOL";
          return 0;
        }
        double value = 0;
        const double* c = cbArray<double>(cb, where, QVX_CB_PRE_OBJ);
        // Recomputes the incumbent's objective from the presolved costs; it matches OBJBST because
        // presolve leaves the columns as they are.
        for (int j = 0; j < n; ++j) value += c[j] * inc[j];
        EXPECT_NEAR(value, best, 1e-6);
        // Strictly decreasing for a minimisation, so an incumbent shown twice would fail here.
        EXPECT_LT(best, lastIncumbent);  // each incumbent is shown once, and improves
        lastIncumbent = best;
        double relval;
        // The relaxation value, too, belongs only to MIPNODE.
        EXPECT_EQ(QVXcbget(cb, where, QVX_CB_MIP_RELVAL, &relval), QVX_CB_INVALID_WHERE);
        break;
      }
      case QVX_CB_MIPNODE: {
        ++nodes;
        const double* rel = cbArray<double>(cb, where, QVX_CB_MIP_REL);
        const double* lb = cbArray<double>(cb, where, QVX_CB_MIP_LB);
        const double* ub = cbArray<double>(cb, where, QVX_CB_MIP_UB);
        // Each node LP value must lie inside that node's bounds, within 1e-6.
        for (int j = 0; j < n; ++j) {
          EXPECT_GE(rel[j], lb[j] - 1e-6);
          EXPECT_LE(rel[j], ub[j] + 1e-6);
        }
        EXPECT_LE(cbDbl(cb, where, QVX_CB_MIP_RELVAL), best + 1e-6);
        EXPECT_GE(cbInt(cb, where, QVX_CB_MIP_DEPTH), 0);
        EXPECT_NE(cbArray<double>(cb, where, QVX_CB_MIP_RELRDCPRE), nullptr);
        break;
      }
      default: ADD_FAILURE() << "where " << where;
    }
    return 0;
  };
  ASSERT_EQ(solve(m, body), 0);
  // Exactly these three places, with MIPSTART called once.
  EXPECT_EQ(seen, (std::set<int>{QVX_CB_MIPSTART, QVX_CB_MIPSOL, QVX_CB_MIPNODE}));
  EXPECT_EQ(starts, 1);
  EXPECT_GT(nodes, 0);
  EXPECT_EQ(integer(m, "Status"), QVX_OPTIMAL);
  EXPECT_NEAR(dbl(m, "ObjVal"), 3089, 1e-6);
  // The last incumbent shown is the optimum, so the final improvement was reported too.
  EXPECT_NEAR(lastIncumbent, 3089, 1e-6);
}

// For a maximisation the figures keep its sense: incumbents are positive values and the node bound
// stays at or above the latest incumbent.
TEST_F(Callbacks, ObjectiveValuesAreInTheModelsSense) {
  const Knapsack k = Knapsack::make(14);
  QVXmodel* m = knapsack(k);
  double lastIncumbent = -1;
  bool boundAboveIncumbent = true;
  Body body = [&](QVXmodel*, void* cb, int where) {
    if (where == QVX_CB_MIPSOL) lastIncumbent = cbDbl(cb, where, QVX_CB_MIP_OBJBST);
    // lastIncumbent starts at -1 and any knapsack incumbent is at least 0, so the bound is
    // compared only once an incumbent exists.
    if (where == QVX_CB_MIPNODE && lastIncumbent >= 0)
      boundAboveIncumbent = boundAboveIncumbent && cbDbl(cb, where, QVX_CB_MIP_OBJBND) >= lastIncumbent - 1e-6;
    return 0;
  };
  ASSERT_EQ(solve(m, body), 0);
  const double best = k.best([](const std::vector<int>&) { return true; });
  EXPECT_NEAR(dbl(m, "ObjVal"), best, 1e-6);
  EXPECT_NEAR(lastIncumbent, best, 1e-6);
  EXPECT_TRUE(boundAboveIncumbent);
}

// What the figures promise at every place: the best objective is that of a solution the search has taken (never
// above the optimum of a maximisation, never falling), the bound never below it and never rising, and the counts
// never falling.
struct Figures {
  // OBJBST and OBJBND at one call.
  double best, bound;
  // SOLCNT and NODCNT at one call.
  int solutions, nodes;
};

// Every entry is checked against the optimum, then against the call before it. For example, best
// values -infinity, 120, 150 with optimum 150 pass, while 150 followed by 140 fails at the later
// call.
void expectFiguresHold(const std::vector<Figures>& seen, double optimum) {
  ASSERT_FALSE(seen.empty());
  for (std::size_t k = 0; k < seen.size(); ++k) {
    const Figures& f = seen[k];
    // -infinity means no incumbent yet in a maximisation, so only real values are compared with
    // the optimum; the monotonic check below still holds with it.
    if (f.best != -QVX_INFINITY) EXPECT_LE(f.best, optimum + 1e-6) << "call " << k;
    EXPECT_GE(f.bound, optimum - 1e-6) << "call " << k;
    if (k == 0) continue;
    const Figures& e = seen[k - 1];
    EXPECT_GE(f.best, e.best) << "call " << k;
    EXPECT_LE(f.bound, e.bound) << "call " << k;
    EXPECT_GE(f.solutions, e.solutions) << "call " << k;
    EXPECT_GE(f.nodes, e.nodes) << "call " << k;
  }
}

Figures figuresAt(void* cb, int where) {
  // The four figures are readable at every place, so a single helper serves MIPSTART, MIPSOL and
  // MIPNODE alike.
  return {cbDbl(cb, where, QVX_CB_MIP_OBJBST), cbDbl(cb, where, QVX_CB_MIP_OBJBND),
          cbInt(cb, where, QVX_CB_MIP_SOLCNT), cbInt(cb, where, QVX_CB_MIP_NODCNT)};
}

// Cbc alone (one thread) and beside HiGHS.
class CallbackFigures : public Callbacks, public ::testing::WithParamInterface<int> {};

TEST_P(CallbackFigures, HoldThroughTheSearch) {
  // A fresh model for each size; each one joins models and is freed at TearDown.
  for (int n : {14, 18, 22}) {
    const Knapsack k = Knapsack::make(n);
    QVXmodel* m = knapsack(k);
    // The thread count comes from the test parameter: 1 or 2.
    ASSERT_EQ(QVXsetintparam(QVXgetenv(m), "NumThreads", GetParam()), 0);
    std::vector<Figures> seen;
    Body body = [&](QVXmodel*, void* cb, int where) {
      seen.push_back(figuresAt(cb, where));
      return 0;
    };
    ASSERT_EQ(solve(m, body), 0);
    const double optimum = k.best([](const std::vector<int>&) { return true; });
    ASSERT_NEAR(dbl(m, "ObjVal"), optimum, 1e-6);
    // Placed after the solve, so only the figure checks carry n.
    SCOPED_TRACE(n);
    expectFiguresHold(seen, optimum);
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, CallbackFigures, ::testing::Values(1, 2));

TEST_F(Callbacks, ACandidateLazyRowsTurnAwayNeverCounts) {
  // max 2x + y over binaries with the lazy row x + y <= 1: the candidate (1, 1) of value 3 is shown at MIPSOL and
  // turned away; the optimum is 2.
  QVXmodel* m = nullptr;
  ASSERT_EQ(QVXnewmodel(env, &m, "lazy", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  models.push_back(m);
  double obj[] = {2, 1}, ub[] = {1, 1};
  char vtype[] = {'B', 'B'};
  ASSERT_EQ(QVXaddvars(m, 2, 0, nullptr, nullptr, nullptr, obj, nullptr, ub, vtype, nullptr), 0);
  ASSERT_EQ(QVXsetintattr(m, "ModelSense", -1), 0);
  // Lazy rows must be enabled before the solve for QVXcbcut at MIPSOL to be accepted; without them
  // NodeCutChangesTheResult expects a refusal there.
  ASSERT_EQ(QVXsetintparam(QVXgetenv(m), "MIP/EnableLazyConstr", 1), 0);
  std::vector<Figures> seen;
  int rejected = 0, taken = 0;
  Body body = [&](QVXmodel*, void* cb, int where) {
    seen.push_back(figuresAt(cb, where));
    // The solution count never exceeds the candidates the body accepted, so a turned-away
    // candidate is never counted.
    EXPECT_LE(seen.back().solutions, taken) << "where " << where;
    if (where != QVX_CB_MIPSOL) return 0;
    const double* s = cbArray<double>(cb, where, QVX_CB_MIP_SOL);
    // A sum above 1.5 means both columns are 1, with room for integrality tolerance.
    if (s[0] + s[1] > 1.5) {
      int ind[] = {0, 1};
      double val[] = {1, 1};
      // Adding x + y <= 1 here turns the shown candidate away.
      EXPECT_EQ(QVXcbcut(cb, 2, ind, val, '<', 1.0), 0);
      ++rejected;
    } else {
      ++taken;
    }
    return 0;
  };
  ASSERT_EQ(solve(m, body), 0);
  EXPECT_NEAR(dbl(m, "ObjVal"), 2.0, 1e-9);
  EXPECT_GT(rejected, 0);
  // With optimum 2, no best figure may exceed 2, so the rejected value 3 never surfaces as an
  // incumbent.
  expectFiguresHold(seen, 2.0);
}

TEST_F(Callbacks, NodeCutChangesTheResult) {
  const Knapsack k = Knapsack::make(12);
  QVXmodel* m = knapsack(k);
  // x0 + x1 + x2 <= 1 is no valid cut of the knapsack; as a node cut it shapes the answer.
  int statuses = 0, refusedElsewhere = 0;
  Body body = [&](QVXmodel*, void* cb, int where) {
    int ind[] = {0, 1, 2};
    double val[] = {1, 1, 1};
    // The same cut is tried at every place: status 0 is counted only at nodes, and status 2 is
    // counted as a refusal elsewhere.
    const int status = QVXcbcut(cb, 3, ind, val, '<', 1.0);
    if (where == QVX_CB_MIPNODE) statuses += status == 0;
    else refusedElsewhere += status == 2;
    // An unknown sense character is refused as an invalid submission at every place.
    EXPECT_EQ(QVXcbcut(cb, 3, ind, val, 'x', 1.0), QVX_CB_INVALID_SUBMISSION);
    int bad[] = {0, 99};
    // Column 99 does not exist in this 12-column model.
    EXPECT_EQ(QVXcbcut(cb, 2, bad, val, '<', 1.0), QVX_CB_INVALID_SUBMISSION);
    return 0;
  };
  ASSERT_EQ(solve(m, body), 0);
  EXPECT_GT(statuses, 0);
  EXPECT_GT(refusedElsewhere, 0);  // MIPSTART at least; MIPSOL without lazy constraints
  const std::vector<double> sol = x(m);
  EXPECT_LE(sol[0] + sol[1] + sol[2], 1 + 1e-6);
  // The answer matches the enumeration under x0 + x1 + x2 <= 1, so the node cut acted like a model
  // row.
  EXPECT_NEAR(dbl(m, "ObjVal"), k.best([](const std::vector<int>& v) { return v[0] + v[1] + v[2] <= 1; }), 1e-6);
}

TEST_F(Callbacks, LazyConstraintsRejectIncumbents) {
  const Knapsack k = Knapsack::make(12);
  // plain is false, so the solver's own cuts and heuristics stay on.
  QVXmodel* m = knapsack(k, false);
  ASSERT_EQ(QVXsetintparam(QVXgetenv(m), "MIP/EnableLazyConstr", 1), 0);
  // Lazy rows: at most two of the first four items, and not all of the best subset U. U itself is offered as a
  // start: it must be shown at MIPSOL and rejected like any other incumbent.
  std::vector<int> best, members;
  // U, the unconstrained optimum, is written into best as 0/1 entries.
  k.best([](const std::vector<int>&) { return true; }, &best);
  for (int j = 0; j < static_cast<int>(best.size()); ++j)
    if (best[j]) members.push_back(j);
  // Generic over int vectors, double vectors and the raw solution pointer; sums the entries at the
  // given indices.
  const auto count = [&](const auto& v, const std::vector<int>& of) {
    double n = 0;
    for (int j : of) n += v[j];
    return n;
  };
  const std::vector<int> firstFour{0, 1, 2, 3};
  // One less than the size of U forbids taking all of U; for example, a U of 6 items allows at
  // most 5 of them.
  const int limit = static_cast<int>(members.size()) - 1;
  int startStatus = -1;
  bool offerAtStart = true;
  Body body = [&](QVXmodel*, void* cb, int where) {
    if (where == QVX_CB_MIPSTART && offerAtStart) {
      std::vector<double> start(best.begin(), best.end());
      double obj;
      // U meets the model's own row, so the offer itself is expected to succeed with status 0; the
      // lazy rows judge it only later, at MIPSOL.
      startStatus = QVXcbsolution(cb, start.data(), &obj);
    }
    if (where != QVX_CB_MIPSOL) return 0;
    const double* s = cbArray<double>(cb, where, QVX_CB_MIP_SOL);
    // Each lazy row is added only when the candidate breaks it; counts are integral, so + 0.5
    // absorbs tolerance.
    for (const auto& [of, rhs] : {std::pair{firstFour, 2}, std::pair{members, limit}}) {
      if (count(s, of) <= rhs + 0.5) continue;
      std::vector<double> ones(of.size(), 1.0);
      EXPECT_EQ(QVXcbcut(cb, static_cast<int>(of.size()), of.data(), ones.data(), '<', rhs), 0);
    }
    return 0;
  };
  const double expected =
      k.best([&](const std::vector<int>& v) { return count(v, firstFour) <= 2 && count(v, members) <= limit; });
  ASSERT_EQ(solve(m, body), 0);
  EXPECT_EQ(startStatus, 0);
  const std::vector<double> sol = x(m);
  EXPECT_LE(count(sol, firstFour), 2 + 1e-6);
  EXPECT_LE(count(sol, members), limit + 1e-6);
  EXPECT_NEAR(dbl(m, "ObjVal"), expected, 1e-6);
  // The same start given as the model's MIP start.
  offerAtStart = false;
  std::vector<int> idx(best.size());
  for (int j = 0; j < static_cast<int>(idx.size()); ++j) idx[j] = j;
  std::vector<double> start(best.begin(), best.end());
  ASSERT_EQ(QVXsetdblattrlist(m, "Start", static_cast<int>(idx.size()), idx.data(), start.data()), 0);
  ASSERT_EQ(solve(m, body), 0);
  EXPECT_NEAR(dbl(m, "ObjVal"), expected, 1e-6);
}

TEST_F(Callbacks, SubmittedSolutionsAreCheckedAndUsed) {
  const Knapsack k = Knapsack::make(14);
  QVXmodel* m = knapsack(k);
  const int n = static_cast<int>(k.v.size());
  const double best = k.best([](const std::vector<int>&) { return true; });
  struct Result {
    int status;
    double obj;
  };
  std::vector<Result> at;
  double incumbentBeforeSearch = -1;
  Body body = [&](QVXmodel*, void* cb, int where) {
    if (where != QVX_CB_MIPSTART) return 0;
    // all exceeds the capacity, half is fractional, none is feasible with value 0, and partial
    // fixes only x0 = 1, leaving the rest for the solver to complete.
    std::vector<double> all(n, 1.0), none(n, 0.0), half(n, 0.5), partial(n, QVX_UNDEFINED);
    partial[0] = 1.0;
    double obj = 0;
    // none is offered twice; the second time it no longer improves on the completed partial
    // solution.
    for (auto* sol : {&all, &half, &none, &partial, &none}) {
      const int status = QVXcbsolution(cb, sol->data(), &obj);
      at.push_back({status, obj});
    }
    // A null objective pointer is refused outright.
    EXPECT_EQ(QVXcbsolution(cb, none.data(), nullptr), QVX_INVALID_ARGUMENT);
    // Read after the offers, so it shows which submission became the incumbent.
    incumbentBeforeSearch = cbDbl(cb, where, QVX_CB_MIP_OBJBST);
    return 0;
  };
  ASSERT_EQ(solve(m, body), 0);
  ASSERT_EQ(at.size(), 5u);
  EXPECT_EQ(at[0].status, 1);  // over the capacity
  EXPECT_EQ(at[0].obj, -QVX_INFINITY);
  EXPECT_EQ(at[1].status, 1);  // fractional
  EXPECT_EQ(at[2].status, 0);  // feasible, value 0
  EXPECT_EQ(at[2].obj, 0.0);
  EXPECT_EQ(at[3].status, 0);  // completed: x0 = 1 and the best of the rest
  EXPECT_GE(at[3].obj, k.v[0]);
  EXPECT_LE(at[3].obj, best + 1e-6);
  EXPECT_EQ(at[4].status, 2);  // no better than the incumbent any more
  // Exact equality: the completed partial solution is the incumbent the search starts from.
  EXPECT_EQ(incumbentBeforeSearch, at[3].obj);
  EXPECT_NEAR(dbl(m, "ObjVal"), best, 1e-6);
}

TEST_F(Callbacks, SubmittedSolutionsMeetSosSets) {
  // max 2 x0 + 2 x1 + 3 x2 + 0.5 y, x0 + x1 + x2 + y <= 2, SOS1 {x0, x1, x2}, x in [0, 1], y binary: 3.5.
  QVXmodel* m = nullptr;
  ASSERT_EQ(QVXnewmodel(env, &m, "sos", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  models.push_back(m);
  double obj[] = {2, 2, 3, 0.5}, ub[] = {1, 1, 1, 1};
  char vtype[] = {'C', 'C', 'C', 'B'};
  ASSERT_EQ(QVXaddvars(m, 4, 0, nullptr, nullptr, nullptr, obj, nullptr, ub, vtype, nullptr), 0);
  int ind[] = {0, 1, 2, 3};
  double ones[] = {1, 1, 1, 1};
  ASSERT_EQ(QVXaddrangeconstr(m, 4, ind, ones, -QVX_INFINITY, 2, nullptr), 0);
  int types[] = {1}, beg[] = {0};
  double weights[] = {1, 2, 3};
  // One SOS1 set over the first three columns, starting at offset 0, with weights 1, 2, 3.
  ASSERT_EQ(QVXaddsos(m, 1, 3, types, beg, ind, weights), 0);
  ASSERT_EQ(QVXsetintattr(m, "ModelSense", -1), 0);
  std::vector<std::pair<int, double>> at;
  Body body = [&](QVXmodel*, void* cb, int where) {
    if (where != QVX_CB_MIPSTART) return 0;
    // Two nonzero members of an SOS1 set, so the submission must be rejected with status 1.
    double twoInSet[] = {1, 0, 1, 0};
    // With y = 0 the LP alone would take x2 = 1 and one more member of the set.
    double partial[] = {QVX_UNDEFINED, QVX_UNDEFINED, QVX_UNDEFINED, 0};
    double value = 0;
    for (double* sol : {twoInSet, partial}) {
      const int status = QVXcbsolution(cb, sol, &value);
      at.emplace_back(status, value);
    }
    return 0;
  };
  ASSERT_EQ(solve(m, body), 0);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0].first, 1);
  EXPECT_EQ(at[1].first, 0);
  // The completion must respect the set: x2 = 1 alone gives 3, and y = 0 is fixed.
  EXPECT_NEAR(at[1].second, 3.0, 1e-9);
  // x2 = 1 and y = 1 fill the row at 2, giving 3 + 0.5.
  EXPECT_NEAR(dbl(m, "ObjVal"), 3.5, 1e-9);
}

TEST_F(Callbacks, SolutionFromANodeBecomesTheIncumbent) {
  const Knapsack k = Knapsack::make(14);
  QVXmodel* m = knapsack(k);
  const int n = static_cast<int>(k.v.size());
  // The greedy fill by index, offered at the first node.
  std::vector<double> greedy(n, 0.0);
  double weight = 0, value = 0;
  // Scans by index and takes each item that still fits; this is feasible, though not optimal in
  // general.
  for (int j = 0; j < n; ++j)
    if (weight + k.w[j] <= k.cap) {
      greedy[j] = 1;
      weight += k.w[j];
      value += k.v[j];
    }
  int status = -1;
  double offered = 0, seenAfter = -1;
  Body body = [&](QVXmodel*, void* cb, int where) {
    // The status < 0 guard offers it only at the first node.
    if (where == QVX_CB_MIPNODE && status < 0) status = QVXcbsolution(cb, greedy.data(), &offered);
    // The first incumbent shown after an accepted offer.
    if (where == QVX_CB_MIPSOL && seenAfter < 0 && status == 0) seenAfter = cbDbl(cb, where, QVX_CB_MIP_OBJBST);
    return 0;
  };
  ASSERT_EQ(solve(m, body), 0);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(offered, value);
  EXPECT_GE(seenAfter, value - 1e-6);  // the next incumbent is ours or better
  EXPECT_NEAR(dbl(m, "ObjVal"), k.best([](const std::vector<int>&) { return true; }), 1e-6);
}

TEST_F(Callbacks, BranchingIsHonouredAtTheNode) {
  const Knapsack k = Knapsack::make(14);
  QVXmodel* m = knapsack(k);
  const int n = static_cast<int>(k.v.size());
  int asked = 0, honoured = 0, wrongPlace = 0, invalid = 0;
  int pendingColumn = -1;
  Body body = [&](QVXmodel*, void* cb, int where) {
    if (where != QVX_CB_MIPNODE) {
      // Branching is refused with 2 outside nodes.
      wrongPlace += QVXcbbranch(cb, 0, 0.5, 1) == 2;
      return 0;
    }
    const double* lb = cbArray<double>(cb, where, QVX_CB_MIP_LB);
    const double* ub = cbArray<double>(cb, where, QVX_CB_MIP_UB);
    const double* rel = cbArray<double>(cb, where, QVX_CB_MIP_REL);
    // The request made at the previous node call counts as honoured if the column is now fixed (lb
    // == ub) at the next node reached.
    if (pendingColumn >= 0 && lb[pendingColumn] == ub[pendingColumn]) ++honoured;
    pendingColumn = -1;
    // Column n is one past the last column.
    invalid += QVXcbbranch(cb, n, 0.5, 1) == QVX_CB_INVALID_SUBMISSION;
    // A free column whose LP value is integral: Cbc itself would never branch on it.
    for (int j = 0; j < n; ++j)
      if (lb[j] < ub[j] && std::fabs(rel[j] - std::round(rel[j])) < 1e-9) {
        // Branch value 0.5 when the LP value is 1 and 0.0 when it is 0; at most one request per
        // node because of the break below.
        if (QVXcbbranch(cb, j, rel[j] > 0.5 ? 0.5 : 0.0, -1) == 0) {
          ++asked;
          pendingColumn = j;
        }
        break;
      }
    return 0;
  };
  ASSERT_EQ(solve(m, body), 0);
  EXPECT_GT(asked, 0);
  EXPECT_GT(honoured, 0);
  EXPECT_GT(wrongPlace, 0);
  EXPECT_GT(invalid, 0);
  EXPECT_NEAR(dbl(m, "ObjVal"), k.best([](const std::vector<int>&) { return true; }), 1e-6);
}

TEST_F(Callbacks, StopKeepsTheIncumbent) {
  QVXmodel* m = p0033();
  // Cbc alone: in the race of the engines HiGHS's answer may end the search before Cbc's first incumbent.
  ASSERT_EQ(QVXsetintparam(QVXgetenv(m), "NumThreads", 1), 0);
  int calls = 0;
  Body body = [&](QVXmodel*, void*, int where) {
    ++calls;
    // Stops at the first incumbent; QVXoptimize passes that code back.
    return where == QVX_CB_MIPSOL ? QVX_ABORT_INTERRUPTED : 0;
  };
  ASSERT_EQ(solve(m, body), QVX_ABORT_INTERRUPTED);
  const int callsAtStop = calls;
  EXPECT_EQ(integer(m, "SolCount") > 0, true);
  // The kept incumbent gives a sub-optimal status, and in this minimisation its value cannot be
  // below 3089.
  EXPECT_EQ(integer(m, "Status"), QVX_SUB_OPTIMAL);
  EXPECT_GE(dbl(m, "ObjVal"), 3089 - 1e-6);
  EXPECT_EQ(x(m).size(), 33u);
  // Stopping at MIPSTART: no search, no solution, the same code (reset, or the last incumbent would start it).
  ASSERT_EQ(QVXreset(m, 0), 0);
  // Stops at the very first call, which is MIPSTART; -1 yields the same return code as
  // QVX_ABORT_INTERRUPTED.
  Body atStart = [&](QVXmodel*, void*, int) { return -1; };
  EXPECT_EQ(solve(m, atStart), QVX_ABORT_INTERRUPTED);
  EXPECT_EQ(integer(m, "Status"), QVX_UNKNOWN);
  EXPECT_GT(callsAtStop, 0);
  // Unregistered: the model solves as before.
  ASSERT_EQ(QVXsetcallbackfunc(m, nullptr, nullptr), 0);
  ASSERT_EQ(QVXoptimize(m), 0);
  EXPECT_NEAR(dbl(m, "ObjVal"), 3089, 1e-6);
}

TEST_F(Callbacks, StaleOrForeignHandlesAreRefused) {
  QVXmodel* m = p0033();
  void* kept = nullptr;
  Body body = [&](QVXmodel*, void* cb, int) {
    // The handle is kept past the solve on purpose, so it can be tried once the solve is over.
    kept = cb;
    return 0;
  };
  ASSERT_EQ(solve(m, body), 0);
  int v;
  // After the solve the kept handle is refused, as are null and a pointer that was never a handle.
  EXPECT_EQ(QVXcbget(kept, QVX_CB_MIPNODE, QVX_CB_PRE_NUMVARS, &v), QVX_INVALID_ARGUMENT);
  EXPECT_EQ(QVXcbget(nullptr, QVX_CB_MIPNODE, QVX_CB_PRE_NUMVARS, &v), QVX_INVALID_ARGUMENT);
  EXPECT_EQ(QVXcbget(&v, QVX_CB_MIPNODE, QVX_CB_PRE_NUMVARS, &v), QVX_INVALID_ARGUMENT);
  double obj;
  EXPECT_EQ(QVXcbsolution(kept, &obj, &obj), QVX_INVALID_ARGUMENT);
}

TEST_F(Callbacks, ContinuousModelsCallNothing) {
  QVXmodel* m = nullptr;
  ASSERT_EQ(QVXnewmodel(env, &m, "lp", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  models.push_back(m);
  double obj[] = {1, 1};
  // With no vtype the columns are continuous, so callbacks are never made.
  ASSERT_EQ(QVXaddvars(m, 2, 0, nullptr, nullptr, nullptr, obj, nullptr, nullptr, nullptr, nullptr), 0);
  int calls = 0;
  Body body = [&](QVXmodel*, void*, int) { return ++calls, 0; };
  ASSERT_EQ(solve(m, body), 0);
  EXPECT_EQ(calls, 0);
}

// Each model has its own Body and counters, and each thread writes only its own; they are read
// only after both joins.
TEST_F(Callbacks, TwoModelsOnTwoThreads) {
  QVXmodel* a = p0033();
  QVXmodel* b = knapsack(Knapsack::make(14));
  int callsA = 0, callsB = 0, codeA = -1, codeB = -1;
  Body bodyA = [&](QVXmodel* model, void* cb, int where) {
    ++callsA;
    EXPECT_EQ(model, a);
    // 33 columns for p0033 and 14 for the knapsack show that each body sees its own model.
    EXPECT_EQ(cbInt(cb, where, QVX_CB_PRE_NUMVARS), 33);
    return 0;
  };
  Body bodyB = [&](QVXmodel* model, void* cb, int where) {
    ++callsB;
    EXPECT_EQ(model, b);
    EXPECT_EQ(cbInt(cb, where, QVX_CB_PRE_NUMVARS), 14);
    return 0;
  };
  ASSERT_EQ(QVXsetcallbackfunc(a, trampoline, &bodyA), 0);
  ASSERT_EQ(QVXsetcallbackfunc(b, trampoline, &bodyB), 0);
  std::thread ta([&] { codeA = QVXoptimize(a); });
  std::thread tb([&] { codeB = QVXoptimize(b); });
  ta.join();
  tb.join();
  EXPECT_EQ(codeA, 0);
  EXPECT_EQ(codeB, 0);
  EXPECT_GT(callsA, 0);
  EXPECT_GT(callsB, 0);
  EXPECT_NEAR(dbl(a, "ObjVal"), 3089, 1e-6);
}

}  // namespace
