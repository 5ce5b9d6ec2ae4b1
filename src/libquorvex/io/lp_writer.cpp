// LP format writer. Ranged rows are written as "name: a'x - Rgname = 0" with l <= Rgname <= u, which
// every LP reader understands and which this library's reader folds back into the ranged row; when a
// column of the model is called Rgname, the range column takes a suffix ("Rgname_1"), as two columns of
// one name would be one column to every reader. Columns are listed in the objective (with zero costs if
// need be) whenever their order or existence would not otherwise survive, because LP readers number
// columns by first appearance.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "io/formats.hpp"
#include "io/problem_parts.hpp"
#include "io/text_scan.hpp"

namespace qvx::io {
namespace {

// Bytes of UTF-8 sequences pass, so names in other scripts survive.
bool lpNameChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (static_cast<unsigned char>(c) >= 0x80) return true;
  return std::string_view("!\"#$%&()/,.;?@_`'{}|~").find(c) != std::string_view::npos;
}

bool lpHolds(std::string_view name) {
  if (name.empty() || name.size() > 255 || (name[0] >= '0' && name[0] <= '9') || name[0] == '.') return false;
  for (char c : name)
    if (!lpNameChar(c)) return false;
  static const char* const kReserved[] = {
      "minimize", "minimise", "minimum", "min", "maximize", "maximise", "maximum", "max", "subject", "such", "st",
      "s.t.", "st.", "bounds", "bound", "generals", "general", "gen", "integers", "integer", "binaries", "binary",
      "bin", "semi", "semis", "semicontinuous", "sos", "end", "free", "inf", "infinity", "lazy", "user"};
  for (const char* k : kReserved)
    if (equalsNoCase(name, k)) return false;
  return true;
}

// The names addVars and addMVar make (x[0,1]) and names with blanks or operators, in a form LP readers take that
// still shows the name: brackets, which open quadratic terms, become parentheses, any other character the
// format refuses an underscore; a name that would read as a number or a keyword gets an underscore before it.
std::string lpRecast(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '[') c = '(';
    else if (c == ']') c = ')';
    else if (!lpNameChar(c)) c = '_';
  }
  if (!lpHolds(out)) out.insert(0, 1, '_');
  return out;
}

constexpr std::size_t kWrapAt = 100;

class LpWriter {
 public:
  LpWriter(const Problem& p, std::ostream& out) : p_(p), w_(out) {}

  // How many names the file shows otherwise than the model.
  const Renaming& renaming() const { return renaming_; }

  void write() {
    rows_ = writableRowNames(p_, lpHolds, lpRecast, &renaming_);
    nameColumns();
    nameRangeColumns();
    std::string& o = w_.buf();
    if (!p_.name.empty() && p_.name.find('\n') == std::string::npos) o += "\\Problem name: " + p_.name + "\n\n";
    o += p_.sense < 0 ? "Maximize\n" : "Minimize\n";
    objective();
    o += "Subject To\n";
    constraints();
    bounds();
    typeSection("Generals", [](char t) { return t == 'I' || t == 'N'; });
    typeSection("Binaries", [](char t) { return t == 'B'; });
    typeSection("Semi-Continuous", [](char t) { return t == 'S' || t == 'N'; });
    sosSection();
    o += "End\n";
    w_.flush();
  }

 private:
  void breakIfLong() {
    std::string& o = w_.buf();
    if (o.size() - lineStart_ > kWrapAt) {
      o += "\n  ";
      lineStart_ = o.size() - 2;
    }
  }
  void beginLine() { lineStart_ = w_.buf().size(); }

  // " 2 x", " - 2 x", " + x"; an empty name writes the constant alone.
  void term(double coef, const std::string& name, bool first) {
    breakIfLong();
    std::string& o = w_.buf();
    o += ' ';
    if (coef < 0) o += first ? "-" : "- ";
    else if (!first) o += "+ ";
    coef = std::fabs(coef);
    if (coef != 1.0 || name.empty()) {
      appendNumber(o, coef);
      if (!name.empty()) o += ' ';
    }
    o += name;
  }

  void linear(const Index* ind, const double* val, std::size_t n, bool& first) {
    for (std::size_t k = 0; k < n; ++k) {
      term(val[k], cols_[ind[k]], first);
      first = false;
    }
  }

  // "[ 2 x ^ 2 + 4 x * y ]" holds `scale` times the terms.
  void bracket(const QuadTerms& terms, double scale, bool& first) {
    QuadTerms q = terms;
    canonicalQuad(q);
    std::string& o = w_.buf();
    o += first ? " [" : " + [";
    bool inner = true;
    for (std::size_t k = 0; k < q.size(); ++k) {
      term(scale * q.val[k], cols_[q.row[k]], inner);
      inner = false;
      o += q.row[k] == q.col[k] ? " ^ 2" : " * " + cols_[q.col[k]];
    }
    o += " ]";
    first = false;
  }

