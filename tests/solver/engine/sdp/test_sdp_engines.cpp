// The two semidefinite engines side by side on the primal form, and what CSDP must not do inside a library: read
// files the user did not name, print, or run on once a stop is asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/sdp/sdp_admm.hpp"
#include "engine/sdp/sdp_csdp.hpp"
#include "engine/sdp/sdp_dsdp.hpp"
#include "engine/sdp/sdp_presolve.hpp"
#include "sdp_models.hpp"

namespace qvx::testing {
namespace {

// The second engine on the forms of models with unique optima gives what DSDP gives: objective, multipliers,
// columns and blocks in the same layout and signs; an infeasible form is found infeasible.
TEST(SdpEngines, CsdpAgreesWithDsdp) {
  Model infeasible;
  psdRow(infeasible, {}, psdVar(infeasible, 2), {{0, 0, 1.0}, {1, 1, 1.0}}, -1.0, -1.0);
  const std::vector<std::pair<const char*, Model>> models = {
      {"min", unitTrace(1)}, {"max", unitTrace(-1)}, {"mixed", mixed()}, {"infeasible", infeasible}};
  for (const auto& [name, m] : models) {
    SCOPED_TRACE(name);
    engine::ConicForm form;
    engine::FormMap map;
    engine::buildForm(m.p, form, map);
    engine::eliminateFree(form);
    ASSERT_TRUE(engine::csdpTakes(form));
    Log log;
    engine::Progress progress(log);
    const engine::SdpResult a = engine::runDsdp(form, {}, progress);
    const engine::SdpResult b = engine::runCsdp(form, {}, progress);
    ASSERT_EQ(a.stop, engine::SdpResult::Stop::Converged);
    ASSERT_EQ(b.stop, engine::SdpResult::Stop::Converged);
    ASSERT_EQ(b.type, a.type);
    if (a.type != engine::SdpResult::Type::Feasible) continue;
    EXPECT_NEAR(b.primalObj, a.primalObj, 1e-6);
    EXPECT_NEAR(b.dualObj, a.dualObj, 1e-6);
    auto same = [](const std::vector<double>& u, const std::vector<double>& v) {
      ASSERT_EQ(u.size(), v.size());
      for (std::size_t i = 0; i < u.size(); ++i) EXPECT_NEAR(u[i], v[i], 1e-5) << i;
    };
    same(b.x, a.x);
    same(b.y, a.y);
    ASSERT_EQ(b.blocks.size(), a.blocks.size());
    for (std::size_t k = 0; k < a.blocks.size(); ++k) same(b.blocks[k], a.blocks[k]);
  }
}

// Runs an engine with a stop asked from outside, then with an iteration limit of two: the first ends at its first
// check (Stop::TimeLimit), the second as `limited`. Returns both results.
template <class Run>
std::pair<engine::SdpResult, engine::SdpResult> stopped(Run run, const engine::ConicForm& form,
                                                        engine::SdpResult::Stop limited) {
  Log log;
  const volatile int stop = 1;
  engine::Progress asked(log, 1.0, &stop);
  engine::SdpResult r1 = run(form, {}, asked);
  EXPECT_EQ(r1.stop, engine::SdpResult::Stop::TimeLimit);
  EXPECT_LE(r1.iterations, 1);
  engine::Progress progress(log);
  engine::SdpOptions two;
  two.maxIterations = 2;
  engine::SdpResult r2 = run(form, two, progress);
  EXPECT_EQ(r2.stop, limited);
  return {std::move(r1), std::move(r2)};
}

// CSDP has no interrupt of its own and reads its parameters from a file in the current directory: a stop asked
// from outside and the iteration limit end it all the same, and a parameter file there changes nothing (its
// settings would stop it after one iteration and make it print).
TEST(SdpEngines, CsdpStopsWhenAskedAndReadsNoParameterFile) {
  engine::ConicForm form;
  engine::FormMap map;
  engine::buildForm(unitTrace(1).p, form, map);
  stopped(engine::runCsdp, form, engine::SdpResult::Stop::IterationLimit);

  Log log;
  engine::Progress progress(log);

  char dir[] = "/tmp/qvx_csdp_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/param.csdp";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("axtol=1e-1\natytol=1e-1\nobjtol=1e-1\nmaxiter=1\nprintlevel=3\n", f);
  std::fclose(f);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  ::testing::internal::CaptureStdout();
  const engine::SdpResult r3 = engine::runCsdp(form, {}, progress);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(chdir(here), 0);
  std::remove(file.c_str());
  rmdir(dir);
  EXPECT_EQ(r3.stop, engine::SdpResult::Stop::Converged);
  EXPECT_NEAR(r3.primalObj, 2.0 - std::sqrt(2.0), 1e-7);
  EXPECT_EQ(printed, "");
}

// A row whose terms cancel out (here X00 - X00 = 0 beside trace X = 1) would be an empty constraint, on which
// CSDP ends the process: it is refused before CSDP sees it.
TEST(SdpEngines, CsdpRefusesRowsThatCancelOut) {
  engine::ConicForm form;
  form.blockDim = {2};
  form.objective.sdp = {{0, 1, 1.0}};
  form.rows.resize(2);
  form.rows[0].rhs = 1.0;
  form.rows[0].sdp = {{0, 0, 1.0}, {0, 2, 1.0}};
  form.rows[1].sdp = {{0, 0, 1.0}, {0, 0, -1.0}};
  Log log;
  engine::Progress progress(log);
  const engine::SdpResult r = engine::runCsdp(form, {}, progress);
  EXPECT_EQ(r.stop, engine::SdpResult::Stop::Numerical);
  EXPECT_FALSE(r.hasPoint);
}

// Whether the symmetric matrix (packed lower triangle by rows) has no eigenvalue below -tol: Cholesky of M + tol I.
bool semidefinite(std::vector<double> packed, int dim, double tol) {
  std::vector<double> a(static_cast<std::size_t>(dim) * dim);
  for (int r = 0; r < dim; ++r)
    for (int c = 0; c <= r; ++c) a[r * dim + c] = packed[r * (r + 1) / 2 + c] + (r == c ? tol : 0.0);
  for (int c = 0; c < dim; ++c) {
    double d = a[c * dim + c];
    for (int k = 0; k < c; ++k) d -= a[c * dim + k] * a[c * dim + k];
    if (d <= 0.0) return false;
    d = std::sqrt(d);
    for (int r = c + 1; r < dim; ++r) {
      double v = a[r * dim + c];
      for (int k = 0; k < c; ++k) v -= a[r * dim + k] * a[c * dim + k];
      a[r * dim + c] = v / d;
    }
    a[c * dim + c] = d;
  }
  return true;
}

// The first-order method's answer is an optimum with its certificate, in the interior point's layout and signs:
// A(X) = b with X psd, C - A'y psd with the columns' reduced costs nonnegative, b'y the primal objective, and both
// objectives CSDP's. With the column's cost below theta the column stays at zero; above it, it takes the trace's
// place and the block is zero.
TEST(SdpEngines, FirstOrderMethodAnswersWithACertificate) {
  const int n = 41;
  const double theta = 1.0 + 1.0 / std::cos(M_PI / n);
  for (double sCost : {1.0, 3.0}) {
    SCOPED_TRACE(sCost);
    engine::ConicForm form;
    engine::FormMap map;
    engine::buildForm(cycleComplementTheta(n, sCost).p, form, map);
    engine::eliminateFree(form);
    ASSERT_TRUE(engine::admmTakes(form));
    Log log;
    engine::Progress progress(log);
    const engine::SdpResult a = engine::runAdmm(form, {}, progress);
    ASSERT_EQ(a.stop, engine::SdpResult::Stop::Converged) << a.why;
    ASSERT_EQ(a.type, engine::SdpResult::Type::Feasible);
    ASSERT_TRUE(a.hasPoint);
    const double optimum = -std::max(theta, sCost);  // the form minimises
    EXPECT_NEAR(a.primalObj, optimum, 1e-6);
    EXPECT_NEAR(a.dualObj, optimum, 1e-6);
    const engine::SdpResult b = engine::runCsdp(form, {}, progress);
    ASSERT_EQ(b.stop, engine::SdpResult::Stop::Converged);
    EXPECT_NEAR(a.primalObj, b.primalObj, 1e-6);
    EXPECT_NEAR(a.dualObj, b.dualObj, 1e-6);

    ASSERT_EQ(a.blocks.size(), 1u);
    ASSERT_EQ(a.x.size(), 1u);
    ASSERT_EQ(a.y.size(), form.rows.size());
    EXPECT_TRUE(semidefinite(a.blocks[0], n, 1e-7));
    EXPECT_GE(a.x[0], -1e-9);
    std::vector<double> slack(static_cast<std::size_t>(n) * (n + 1) / 2, 0.0);
    for (const auto& e : form.objective.sdp) slack[e.pos] += e.val;
    double reducedCost = form.objective.lp.empty() ? 0.0 : form.objective.lp[0].second, dualObj = form.constant;
    for (std::size_t i = 0; i < form.rows.size(); ++i) {
      const engine::ConicForm::Row& row = form.rows[i];
      double activity = 0.0;
      for (const auto& e : row.sdp) {
        const int r = static_cast<int>((std::sqrt(8.0 * e.pos + 1.0) - 1.0) / 2.0);
        activity += (e.pos == r * (r + 1) / 2 + r ? 1.0 : 2.0) * e.val * a.blocks[0][e.pos];
        slack[e.pos] -= a.y[i] * e.val;
      }
      for (const auto& [c, v] : row.lp) {
        activity += v * a.x[c];
        reducedCost -= a.y[i] * v;
      }
      EXPECT_NEAR(activity, row.rhs, 1e-7) << i;
      dualObj += a.y[i] * row.rhs;
    }
    EXPECT_TRUE(semidefinite(slack, n, 1e-6));
    EXPECT_GE(reducedCost, -1e-6);
    EXPECT_NEAR(dualObj, optimum, 1e-6);
  }
}

// A stop asked from outside ends it before its first step, with its point; an iteration limit of the interior
// point's few iterations leaves it short of the tolerances, without a point, for the interior point to take over.
TEST(SdpEngines, FirstOrderMethodStops) {
  engine::ConicForm form;
  engine::FormMap map;
  engine::buildForm(cycleComplementTheta(41, 1.0).p, form, map);
  const auto [asked, limited] = stopped(engine::runAdmm, form, engine::SdpResult::Stop::Numerical);
  EXPECT_TRUE(asked.hasPoint);
  EXPECT_FALSE(limited.hasPoint);
  EXPECT_LE(limited.iterations, 20);
}

}  // namespace
}  // namespace qvx::testing
