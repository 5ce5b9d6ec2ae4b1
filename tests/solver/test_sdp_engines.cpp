// The two semidefinite engines side by side on the primal form, and what CSDP must not do inside a library: read
// files the user did not name, print, or run on once a stop is asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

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

// CSDP has no interrupt of its own and reads its parameters from a file in the current directory: a stop asked
// from outside and the iteration limit end it all the same, and a parameter file there changes nothing (its
// settings would stop it after one iteration and make it print).
TEST(SdpEngines, CsdpStopsWhenAskedAndReadsNoParameterFile) {
  engine::ConicForm form;
  engine::FormMap map;
  engine::buildForm(unitTrace(1).p, form, map);
  Log log;
  const volatile int stop = 1;
  engine::Progress stopped(log, 1.0, &stop);
  const engine::SdpResult r1 = engine::runCsdp(form, {}, stopped);
  EXPECT_EQ(r1.stop, engine::SdpResult::Stop::TimeLimit);
  EXPECT_LE(r1.iterations, 1);

  engine::Progress progress(log);
  engine::SdpOptions two;
  two.maxIterations = 2;
  const engine::SdpResult r2 = engine::runCsdp(form, two, progress);
  EXPECT_EQ(r2.stop, engine::SdpResult::Stop::IterationLimit);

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

}  // namespace
}  // namespace qvx::testing
