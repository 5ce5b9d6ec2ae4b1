// Random convex QPs with a diagonal Hessian, and the same with one small product of two columns (which takes them
// past the interior point for separable QPs to Clp's barrier pipeline), each answer checked twice: against HiGHS's
// own QP solver, called directly, and against the optimality conditions, checked here from the model's data alone.
#include <Highs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine_random.hpp"

namespace qvx::testing {
namespace {

// The gradient of the objective's terms val * x_row * x_col at x, added to grad, and the magnitudes of its terms
// added to size.
void addQuadGradient(const Problem& p, const std::vector<double>& x, std::vector<double>& grad,
                     std::vector<double>& size) {
  for (std::size_t k = 0; k < p.qobj.size(); ++k) {
    const Index r = p.qobj.row[k], c = p.qobj.col[k];
    const double v = p.qobj.val[k];
    grad[r] += v * x[c];
    grad[c] += v * x[r];
    size[r] += std::fabs(v * x[c]);
    size[c] += std::fabs(v * x[r]);
  }
}

double openToHighs(double v) { return isInfinite(v) ? (v > 0.0 ? kHighsInf : -kHighsInf) : v; }

struct Reference {
  HighsModelStatus status = HighsModelStatus::kNotset;
  double objective = 0.0;
};

// The same model solved by HiGHS's active-set QP solver, as a minimisation (HiGHS's objective is c'x + x'Hx / 2).
Reference highsReference(const Problem& p, double seconds) {
  HighsModel model;
  HighsLp& lp = model.lp_;
  lp.num_col_ = p.numCols();
  lp.num_row_ = p.numRows();
  lp.offset_ = p.sense * p.objConst;
  for (Index j = 0; j < p.numCols(); ++j) {
    lp.col_cost_.push_back(p.sense * p.obj[j]);
    lp.col_lower_.push_back(openToHighs(p.lb[j]));
    lp.col_upper_.push_back(openToHighs(p.ub[j]));
  }
  for (Index i = 0; i < p.numRows(); ++i) {
    lp.row_lower_.push_back(openToHighs(p.rowLb[i]));
    lp.row_upper_.push_back(openToHighs(p.rowUb[i]));
  }
  // Column-wise, as HiGHS's QP solver reads it.
  HighsSparseMatrix& a = lp.a_matrix_;
  a.format_ = MatrixFormat::kColwise;
  a.num_col_ = p.numCols();
  a.num_row_ = p.numRows();
  a.start_.assign(p.numCols() + 1, 0);
  for (Index k : p.rowInd) ++a.start_[k + 1];
  for (Index j = 0; j < p.numCols(); ++j) a.start_[j + 1] += a.start_[j];
  a.index_.resize(p.rowInd.size());
  a.value_.resize(p.rowInd.size());
  std::vector<HighsInt> next(a.start_.begin(), a.start_.end() - 1);
  for (Index i = 0; i < p.numRows(); ++i)
    for (auto k = p.rowStart[i]; k < p.rowStart[i + 1]; ++k) {
      const HighsInt at = next[p.rowInd[k]]++;
      a.index_[at] = i;
      a.value_[at] = p.rowVal[k];
    }
  // The lower triangle of H, column by column: a term v x_r x_c puts v in H_rc and H_cr, v x_j^2 puts 2v in H_jj.
  std::vector<std::map<Index, double>> lower(p.numCols());
  for (std::size_t k = 0; k < p.qobj.size(); ++k) {
    const Index r = p.qobj.row[k], c = p.qobj.col[k];
    lower[std::min(r, c)][std::max(r, c)] += (r == c ? 2.0 : 1.0) * p.sense * p.qobj.val[k];
  }
  HighsHessian& hessian = model.hessian_;
  hessian.dim_ = p.numCols();
  hessian.format_ = HessianFormat::kTriangular;
  hessian.start_.assign(1, 0);
  for (Index j = 0; j < p.numCols(); ++j) {
    for (auto [i, v] : lower[j]) {
      if (v == 0.0) continue;
      hessian.index_.push_back(i);
      hessian.value_.push_back(v);
    }
    hessian.start_.push_back(static_cast<HighsInt>(hessian.index_.size()));
  }
  Highs highs;
  highs.setOptionValue("output_flag", false);
  highs.setOptionValue("solver", "qpasm");
  highs.setOptionValue("time_limit", seconds);
  Reference ref;
  if (highs.passModel(std::move(model)) == HighsStatus::kError || highs.run() == HighsStatus::kError) return ref;
  ref.status = highs.getModelStatus();
  ref.objective = p.sense * highs.getInfo().objective_function_value;
  return ref;
}

// The objective at x, and the size of its terms there: the scale its error is measured against, whatever cancels.
std::pair<double, double> objectiveAt(const Problem& p, const std::vector<double>& x) {
  double value = p.objConst, size = std::fabs(p.objConst);
  for (Index j = 0; j < p.numCols(); ++j) {
    value += p.obj[j] * x[j];
    size += std::fabs(p.obj[j] * x[j]);
  }
  for (std::size_t k = 0; k < p.qobj.size(); ++k) {
    const double term = p.qobj.val[k] * x[p.qobj.row[k]] * x[p.qobj.col[k]];
    value += term;
    size += std::fabs(term);
  }
  return {value, size};
}

// Where x leaves its bounds or rows by more than 1e-6 of the side's size (empty: nowhere).
std::string primalFaults(const Problem& p, const std::vector<double>& x) {
  if (x.size() != static_cast<std::size_t>(p.numCols())) return "size of X does not match the model";
  std::ostringstream out;
  out.precision(12);
  auto outside = [](double v, double lo, double up) {  // NaN too
    return !(v >= lo - 1e-6 * (1.0 + std::fabs(lo)) && v <= up + 1e-6 * (1.0 + std::fabs(up)));
  };
  for (Index j = 0; j < p.numCols(); ++j)
    if (outside(x[j], p.lb[j], p.ub[j]))
      out << "column " << j << ": " << x[j] << " outside [" << p.lb[j] << ", " << p.ub[j] << "]\n";
  for (Index i = 0; i < p.numRows(); ++i) {
    const double a = rowActivity(p, i, x);
    if (outside(a, p.rowLb[i], p.rowUb[i]))
      out << "row " << i << ": " << a << " outside [" << p.rowLb[i] << ", " << p.rowUb[i] << "]\n";
  }
  return out.str();
}

// How the solution fails the optimality conditions of p, in the model's own terms and sense (empty: it meets them):
// x within its bounds and rows; RC = c + grad(x'Qx) - A' Pi; every multiplier pushes from a finite side it is at
// (minimising, a positive one from a lower side; maximising, the reverse); the objective is the one at x.
// Tolerances are relative: 1e-5 of the gradient's terms for RC, 1e-6 of their largest for a multiplier's sign, and
// 1e-6 of the objective's terms for the complementarity products summed.
std::string kktFaults(const Problem& p, const Solution& s) {
  std::ostringstream out;
  out.precision(12);
  const Index n = p.numCols(), m = p.numRows();
  if (s.x.size() != static_cast<std::size_t>(n) || s.reducedCost.size() != static_cast<std::size_t>(n) ||
      s.dual.size() != static_cast<std::size_t>(m))
    return "sizes of X, RC or Pi do not match the model";
  out << primalFaults(p, s.x);
  const std::vector<double>& x = s.x;
  std::vector<double> activity(m, 0.0), rc(n), size(n);
  for (Index j = 0; j < n; ++j) {
    rc[j] = p.obj[j];
    size[j] = 1.0 + std::fabs(p.obj[j]);
  }
  addQuadGradient(p, x, rc, size);
  for (Index i = 0; i < m; ++i)
    for (auto k = p.rowStart[i]; k < p.rowStart[i + 1]; ++k) {
      const Index j = p.rowInd[k];
      activity[i] += p.rowVal[k] * x[j];
      rc[j] -= p.rowVal[k] * s.dual[i];
      size[j] += std::fabs(p.rowVal[k] * s.dual[i]);
    }
  double gradient = 0.0;
  for (Index j = 0; j < n; ++j) gradient = std::max(gradient, size[j]);
  const double dualTol = 1e-6 * gradient;
  // Adds the products of a multiplier (in the sense of minimising) with its distances to the sides it pushes from.
  double products = 0.0;
  auto pushes = [&](const char* what, Index k, double y, double v, double lo, double up) {
    if (y > dualTol) {
      if (isInfinite(lo)) out << what << ' ' << k << ": multiplier " << y << " from an open lower side\n";
      else products += y * (v - lo);
    } else if (y < -dualTol) {
      if (isInfinite(up)) out << what << ' ' << k << ": multiplier " << y << " from an open upper side\n";
      else products += -y * (up - v);
    }
  };
  for (Index j = 0; j < n; ++j) {
    if (std::fabs(rc[j] - s.reducedCost[j]) > 1e-5 * size[j])
      out << "column " << j << ": RC " << s.reducedCost[j] << ", gradient - A'Pi " << rc[j] << "\n";
    pushes("column", j, p.sense * rc[j], x[j], p.lb[j], p.ub[j]);
  }
  for (Index i = 0; i < m; ++i) pushes("row", i, p.sense * s.dual[i], activity[i], p.rowLb[i], p.rowUb[i]);
  const auto [objective, terms] = objectiveAt(p, x);
  if (products > 1e-6 * (1.0 + terms)) out << "complementarity products " << products << " of terms " << terms << "\n";
  if (std::fabs(objective - s.objVal) > 1e-9 * (1.0 + terms))
    out << "ObjVal " << s.objVal << ", objective at X " << objective << "\n";
  return out.str();
}

// What a solve may end with on a model that has an optimum.
enum class Expect {
  Optimum,  // OPTIMAL
  Honest,   // OPTIMAL, or an honest shortfall: SUB_OPTIMAL at a feasible point of the value reported, or a
            // numerical stop that claims nothing
};

// Solves an instance that has an optimum and checks the answer against the conditions and HiGHS's optimum (when
// HiGHS finds one in the time given).
Solved checkOptimum(const Problem& p, Expect expect, double highsSeconds, const Params& params = Params()) {
  Solved r = solve(p, params);
  const bool optimal = r.code == 0 && r.sol.status == QVX_OPTIMAL;
  const bool shortfall = r.code == QVX_INTERIOR_NUMERIC || (r.code == 0 && (r.sol.status == QVX_SUB_OPTIMAL ||
                                                                              r.sol.status == QVX_UNKNOWN));
  if (!optimal) {
    EXPECT_TRUE(expect == Expect::Honest && shortfall) << r.code << ", status " << r.sol.status << "\n" << r.log.all();
    if (r.code != 0 || r.sol.status != QVX_SUB_OPTIMAL) return r;
    // HiGHS's optimum cannot judge a sub-optimal point: on models with columns boxed at 1e9 it is sometimes above
    // points that meet every row. The point must be feasible and have the value it is reported with.
    EXPECT_EQ(primalFaults(p, r.sol.x), "") << r.log.all();
    const auto [value, size] = objectiveAt(p, r.sol.x);
    EXPECT_NEAR(r.sol.objVal, value, 1e-9 * (1.0 + size));
    return r;
  }
  EXPECT_EQ(kktFaults(p, r.sol), "") << r.log.all();
  const Reference ref = highsReference(p, highsSeconds);
  if (ref.status != HighsModelStatus::kOptimal) return r;
  // HiGHS's optimum bounds ours from one side only: where ours is better, our point met the conditions above.
  const auto [value, size] = objectiveAt(p, r.sol.x);
  const double tol = 1e-6 * std::max(std::fabs(ref.objective), 1e-2 * size);
  EXPECT_LE(p.sense * (r.sol.objVal - ref.objective), tol)
      << "HiGHS's optimum " << ref.objective << " is better than ours, " << r.sol.objVal;
  return r;
}

struct Family {
  const char* name;
  SeparableQp::Mix mix;
  int instances;
  Expect expect;
  std::vector<int> honestOnly;  // seeds the solve leaves sub-optimal: an honest answer is enough there
  bool coupled = false;         // with one small product of two columns (SeparableQp::couple), for Clp's pipeline
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

bool listed(const std::vector<int>& seeds, int seed) {
  return std::find(seeds.begin(), seeds.end(), seed) != seeds.end();
}

// The instance, and whether it has a product of two columns.
std::pair<SeparableQp, bool> familyInstance(const Family& f, int seed) {
  std::pair<SeparableQp, bool> made{SeparableQp::random(seed, f.mix), false};
  if (f.coupled) made.second = made.first.couple();
  if (seed % 3 == 1) made.first.maximise();
  return made;
}

class RandomSeparableQp : public ::testing::TestWithParam<Family> {};

// Every instance has an optimum by construction; a third are maximisations of the concave negation. A coupled one
// must have gone to Clp's barrier, the pipeline it is there to test.
TEST_P(RandomSeparableQp, IsOptimalAndMeetsTheConditions) {
  const Family& f = GetParam();
  for (int seed = 0; seed < f.instances; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto [q, coupled] = familyInstance(f, seed);
    const Solved r = checkOptimum(q.model.p, listed(f.honestOnly, seed) ? Expect::Honest : f.expect, 0.1);
    if (coupled) EXPECT_NE(r.log.all().find(": Clp's barrier, after pre-checks"), std::string::npos) << r.log.all();
  }
}

const Family kHugeCurved{"hugeCurved", {0.4, 0.2, 0.15, 0.0, 60, 40}, 100, Expect::Honest, {}};
const Family kHugeLinear{"hugeLinear", {0.4, 0.2, 0.0, 0.3, 60, 40}, 100, Expect::Honest, {}};

Family coupledTo(Family f, const char* name) {
  f.name = name;
  f.coupled = true;
  return f;
}

// Columns boxed at +-1e9 leave a tenth of the curved instances and a fifth of the linear ones short of the optimum:
// there every answer must be honest. On hugeLinear, Clp's barrier overflows on some (the solve then reports a
// numerical failure or HiGHS's active-set optimum) and leaves others with multipliers of the wrong sign, which the
// optimality check refuses. On a twentieth of mixedCoupled, neither Clp's barrier nor HiGHS's active-set solver
// ends at a point that passes the check.
INSTANTIATE_TEST_SUITE_P(
    Qp, RandomSeparableQp,
    ::testing::Values(
        Family{"mixed", {}, 200, Expect::Optimum, {79, 138, 197}},
        Family{"mostlyLinear", {0.85, 0.2, 0.0, 0.0, 60, 40}, 60, Expect::Optimum, {}},
        Family{"equalities", {0.4, 0.8, 0.0, 0.0, 60, 40}, 60, Expect::Optimum, {}},
        Family{"moreRowsThanColumns", {0.3, 0.3, 0.0, 0.0, 15, 40}, 60, Expect::Optimum, {}},
        kHugeCurved,
        kHugeLinear,
        Family{"mixedCoupled", {}, 200, Expect::Optimum, {4, 24, 28, 46, 54, 132, 155, 159, 168, 197}, true},
        coupledTo(kHugeCurved, "hugeCurvedCoupled"),
        coupledTo(kHugeLinear, "hugeLinearCoupled")),
    [](const auto& info) { return std::string(info.param.name); });

// hugeLinear 85 once made Clp's barrier spin for ever between two of its iterations, deaf to MaxTime and a stop (its
// diagonal overflowed to infinity, which it halves until below 1e27), and coupled 53 made it abort the process (its
// iterate passed 1e40). hugeLinear 294's barrier reaches its iteration limit at an iterate of objective 2e13 that
// misses a row by 2e-6 of its side, once kept as a feasible point; hugeLinear 359's crossover runs for minutes. Under
// a short time limit each ends well within it, with an honest answer.
TEST(Qp, ABarrierThatDivergesEndsWithinItsTimeLimit) {
  const Family coupled = coupledTo(kHugeLinear, "hugeLinearCoupled");
  for (const auto& [f, seed] : {std::pair{kHugeLinear, 85}, std::pair{coupled, 85}, std::pair{coupled, 53},
                                std::pair{kHugeLinear, 294}, std::pair{kHugeLinear, 359}}) {
    SCOPED_TRACE(std::string(f.name) + " seed " + std::to_string(seed));
    const auto start = std::chrono::steady_clock::now();
    const Solved r = checkOptimum(familyInstance(f, seed).first.model.p, Expect::Honest, 0.1,
                                  Params().set("MaxTime", 1.0));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0) << r.log.all();
  }
}

// Seeds past the families' ranges that were once answered OPTIMAL wrongly: far from the optimum (5.39 against
// HiGHS's -0.0002 on hugeCurved 1455, 1.7 % off on coupled 1059), with row multipliers of 1e20 that a fixed column's
// reduced cost absorbed, whose terms in the objectives excused the gap; or at a point off a row by 1.04e-6 and
// 1.1e-6 of its side (hugeCurved 1584, hugeLinear 968), inside the check's former allowance of ten times the
// feasibility tolerance. Their answers must meet the conditions or claim no optimum.
TEST(Qp, SeedsOnceAnsweredWrongly) {
  const Family coupled = coupledTo(kHugeCurved, "hugeCurvedCoupled");
  for (const auto& [f, seed] : {std::pair{kHugeCurved, 1455}, std::pair{coupled, 1455}, std::pair{coupled, 1059},
                                std::pair{kHugeCurved, 1584}, std::pair{kHugeLinear, 968}}) {
    SCOPED_TRACE(std::string(f.name) + " seed " + std::to_string(seed));
    checkOptimum(familyInstance(f, seed).first.model.p, Expect::Honest, 0.1);
  }
}

// What an instance lost to have no optimum: every feasible point, or a bound on the objective.
enum class Without { Point, Bound };

SeparableQp withoutOptimum(unsigned seed, Without what) {
  SeparableQp q = SeparableQp::random(seed, {});
  const Index cols = q.model.p.numCols();
  std::vector<std::pair<Index, double>> terms = q.sparseTerms(cols, 1 + q.pick(std::min<int>(cols, 4)));
  double at = 0.0;
  for (auto [j, v] : terms) at += v * q.point[j];
  const double gap = q.uniform(0.01, 3.0);
  if (what == Without::Point) {
    switch (seed % 4) {
      case 0:  // two rows over the same terms whose sides do not meet
      case 3:  // the same, and a free linear column with a cost: infeasible, not unbounded
        q.model.row(terms, -kInf, at);
        q.model.row(terms, at + gap, kInf);
        if (seed % 4 == 3) q.add(q.coefficient(), -kInf, kInf, 0.0);
        break;
      case 1: {  // a row asking more of boxed columns than their bounds allow
        std::vector<std::pair<Index, double>> sum;
        for (int k = 0; k < 3; ++k) sum.emplace_back(q.add(q.coefficient(), 0.0, 1.0, 0.5), 1.0);
        q.model.row(sum, 3.0 + gap, kInf);
        break;
      }
      default: {  // a cycle of equalities over free columns that does not close
        const Index a = q.curved(1.0), b = q.add(1.0, -kInf, kInf, 0.0), c = q.add(-1.0, -kInf, kInf, 0.0);
        q.model.row({{a, 1.0}, {b, -1.0}}, 0.0, 0.0);
        q.model.row({{b, 1.0}, {c, -1.0}}, 0.0, 0.0);
        q.model.row({{a, 1.0}, {c, -1.0}}, gap, gap);
      }
    }
  } else {
    switch (seed % 3) {
      case 0:  // a free linear column with a cost in no row
        q.add(q.coefficient(), -kInf, kInf, 0.0);
        break;
      case 1: {  // a column that falls without end, in a row it only loosens as it grows
        const Index k = q.add(-q.uniform(0.1, 5.0), 0.0, kInf, 1.0);
        terms.emplace_back(k, 1.0);
        q.row(terms, '>');
        break;
      }
      default: {  // two free linear columns tied by rows, along (1, 1) they lower the objective without end
        const Index y = q.add(-2.0, -kInf, kInf, 1.0), z = q.add(1.0, -kInf, kInf, 1.0);
        q.model.row({{y, 1.0}, {z, -1.0}}, 0.0, 0.0);
        terms.emplace_back(y, 1.0);
        terms.emplace_back(z, -1.0);
        q.row(terms, 'R');
      }
    }
  }
  if (seed % 2 == 1) q.maximise();
  return q;
}

// No point: INFEASIBLE, or the code that leaves open which; no bound: UNBOUNDED, or that code. HiGHS's verdict is
// compared where there is no point only: its active-set solver calls some of the unbounded ones optimal.
TEST(Qp, RandomInstancesWithoutAnOptimumAreNeverCalledOptimal) {
  for (Without what : {Without::Point, Without::Bound}) {
    const int expected = what == Without::Point ? QVX_INFEASIBLE : QVX_UNBOUNDED;
    for (unsigned seed = 0; seed < 48; ++seed) {
      SCOPED_TRACE(std::string(what == Without::Point ? "no point" : "no bound") + ", seed " + std::to_string(seed));
      const SeparableQp q = withoutOptimum(seed, what);
      const Solved r = solve(q.model.p);
      ASSERT_EQ(r.code, 0) << r.log.all();
      EXPECT_TRUE(r.sol.status == expected || r.sol.status == QVX_INF_OR_UBD) << r.sol.status << "\n" << r.log.all();
      if (what == Without::Point) {
        const HighsModelStatus ref = highsReference(q.model.p, 0.1).status;
        EXPECT_TRUE(ref == HighsModelStatus::kInfeasible || ref == HighsModelStatus::kUnboundedOrInfeasible)
            << "HiGHS: " << static_cast<int>(ref);
      }
    }
  }
}

// Mid-size models, where HiGHS's active-set solver may take too long: then the conditions alone judge the answer.
struct MidSize {
  const char* name;
  Problem (*make)();
};

void PrintTo(const MidSize& c, std::ostream* os) { *os << c.name; }

// A separable objective over sparse rows of five terms each, all row kinds.
Problem sparseRows(unsigned seed, int cols, int rows, bool maximise) {
  SeparableQp q(seed);
  q.curved(1.0);
  while (q.model.p.numCols() < cols) q.column(true);
  for (int i = 0; i < rows; ++i) q.row(q.sparseTerms(cols, 5), q.sideKind());
  for (int k = 0; k < 20; ++k) q.duplicate(q.pick(q.model.p.numRows()));
  if (maximise) q.maximise();
  return q.model.p;
}

class MidSizeQp : public ::testing::TestWithParam<MidSize> {};

TEST_P(MidSizeQp, IsOptimalAndMeetsTheConditions) {
  const Problem p = GetParam().make();
  checkOptimum(p, Expect::Optimum, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Qp, MidSizeQp, ::testing::Values(MidSize{"dynamicsChain", [] { return dynamicsChain(1500); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// These take minutes and end sub-optimal (sparseRows: 294 s and 13658 barrier iterations of the Clp pipeline; the
// interior point on the normal equations does not finish them either).
INSTANTIATE_TEST_SUITE_P(
    DISABLED_Slow, MidSizeQp,
    ::testing::Values(MidSize{"sparseRows", [] { return sparseRows(1, 3000, 1500, false); }},
                      MidSize{"sparseRowsMaximised", [] { return sparseRows(2, 5000, 2500, true); }},
                      MidSize{"sparseRowsMoreRows", [] { return sparseRows(3, 2000, 3000, false); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvx::testing
