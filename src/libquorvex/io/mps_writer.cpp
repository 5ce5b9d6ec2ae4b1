// Free MPS writer. Fields sit at the fixed-format columns, so the file is also fixed MPS whenever names fit
// in eight characters and numbers in twelve; numbers are the shortest text that reads back exactly. A row whose
// lower side is above its upper one takes a column of its own (statesCrossedRow), which readers of ours fold back.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "io/formats.hpp"
#include "io/problem_parts.hpp"
#include "io/text_scan.hpp"

namespace qvx::io {
namespace {

class Line {
 public:
  explicit Line(std::string& out) : out_(out), start_(out.size()) {}
  ~Line() { out_ += '\n'; }
  Line& at(std::size_t col, std::string_view text) {
    std::size_t len = out_.size() - start_;
    if (len < col)
      out_.append(col - len, ' ');
    else if (len > 0)
      out_ += ' ';
    out_ += text;
    return *this;
  }
  Line& at(std::size_t col, double v) {
    at(col, std::string_view());
    appendNumber(out_, v);
    return *this;
  }

 private:
  std::string& out_;
  std::size_t start_;
};

// Field starts of fixed MPS (0-based): type, name, name, number, name, number.
constexpr std::size_t kType = 1, kName1 = 4, kName2 = 14, kNum1 = 24, kName3 = 39, kNum2 = 49;

class MpsWriter {
 public:
  MpsWriter(const Problem& p, std::ostream& out) : p_(p), w_(out) {}

  void write() {
    nameEverything();
    std::string& o = w_.buf();
    {
      Line line(o);
      line.at(0, "NAME");
      // The name is the rest of the NAME line, so it may hold blanks.
      if (!p_.name.empty() && !isBlank(p_.name.front()) && !isBlank(p_.name.back()) &&
          std::none_of(p_.name.begin(), p_.name.end(), [](char c) { return c == '\n' || c == '\r'; }))
        line.at(kName2, p_.name);
    }
    if (p_.sense < 0) o += "OBJSENSE\n    MAX\n";
    rowsSection();
    columnsSection();
    rhsSection();
    rangesSection();
    boundsSection();
    sosSection();
    quadSections();
    indicatorSection();
    o += "ENDATA\n";
    w_.flush();
  }

 private:
  void nameEverything() {
    rowNames_ = writableRowNames(p_, mpsHolds);
    const std::size_t n = static_cast<std::size_t>(p_.numCols());
    colNames_ = writableNames(p_.colNames, n, "C", mpsHolds);
    // The last column of the model, were it named and used like the column of a crossed row, would be read as one.
    if (n > 0) {
      const ColumnUse use = columnUses(p_)[n - 1];
      const Index c = static_cast<Index>(n - 1);
      if (use.row >= 0 && statesCrossedRow(p_, c, colNames_[n - 1], use, rowNames_[use.row])) {
        std::vector<std::string> names = p_.colNames;
        names.resize(n);
        names[n - 1].clear();
        colNames_ = writableNames(names, n, "C", mpsHolds);
      }
    }
    nameCrossedRows();
    objName_ = "OBJ";
    for (int k = 1; std::find(rowNames_.begin(), rowNames_.end(), objName_) != rowNames_.end(); ++k)
      objName_ = "OBJ" + std::to_string(k);
  }

  bool crossed(Index r) const {
    const double lb = p_.rowLb[r], ub = p_.rowUb[r];
    return p_.rowKind[r] == RowKind::Linear && !isInfinite(lb) && !isInfinite(ub) && lb > ub;
  }

  // The column of each crossed row (statesCrossedRow), after the model's own.
  void nameCrossedRows() {
    std::unordered_set<std::string> taken;
    for (Index r = 0; r < p_.numRows(); ++r) {
      if (!crossed(r)) continue;
      if (taken.empty()) taken.insert(colNames_.begin(), colNames_.end());
      const std::string base = mpsHolds("Rg" + rowNames_[r]) ? "Rg" + rowNames_[r] : "~r_" + std::to_string(r + 1);
      std::string name = base;
      for (int k = 1; !taken.insert(name).second; ++k) name = base + "_" + std::to_string(k);
      crossedRows_.push_back(r);
      crossedCols_.push_back(std::move(name));
    }
  }

  // The row type and right-hand side of a row lb <= a'x <= ub, and its range when it has two finite sides.
  struct RowForm {
    char type;
    double rhs;
    bool ranged = false;
    double range = 0.0;
  };
  RowForm formOf(Index r) const {
    const double lb = p_.rowLb[r], ub = p_.rowUb[r];
    if (crossed(r)) return {'E', 0.0};
    const bool lo = !isInfinite(lb), hi = !isInfinite(ub);
    if (lo && hi && lb == ub) return {'E', lb};
    if (!lo && !hi) return {'G', -kInfinity};  // a free row: an N row would be dropped by readers
    if (!lo) return {'L', ub};
    if (!hi) return {'G', lb};
    RowForm f{'L', ub, true, ub - lb};
    if (ub - f.range != lb && lb + f.range == ub) f = {'G', lb, true, ub - lb};
    return f;
  }