  // A column that readers would take for the range column of its row (named like one, continuous, without
  // cost, used once: with coefficient -1 in a row written as an equation) is renamed, or the file would read
  // as a model without that column.
  void nameColumns() {
    const std::size_t n = static_cast<std::size_t>(p_.numCols());
    const std::vector<ColumnUse> uses = columnUses(p_);
    std::vector<std::string> names = p_.colNames;
    for (std::size_t c = 0; c < n && c < names.size(); ++c) {
      const ColumnUse& use = uses[c];
      if (use.uses == 1 && p_.rowVal[use.entry] == -1.0 && !isInfinite(p_.rowLb[use.row]) &&
          !isInfinite(p_.rowUb[use.row]) && p_.obj[c] == 0.0 && p_.vtype[c] == 'C' &&
          namesRangeColumn(names[c], rows_[use.row], static_cast<std::size_t>(use.row) + 1))
        names[c].clear();
    }
    cols_ = writableNames(names, n, "C", lpHolds, lpRecast, &renaming_);
  }

  bool ranged(Index r) const {
    const double lb = p_.rowLb[r], ub = p_.rowUb[r];
    return !isInfinite(lb) && !isInfinite(ub) && lb != ub;
  }

  void nameRangeColumns() {
    std::unordered_set<std::string> taken;
    for (Index r = 0; r < p_.numRows(); ++r) {
      if (!ranged(r)) continue;
      if (taken.empty()) taken.insert(cols_.begin(), cols_.end());
      // Readers take names of up to 255 characters; the range column of a long row name takes the row-number
      // form, which readers fold back as well.
      const std::string base = rows_[r].size() <= 240 ? "Rg" + rows_[r] : "~r_" + std::to_string(r + 1);
      std::string name = base;
      for (int k = 1; !taken.insert(name).second; ++k) name = base + "_" + std::to_string(k);
      ranges_.push_back(r);
      rangeCols_.push_back(std::move(name));
    }
  }

  // True when columns would first appear in index order and all appear somewhere.
  bool orderSurvives() const {
    std::vector<bool> seen(static_cast<std::size_t>(p_.numCols()), false);
    Index expect = 0;
    bool ok = true;
    auto visit = [&](Index c) {
      if (seen[c]) return;
      seen[c] = true;
      ok = ok && c == expect;
      ++expect;
    };
    for (Index c = 0; c < p_.numCols() && ok; ++c)
      if (p_.obj[c] != 0.0) visit(c);
    QuadTerms q = p_.qobj;
    canonicalQuad(q);
    for (std::size_t k = 0; k < q.size() && ok; ++k) visit(q.row[k]), visit(q.col[k]);
    for (Index r = 0; r < p_.numRows() && ok; ++r) {
      for (std::int64_t k = p_.rowStart[r]; k < p_.rowStart[r + 1]; ++k) visit(p_.rowInd[k]);
      if (const QuadTerms* part = quadPartOf(p_, r)) {
        QuadTerms qr = *part;
        canonicalQuad(qr);
        for (std::size_t k = 0; k < qr.size(); ++k) visit(qr.row[k]), visit(qr.col[k]);
      }
    }
    for (const Indicator& ind : p_.indicators) {
      visit(ind.binvar);
      for (Index c : ind.ind) visit(c);
    }
    return ok && expect == p_.numCols();
  }

  void objective() {
    std::string& o = w_.buf();
    beginLine();
    o += " obj:";
    bool first = true;
    const bool anchors = !orderSurvives();
    for (Index c = 0; c < p_.numCols(); ++c)
      if (anchors || p_.obj[c] != 0.0) {
        term(p_.obj[c], cols_[c], first);
        first = false;
      }
    if (!p_.qobj.empty()) {
      bracket(p_.qobj, 2.0, first);
      o += " / 2";
    }
    if (p_.objConst != 0.0) term(p_.objConst, std::string(), first);
    o += '\n';
  }

  void relation(char sense, double rhs) {
    std::string& o = w_.buf();
    o += sense == '<' ? " <= " : sense == '>' ? " >= " : " = ";
    appendNumber(o, rhs);
  }
  void relation(double lb, double ub) {
    if (!isInfinite(lb) && lb == ub) relation('=', lb);
    else if (!isInfinite(ub)) relation('<', ub);
    else relation('>', lb);
  }

  // A row without terms still needs a variable for readers that insist on one.
  void emptyRow() { w_.buf() += p_.numCols() > 0 ? " 0 " + cols_[0] : " 0"; }

