// Small helpers for the engine suites: models built in code, parameters with the library's defaults, a log that
// keeps its lines.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/problem.hpp"
#include "engine/solve.hpp"
#include "quorvex.h"

namespace qvx::testing {

constexpr double kInf = 1e20;

// The parameters an engine reads: the library's own defaults, read through the C API from an environment kept for
// the process, and the values a test changes.
class Params : public ParamView {
 public:
  Params& set(const std::string& name, double v) {
    const char* n = name.c_str();
    if (QVXgetintparaminfo(defaults(), n, nullptr, nullptr, nullptr, nullptr) != 0 &&
        QVXgetdblparaminfo(defaults(), n, nullptr, nullptr, nullptr, nullptr) != 0)
      ADD_FAILURE() << "test set an unknown parameter " << name;
    changed_[name] = v;
    return *this;
  }
  int getInt(const char* name) const override {
    int def = 0;
    if (QVXgetintparaminfo(defaults(), name, nullptr, nullptr, nullptr, &def) != 0)
      ADD_FAILURE() << "engine read an unknown int parameter " << name;
    auto it = changed_.find(name);
    return it == changed_.end() ? def : static_cast<int>(it->second);
  }
  double getDbl(const char* name) const override {
    double def = 0.0;
    if (QVXgetdblparaminfo(defaults(), name, nullptr, nullptr, nullptr, &def) != 0)
      ADD_FAILURE() << "engine read an unknown double parameter " << name;
    auto it = changed_.find(name);
    return it == changed_.end() ? def : it->second;
  }
  std::string getStr(const char*) const override { return {}; }

 private:
  static QVXenv* defaults() {
    static QVXenv* const env = [] {
      QVXenv* made = nullptr;
      if (QVXemptyenv(&made) != 0) ADD_FAILURE() << "no environment for the parameter defaults";
      return made;
    }();
    return env;
  }
  std::map<std::string, double> changed_;
};

class Log : public LogSink {
 public:
  void line(const std::string& text) override { lines.push_back(text); }
  std::string all() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
  std::vector<std::string> lines;
};

// Builds a Problem column by column and row by row.
struct Model {
  Problem p;

  Index var(double obj, double lb = 0.0, double ub = kInf, char type = 'C') {
    p.obj.push_back(obj);
    p.lb.push_back(lb);
    p.ub.push_back(ub);
    p.vtype.push_back(type);
    p.colNames.push_back("x" + std::to_string(p.obj.size() - 1));
    return p.numCols() - 1;
  }
  Index row(std::initializer_list<std::pair<Index, double>> terms, double lb, double ub) {
    return row(std::vector<std::pair<Index, double>>(terms), lb, ub);
  }
  Index row(const std::vector<std::pair<Index, double>>& terms, double lb, double ub) {
    for (auto [j, v] : terms) {
      p.rowInd.push_back(j);
      p.rowVal.push_back(v);
    }
    p.rowStart.push_back(static_cast<std::int64_t>(p.rowInd.size()));
    p.rowLb.push_back(lb);
    p.rowUb.push_back(ub);
    p.rowKind.push_back(RowKind::Linear);
    p.rowNames.push_back("r" + std::to_string(p.rowLb.size() - 1));
    return p.numRows() - 1;
  }
  void quad(Index i, Index j, double c) {
    p.qobj.row.push_back(i);
    p.qobj.col.push_back(j);
    p.qobj.val.push_back(c);
  }
};

struct Solved {
  int code = 0;
  Solution sol;
  Log log;
};

inline Solved solve(const Problem& p, const Params& params = Params(), const engine::WarmStart& warm = {}) {
  Solved r;
  r.code = engine::optimize(p, warm, params, r.log, r.sol);
  return r;
}

// How a user puts a callback-free linear MIP on each engine: both racing (the default), HiGHS alone (one
// thread), Cbc alone (an explicit simplex Method).
struct MipEngine {
  const char* name;
  Params params;
};

inline std::vector<MipEngine> mipEngines() {
  return {{"Race", Params()}, {"Highs", Params().set("NumThreads", 1)}, {"Cbc", Params().set("Method", 1)}};
}

inline double rowActivity(const Problem& p, Index i, const std::vector<double>& x) {
  double a = 0.0;
  for (auto k = p.rowStart[i]; k < p.rowStart[i + 1]; ++k) a += p.rowVal[k] * x[p.rowInd[k]];
  return a;
}

// Every row and bound holds at x within tol.
inline bool feasible(const Problem& p, const std::vector<double>& x, double tol = 1e-6) {
  for (Index j = 0; j < p.numCols(); ++j)
    if (x[j] < p.lb[j] - tol || x[j] > p.ub[j] + tol) {
      if (!((p.vtype[j] == 'S' || p.vtype[j] == 'N') && std::fabs(x[j]) <= tol)) return false;
    }
  for (Index i = 0; i < p.numRows(); ++i) {
    const double a = rowActivity(p, i, x);
    if (a < p.rowLb[i] - tol || a > p.rowUb[i] + tol) return false;
  }
  return true;
}

// Whether y (or -y) proves that no point meets p's rows and bounds: with z = A'y, the least y'(Ax) over the row
// sides exceeds the most z'x over the bounds.
inline bool provesInfeasible(const Problem& p, const std::vector<double>& y) {
  std::vector<double> z(p.numCols(), 0.0);
  for (Index i = 0; i < p.numRows(); ++i)
    for (auto k = p.rowStart[i]; k < p.rowStart[i + 1]; ++k) z[p.rowInd[k]] += p.rowVal[k] * y[i];
  for (double sign : {1.0, -1.0}) {
    double rowLeast = 0.0, colMost = 0.0;
    for (Index i = 0; i < p.numRows(); ++i)
      if (y[i] != 0.0) rowLeast += sign * y[i] * (sign * y[i] > 0.0 ? p.rowLb[i] : p.rowUb[i]);
    for (Index j = 0; j < p.numCols(); ++j)
      if (std::fabs(z[j]) > 1e-9) colMost += sign * z[j] * (sign * z[j] > 0.0 ? p.ub[j] : p.lb[j]);
    if (std::fabs(rowLeast) < 1e15 && std::fabs(colMost) < 1e15 && rowLeast - colMost > 1e-6) return true;
  }
  return false;
}

}  // namespace qvx::testing