  void rowsSection() {
    std::string& o = w_.buf();
    o += "ROWS\n";
    Line(o).at(kType, "N").at(kName1, objName_);
    for (Index r = 0; r < p_.numRows(); ++r) {
      char t[2] = {formOf(r).type, 0};
      Line(o).at(kType, t).at(kName1, rowNames_[r]);
      w_.maybeFlush();
    }
    for (std::size_t k = 0; k < p_.indicators.size(); ++k) {
      char t[2] = {p_.indicators[k].sense == '<' ? 'L' : p_.indicators[k].sense == '>' ? 'G' : 'E', 0};
      Line(o).at(kType, t).at(kName1, rowNames_[p_.numRows() + k]);
    }
  }

  void columnsSection() {
    const Index n = p_.numCols(), m = p_.numRows();
    // Column-wise copy of the matrix, indicator rows after the model's rows.
    std::vector<std::int64_t> start(static_cast<std::size_t>(n) + 1, 0);
    for (Index c : p_.rowInd) ++start[c + 1];
    for (const Indicator& ind : p_.indicators)
      for (Index c : ind.ind) ++start[c + 1];
    for (Index c = 0; c < n; ++c) start[c + 1] += start[c];
    std::vector<std::int64_t> next(start.begin(), start.end() - 1);
    std::vector<Index> rows(static_cast<std::size_t>(start[n]));
    std::vector<double> vals(rows.size());
    for (Index r = 0; r < m; ++r)
      for (std::int64_t k = p_.rowStart[r]; k < p_.rowStart[r + 1]; ++k) {
        std::int64_t at = next[p_.rowInd[k]]++;
        rows[at] = r;
        vals[at] = p_.rowVal[k];
      }
    for (std::size_t i = 0; i < p_.indicators.size(); ++i) {
      const Indicator& ind = p_.indicators[i];
      for (std::size_t k = 0; k < ind.ind.size(); ++k) {
        std::int64_t at = next[ind.ind[k]]++;
        rows[at] = m + static_cast<Index>(i);
        vals[at] = ind.val[k];
      }
    }

    std::string& o = w_.buf();
    o += "COLUMNS\n";
    bool inMarker = false;
    int markers = 0;
    for (Index c = 0; c < n; ++c) {
      const bool integer = p_.vtype[c] == 'I' || p_.vtype[c] == 'B' || p_.vtype[c] == 'N';
      if (integer != inMarker) {
        std::string tag = "M" + std::to_string(++markers);  // short enough for fixed MPS
        Line(o).at(kName1, tag).at(kName2, "'MARKER'").at(kName3, integer ? "'INTORG'" : "'INTEND'");
        inMarker = integer;
      }
      const std::string& name = colNames_[c];
      std::vector<std::pair<const std::string*, double>> entries;
      if (p_.obj[c] != 0.0 || start[c] == start[c + 1]) entries.emplace_back(&objName_, p_.obj[c]);
      for (std::int64_t k = start[c]; k < start[c + 1]; ++k) entries.emplace_back(&rowNames_[rows[k]], vals[k]);
      for (std::size_t k = 0; k < entries.size(); k += 2) {
        Line line(o);
        line.at(kName1, name).at(kName2, *entries[k].first).at(kNum1, entries[k].second);
        if (k + 1 < entries.size()) line.at(kName3, *entries[k + 1].first).at(kNum2, entries[k + 1].second);
      }
      w_.maybeFlush();
    }
    if (inMarker)
      Line(o).at(kName1, "M" + std::to_string(markers + 1)).at(kName2, "'MARKER'").at(kName3, "'INTEND'");
    for (std::size_t k = 0; k < crossedRows_.size(); ++k)
      Line(o).at(kName1, crossedCols_[k]).at(kName2, rowNames_[crossedRows_[k]]).at(kNum1, -1.0);
  }

  void rhsSection() {
    std::string& o = w_.buf();
    o += "RHS\n";
    if (p_.objConst != 0.0) Line(o).at(kName1, "RHS").at(kName2, objName_).at(kNum1, -p_.objConst);
    for (Index r = 0; r < p_.numRows(); ++r) {
      double rhs = formOf(r).rhs;
      if (rhs != 0.0) Line(o).at(kName1, "RHS").at(kName2, rowNames_[r]).at(kNum1, rhs);
      w_.maybeFlush();
    }
    for (std::size_t k = 0; k < p_.indicators.size(); ++k)
      if (p_.indicators[k].rhs != 0.0)
        Line(o).at(kName1, "RHS").at(kName2, rowNames_[p_.numRows() + k]).at(kNum1, p_.indicators[k].rhs);
  }

  void rangesSection() {
    std::string& o = w_.buf();
    bool any = false;
    for (Index r = 0; r < p_.numRows(); ++r) {
      RowForm f = formOf(r);
      if (!f.ranged) continue;
      if (!any) o += "RANGES\n";
      any = true;
      Line(o).at(kName1, "RNG").at(kName2, rowNames_[r]).at(kNum1, f.range);
      w_.maybeFlush();
    }
  }

