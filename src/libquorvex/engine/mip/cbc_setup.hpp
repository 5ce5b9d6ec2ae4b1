// Everything a CbcModel needs before branchAndBound: silence, branching objects, cuts, heuristics and limits.
#pragma once

#include <CbcModel.hpp>
#include <CoinMessageHandler.hpp>
#include <OsiClpSolverInterface.hpp>
#include <utility>
#include <vector>

#include "engine/mip/mip_model.hpp"
#include "engine/shared/progress.hpp"
#include "engine/shared/settings.hpp"

namespace qvx::engine {

// Drops every message; Cbc's thread models copy the handler they are given, so this one reaches them too.
class SilentHandler : public CoinMessageHandler {
 public:
  int print() override { return 0; }
  CoinMessageHandler* clone() const override { return new SilentHandler(*this); }
};

// handler must outlive model.
void silence(CbcModel& model, SilentHandler& handler);
void addBranchingObjects(CbcModel& model, const MipModel& m);
// Cut generators and heuristics as the settings ask; linearOnly leaves out what assumes the LP objective is
// the true objective (outer approximation replaces it by an epigraph column).
void addGeneratorsAndHeuristics(CbcModel& model, const Settings& s, bool linearOnly);
// The search a callback watches: Cbc's default strategy (its cut generators, heuristics and reliability branching,
// the last not with lazy rows) without preprocessing, which would change the column space callbacks see. For settings that turn cuts or
// heuristics off it adds the generators and heuristics as those settings ask instead.
void addCallbackStrategy(CbcModel& model, const Settings& s, bool lazyRows);
// CglProbing's kind of row cuts (its sign says where it only fixes columns) without the strengthening of rows, whose
// fault the library's CglProbing::probe (cbc_setup.cpp) says.
int withoutStrengthening(int rowCuts);
// Takes that strengthening from every probing generator the model holds.
void probeWithoutStrengthening(CbcModel& model);
// Whether Cgl's calls of CglProbing::probe land in the library's definition: not in a program that loaded Cgl into its
// global scope first. Where they do not, probing must be asked for no strengthening of rows.
bool probeReplaced();
void applyLimits(CbcModel& model, const Settings& s, double elapsed, int sense, double objConst);
// Cbc's relative gap measures the objective without the model's constant; with one, the search's event handler
// keeps the user's relative gap as Cbc's absolute one, and Cbc gets none of its own.
double cbcRatioGap(const Settings& s, double objConst);

// Cbc branches on one integer column at a time. A free integer column j alone in a row r beside integer columns k
// whose coefficients there are whole multiples m_k of its own enters r only through t = x_j + sum m_k x_k, and a
// branch on any one of these columns leaves the others free to carry t's fraction: the bound never moves, and the
// tree grows without end (x1 + x3 >= 6 x4 + 1e-5 with x1, x3 free integers: millions of nodes at a gap of 9 %).
// Column j carries t instead, integral exactly where x_j is, so that a branch on it rounds the sum.
class IntegerSums {
 public:
  // Rewrites si's matrix and objective in terms of the sums it finds (at most one to a row).
  explicit IntegerSums(OsiClpSolverInterface& si);
  bool empty() const { return sums_.empty(); }
  std::vector<double> toSums(const double* x) const;
  std::vector<double> fromSums(const double* t) const;

 private:
  struct Sum {
    int row, column;
    std::vector<std::pair<int, double>> multiples;  // k, m_k
  };
  int numCols_;
  std::vector<Sum> sums_;
};

}  // namespace qvx::engine