  void constraints() {
    std::string& o = w_.buf();
    std::size_t nextRange = 0;
    for (Index r = 0; r < p_.numRows(); ++r) {
      beginLine();
      o += ' ';
      o += rows_[r];
      o += ':';
      bool first = true;
      const std::int64_t b = p_.rowStart[r], e = p_.rowStart[r + 1];
      linear(p_.rowInd.data() + b, p_.rowVal.data() + b, static_cast<std::size_t>(e - b), first);
      if (const QuadTerms* q = quadPartOf(p_, r)) bracket(*q, 1.0, first);
      if (ranged(r)) {
        term(-1.0, rangeCols_[nextRange++], first);
        o += " = 0";
      } else {
        if (first) emptyRow();
        relation(p_.rowLb[r], p_.rowUb[r]);
      }
      o += '\n';
      w_.maybeFlush();
    }
    for (std::size_t k = 0; k < p_.indicators.size(); ++k) {
      const Indicator& ind = p_.indicators[k];
      beginLine();
      o += ' ' + rows_[p_.numRows() + k] + ": " + cols_[ind.binvar] + (ind.binval ? " = 1 ->" : " = 0 ->");
      bool first = true;
      linear(ind.ind.data(), ind.val.data(), ind.ind.size(), first);
      if (first) emptyRow();
      relation(ind.sense, ind.rhs);
      o += '\n';
    }
  }

  void boundLine(const std::string& name, double lb, double ub) {
    std::string& o = w_.buf();
    o += ' ';
    if (isInfinite(lb) && isInfinite(ub)) {
      o += name + " free\n";
    } else if (lb == ub) {
      o += name + " = ";
      appendNumber(o, lb);
      o += '\n';
    } else if (isInfinite(ub)) {
      o += name + " >= ";
      appendNumber(o, lb);
      o += '\n';
    } else {
      if (isInfinite(lb)) o += "-inf";
      else appendNumber(o, lb);
      o += " <= " + name + " <= ";
      appendNumber(o, ub);
      o += '\n';
    }
  }

  void bounds() {
    w_.buf() += "Bounds\n";
    for (Index c = 0; c < p_.numCols(); ++c) {
      double lb, ub;
      const bool binary = writtenColumn(p_, c, lb, ub) == 'B';
      if (binary || (lb == 0.0 && isInfinite(ub))) continue;
      boundLine(cols_[c], lb, ub);
      w_.maybeFlush();
    }
    for (std::size_t k = 0; k < ranges_.size(); ++k)
      boundLine(rangeCols_[k], p_.rowLb[ranges_[k]], p_.rowUb[ranges_[k]]);
  }

  template <class Pred>
  void typeSection(const char* title, Pred pred) {
    std::string& o = w_.buf();
    bool any = false;
    beginLine();
    for (Index c = 0; c < p_.numCols(); ++c) {
      double lb, ub;
      if (!pred(writtenColumn(p_, c, lb, ub))) continue;
      if (!any) {
        o += title;
        o += '\n';
        beginLine();
      }
      any = true;
      breakIfLong();
      o += ' ' + cols_[c];
    }
    if (any) o += '\n';
  }

  void sosSection() {
    if (p_.sos.empty()) return;
    std::string& o = w_.buf();
    o += "SOS\n";
    for (std::size_t s = 0; s < p_.sos.size(); ++s) {
      const SosSet& set = p_.sos[s];
      beginLine();
      o += " s" + std::to_string(s + 1) + (set.type == 2 ? ": S2::" : ": S1::");
      for (std::size_t k = 0; k < set.ind.size(); ++k) {
        breakIfLong();
        o += ' ' + cols_[set.ind[k]] + ':';
        appendNumber(o, set.weight[k]);
      }
      o += '\n';
    }
  }

  const Problem& p_;
  ChunkedWriter w_;
  std::vector<std::string> cols_, rows_;
  std::vector<Index> ranges_;  // the ranged rows, and the names of their range columns
  std::vector<std::string> rangeCols_;
  std::size_t lineStart_ = 0;
  Renaming renaming_;
};

}  // namespace

std::string writeLp(const Problem& p, std::ostream& out) {
  LpWriter writer(p, out);
  writer.write();
  const Renaming& r = writer.renaming();
  std::string note;
  if (r.recast > 0)
    note = std::to_string(r.recast) + (r.recast == 1 ? " name" : " names") +
           " written with parentheses for brackets, '_' for other characters the LP format does not allow and '_' "
           "before a name that would read as a number or a keyword (" + r.example + ")";
  if (r.replaced > 0)
    note += (note.empty() ? "" : "; ") + std::to_string(r.replaced) + (r.replaced == 1 ? " name" : " names") +
            " written as C<index> or R<index>: repeated, the same as another name once written for the format, "
            "or too long";
  return note;
}

}  // namespace qvx::io