  void bound(const char* type, const std::string& column, const double* v = nullptr) {
    Line line(w_.buf());
    line.at(kType, type).at(kName1, "BND").at(kName2, column);
    if (v) line.at(kNum1, *v);
  }
  void bound(const char* type, Index c, const double* v = nullptr) { bound(type, colNames_[c], v); }

  void boundsSection() {
    w_.buf() += "BOUNDS\n";
    for (Index c = 0; c < p_.numCols(); ++c) {
      columnBounds(c);
      w_.maybeFlush();
    }
    for (std::size_t k = 0; k < crossedRows_.size(); ++k) {
      bound("LO", crossedCols_[k], &p_.rowLb[crossedRows_[k]]);
      bound("UP", crossedCols_[k], &p_.rowUb[crossedRows_[k]]);
    }
  }

  void columnBounds(Index c) {
    double lb, ub;
    const char t = writtenColumn(p_, c, lb, ub);
    if (t == 'B') {
      bound("BV", c);
      return;
    }
    const bool loInf = isInfinite(lb), upInf = isInfinite(ub);
    if (t == 'S' || t == 'N') {
      if (lb != 0.0) bound(loInf ? "MI" : "LO", c, &lb);
      // SC inside integer markers is read as merely semi-continuous by some readers.
      bound(t == 'N' ? "SI" : "SC", c, &ub);
    } else if (!loInf && lb == ub) {
      bound("FX", c, &lb);
    } else if (loInf && upInf) {
      bound("FR", c);
    } else {
      // An explicit lower bound of 0 keeps a negative upper bound from meaning "unbounded below" to
      // readers that follow the classic rule; PL on integers overrides readers that default them to [0, 1].
      if (loInf) bound("MI", c);
      else if (lb != 0.0 || (!upInf && ub < 0.0)) bound("LO", c, &lb);
      if (!upInf) bound("UP", c, &ub);
      else if (t == 'I') bound("PL", c);
    }
  }

  void sosSection() {
    if (p_.sos.empty()) return;
    std::string& o = w_.buf();
    o += "SOS\n";
    for (std::size_t s = 0; s < p_.sos.size(); ++s) {
      const SosSet& set = p_.sos[s];
      Line(o).at(kType, set.type == 2 ? "S2" : "S1").at(kName1, "SOS" + std::to_string(s + 1));
      for (std::size_t k = 0; k < set.ind.size(); ++k) Line(o).at(kName1, colNames_[set.ind[k]]).at(kName2 + 10, set.weight[k]);
      w_.maybeFlush();
    }
  }

  void quadEntry(Index i, Index j, double v) {
    Line(w_.buf()).at(kName1, colNames_[i]).at(kName2, colNames_[j]).at(kNum1, v);
    w_.maybeFlush();
  }

  void quadSections() {
    if (!p_.qobj.empty()) {
      // QUADOBJ holds one triangle of Q in 1/2 x'Qx: a term c x_i x_j is Q_ij = c, a term c x_i^2 is Q_ii = 2c.
      QuadTerms q = p_.qobj;
      canonicalQuad(q);
      w_.buf() += "QUADOBJ\n";
      for (std::size_t k = 0; k < q.size(); ++k)
        quadEntry(q.row[k], q.col[k], q.row[k] == q.col[k] ? 2.0 * q.val[k] : q.val[k]);
    }
    for (const QuadRowPart& part : p_.quadRows) {
      // QCMATRIX holds the whole symmetric matrix of x'Qx: an off-diagonal term is split over both triangles.
      QuadTerms q = part.terms;
      canonicalQuad(q);
      Line(w_.buf()).at(0, "QCMATRIX").at(kName2, rowNames_[part.row]);
      for (std::size_t k = 0; k < q.size(); ++k) {
        if (q.row[k] == q.col[k]) {
          quadEntry(q.row[k], q.col[k], q.val[k]);
        } else {
          quadEntry(q.row[k], q.col[k], 0.5 * q.val[k]);
          quadEntry(q.col[k], q.row[k], 0.5 * q.val[k]);
        }
      }
    }
  }

  void indicatorSection() {
    if (p_.indicators.empty()) return;
    std::string& o = w_.buf();
    o += "INDICATORS\n";
    for (std::size_t k = 0; k < p_.indicators.size(); ++k) {
      const Indicator& ind = p_.indicators[k];
      Line(o).at(kType, "IF").at(kName1, rowNames_[p_.numRows() + k]).at(kName2, colNames_[ind.binvar]).at(kNum1, static_cast<double>(ind.binval));
    }
  }

  const Problem& p_;
  ChunkedWriter w_;
  std::vector<std::string> rowNames_, colNames_;
  std::vector<Index> crossedRows_;  // the rows with crossed sides, and the names of their columns
  std::vector<std::string> crossedCols_;
  std::string objName_;
};

}  // namespace

void writeMps(const Problem& p, std::ostream& out) { MpsWriter(p, out).write(); }

}  // namespace qvx::io
