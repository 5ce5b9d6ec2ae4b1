// The sub-MIPs of HiGHS's heuristics never ask the search's callback whether to stop, nor does a root's separation
// round or an LP of the search. The library's replacements end them, and the search, once the search they serve must
// stop or has lost to a rival, whatever the search's own callback says.
#include <gtest/gtest.h>

#include <interfaces/highs_c_api.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/patches/highs_search_stop.hpp"

namespace qvx::engine {
namespace {

const double kOpen = std::numeric_limits<double>::infinity();

class NoLog : public LogSink {
 public:
  void line(const std::string&) override {}
};

// Capacitated facility location, each customer served by one site: 12 sites and 30 customers make 372 binaries, enough
// for HiGHS to run its sub-MIP heuristics at the root.
struct Facility {
  std::vector<double> cost, lower, upper, rowLower, rowUpper, value;
  std::vector<HighsInt> start, index, integrality;

  Facility(int sites, int customers) {
    std::mt19937 draw(7);
    std::uniform_real_distribution<double> where(0.0, 100.0);
    std::uniform_int_distribution<int> demandOf(5, 34), capacityOf(80, 219), fixedOf(300, 899);
    std::vector<double> sx(sites), sy(sites), cx(customers), cy(customers), demand(customers);
    for (int s = 0; s < sites; ++s) sx[s] = where(draw), sy[s] = where(draw);
    for (int c = 0; c < customers; ++c) cx[c] = where(draw), cy[c] = where(draw), demand[c] = demandOf(draw);
    const auto x = [&](int s, int c) { return sites + s * customers + c; };
    for (int s = 0; s < sites; ++s) cost.push_back(fixedOf(draw));
    for (int s = 0; s < sites; ++s)
      for (int c = 0; c < customers; ++c) cost.push_back(std::hypot(sx[s] - cx[c], sy[s] - cy[c]) * demand[c]);
    lower.assign(cost.size(), 0.0);
    upper.assign(cost.size(), 1.0);
    integrality.assign(cost.size(), kHighsVarTypeInteger);
    const auto row = [&](double lo, double hi) {
      start.push_back(static_cast<HighsInt>(index.size()));
      rowLower.push_back(lo);
      rowUpper.push_back(hi);
    };
    const auto entry = [&](int column, double a) {
      index.push_back(column);
      value.push_back(a);
    };
    for (int c = 0; c < customers; ++c) {
      row(1.0, 1.0);
      for (int s = 0; s < sites; ++s) entry(x(s, c), 1.0);
    }
    for (int s = 0; s < sites; ++s) {
      row(-kOpen, 0.0);
      for (int c = 0; c < customers; ++c) entry(x(s, c), demand[c]);
      entry(s, -std::round(capacityOf(draw) * 0.4 * (100.0 / sites) * (customers / 200.0)));
    }
    for (int s = 0; s < sites; ++s)
      for (int c = 0; c < customers; ++c) {
        row(-kOpen, 0.0);
        entry(x(s, c), 1.0);
        entry(s, -1.0);
      }
  }
};

struct Outcome {
  HighsInt status = -1;
  double objective = 0.0;
  HighsInt iterations = 0;
  std::int64_t nodes = 0;
};

// The search's own callback never stops it.
void neverStops(int, const char*, const HighsCallbackDataOut*, HighsCallbackDataIn*, void*) {}

// Registers the search whose callback carries the data given, for the length of its run.
using Watch = std::function<std::unique_ptr<HighsSearchStop>(const void* callbackData)>;

Outcome solve(const Facility& f, const Watch& watch) {
  const std::unique_ptr<void, void (*)(void*)> h(Highs_create(), Highs_destroy);
  Highs_setBoolOptionValue(h.get(), "output_flag", false);
  Highs_setIntOptionValue(h.get(), "threads", 1);
  Highs_passMip(h.get(), static_cast<HighsInt>(f.cost.size()), static_cast<HighsInt>(f.rowLower.size()),
                static_cast<HighsInt>(f.value.size()), kHighsMatrixFormatRowwise, kHighsObjSenseMinimize, 0.0,
                f.cost.data(), f.lower.data(), f.upper.data(), f.rowLower.data(), f.rowUpper.data(), f.start.data(),
                f.index.data(), f.value.data(), f.integrality.data());
  int data = 0;
  Highs_setCallback(h.get(), neverStops, &data);
  Highs_startCallback(h.get(), kHighsCallbackMipInterrupt);
  const std::unique_ptr<HighsSearchStop> registered = watch ? watch(&data) : nullptr;
  Highs_run(h.get());
  Outcome r;
  r.status = Highs_getModelStatus(h.get());
  Highs_getDoubleInfoValue(h.get(), "objective_function_value", &r.objective);
  Highs_getIntInfoValue(h.get(), "simplex_iteration_count", &r.iterations);
  Highs_getInt64InfoValue(h.get(), "mip_node_count", &r.nodes);
  return r;
}

class HighsSearchStopTest : public ::testing::Test {
 protected:
  const Facility f{12, 30};
  NoLog log;
  const volatile int stop = 1;
  Progress running{log}, stopped{log, 1.0, &stop};
};

TEST_F(HighsSearchStopTest, AStoppedSearchEndsInItsFirstLpThoughItsCallbackNeverStopsIt) {
  const Outcome whole = solve(f, nullptr);
  ASSERT_EQ(whole.status, kHighsModelStatusOptimal);
  // The root's LP alone takes hundreds of iterations; stopped, it ends before its first.
  ASSERT_GT(whole.iterations, 100);
  const std::vector<std::pair<const char*, Watch>> stops = {
      {"stopped", [&](const void* data) { return std::make_unique<HighsSearchStop>(data, stopped); }},
      {"lost to its rival",
       [&](const void* data) {
         return std::make_unique<HighsSearchStop>(data, running, [](std::int64_t, std::int64_t) { return true; });
       }},
  };
  for (const auto& [why, watch] : stops) {
    SCOPED_TRACE(why);
    const Outcome cut = solve(f, watch);
    EXPECT_EQ(cut.status, kHighsModelStatusInterrupt);
    EXPECT_LE(cut.iterations, 1);
  }
}

// A rival that stops the search once its reading passes the rival's own end must never stop a search that would
// have ended below it: every reading it is given stays within the counts the search ends with.
TEST_F(HighsSearchStopTest, TheRivalIsGivenCountsTheSearchReachesByItsEnd) {
  std::int64_t iterations = 0, nodes = 0;
  const Outcome whole = solve(f, [&](const void* data) {
    return std::make_unique<HighsSearchStop>(data, running, [&](std::int64_t i, std::int64_t n) {
      iterations = std::max(iterations, i);
      nodes = std::max(nodes, n);
      return false;
    });
  });
  ASSERT_EQ(whole.status, kHighsModelStatusOptimal);
  EXPECT_LE(iterations, whole.iterations);
  EXPECT_LE(nodes, whole.nodes);
  // The readings follow the search's LPs, not only its checks.
  EXPECT_GT(iterations, whole.iterations / 2);
}

}  // namespace
}  // namespace qvx::engine
