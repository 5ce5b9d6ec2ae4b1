/*
 * Removes the sign-free columns of a ConicForm by Gaussian elimination and later recovers their
 * values. For each free column, eliminateFree picks a pivot row, subtracts multiples of it from
 * the other rows and the objective, saves it and marks it removed; restoreFree replays those steps
 * in reverse on the engine's x, y and blocks.
 */
#include "engine/sdp/sdp_presolve.hpp"

#include <algorithm>
#include <cmath>

#include "core/sparse_merge.hpp"

namespace qvx::engine {

namespace {

double coefficient(const ConicForm::Row& r, int col) {
  for (const auto& [c, v] : r.lp)
    if (c == col) return v;
  return 0.0;
}

// row -= m * pivot, rhs included; the eliminated column drops out.
void subtract(ConicForm::Row& row, const ConicForm::Row& pivot, double m, int col) {
  // Repeats are summed and zeros dropped, then the column is erased outright in case rounding left
  // a remainder; SDP entries are appended unmerged, so a position may repeat.
  for (const auto& [c, v] : pivot.lp) row.lp.emplace_back(c, -m * v);
  sortAndMerge(row.lp, Repeats::sum, Zeros::drop);
  row.lp.erase(std::remove_if(row.lp.begin(), row.lp.end(), [&](const auto& e) { return e.first == col; }),
               row.lp.end());
  for (const ConicForm::SdpEntry& e : pivot.sdp) row.sdp.push_back({e.block, e.pos, -m * e.val});
  row.rhs -= m * pivot.rhs;
}

std::size_t size(const ConicForm::Row& r) { return r.lp.size() + r.sdp.size(); }

// <A, Z> with Z packed by rows: an off-diagonal position counts twice.
double packedInner(const std::vector<ConicForm::SdpEntry>& a, const std::vector<std::vector<double>>& blocks) {
  double sum = 0.0;
  for (const ConicForm::SdpEntry& e : a) {
    // E.g. position 2 gives r = 1 and 1 + 1 = 2, a diagonal entry with weight 1.
    const int r = static_cast<int>((std::sqrt(8.0 * e.pos + 1.0) - 1.0) / 2.0);
    sum += (e.pos == r * (r + 1) / 2 + r ? 1.0 : 2.0) * e.val * blocks[e.block][e.pos];
  }
  return sum;
}

}  // namespace

FreeColumns eliminateFree(ConicForm& f) {
  FreeColumns out;
  for (int col = 0; col < f.numCols(); ++col) {
    if (!f.free[col]) continue;
    Elimination step;
    step.col = col;
    double largest = 0.0;
    for (std::size_t i = 0; i < f.rows.size(); ++i) {
      if (f.rows[i].removed) continue;
      const double v = coefficient(f.rows[i], col);
      if (v != 0.0) {
        step.others.emplace_back(static_cast<int>(i), v);
        largest = std::max(largest, std::fabs(v));
      }
    }
    step.cost = coefficient(f.objective, col);
    // A column in no remaining row makes the form unbounded when it has a cost; either way it
    // leaves the objective.
    if (step.others.empty()) {
      if (step.cost != 0.0) out.unbounded = true;
      f.objective.lp.erase(std::remove_if(f.objective.lp.begin(), f.objective.lp.end(),
                                          [&](const auto& e) { return e.first == col; }),
                           f.objective.lp.end());
      continue;
    }
    // The sparsest row among those whose coefficient is not small against the column's largest.
    auto pivot = step.others.end();
    // The strict < keeps the first of equally sparse rows; the largest coefficient always
    // qualifies, so a pivot is found.
    for (auto it = step.others.begin(); it != step.others.end(); ++it)
      if (std::fabs(it->second) >= 0.1 * largest &&
          (pivot == step.others.end() || size(f.rows[it->first]) < size(f.rows[pivot->first])))
        pivot = it;
    step.row = pivot->first;
    step.pivot = pivot->second;
    step.others.erase(pivot);
    ConicForm::Row& r = f.rows[step.row];
    for (const auto& [i, v] : step.others) subtract(f.rows[i], r, v / step.pivot, col);
    if (step.cost != 0.0) {
      // From pivot * x + rest = rhs, x = (rhs - rest) / pivot, so the cost moves rhs * cost /
      // pivot into the constant and -rest * cost / pivot into the objective.
      f.constant += step.cost / step.pivot * r.rhs;
      subtract(f.objective, r, step.cost / step.pivot, col);
      f.objective.rhs = 0.0;
    }
    step.saved = r;
    r = ConicForm::Row();
    r.removed = true;
    out.steps.push_back(std::move(step));
  }
  return out;
}

void restoreFree(const FreeColumns& e, const std::vector<std::vector<double>>& blocks, std::vector<double>& x,
                 std::vector<double>& y) {
  // Goes backwards because a row saved earlier may still hold columns eliminated later, whose
  // values must be known first; y[row] solves pivot * y[row] + sum of v * y[i] = cost.
  for (auto it = e.steps.rbegin(); it != e.steps.rend(); ++it) {
    double rest = packedInner(it->saved.sdp, blocks);
    for (const auto& [c, v] : it->saved.lp)
      if (c != it->col) rest += v * x[c];
    x[it->col] = (it->saved.rhs - rest) / it->pivot;
    double priced = 0.0;
    for (const auto& [i, v] : it->others) priced += v * y[i];
    y[it->row] = (it->cost - priced) / it->pivot;
  }
}

}  // namespace qvx::engine
