// Conic benchmark format (CBF), read and write, for models with semidefinite variables and rows beside a
// linear part. CBF has no names; a read model names its parts C<j>, R<i> and X<j>.
#include <algorithm>

#include "io/formats.hpp"
#include "io/problem_parts.hpp"
#include "io/text_scan.hpp"

namespace qvx::io {
namespace {

// The cone kinds a CBF VAR or CON list can name. cones() maps F, L+, L-, L=, Q and QR to them in
// that order; the writer only ever emits the first four.
enum class Domain { Free, NonNeg, NonPos, Zero, Quad, RotQuad };

// Sections are read in file order into member buffers (cone lists, triplets, right-hand sides),
// and only assemble() builds the Problem. Indices are range-checked against the counts known when
// the line is read. VAR must therefore come before INT, OBJACOORD and ACOORD, PSDVAR before
// OBJFCOORD and FCOORD, and CON before ACOORD, FCOORD and BCOORD; otherwise the count is still 0
// and every index fails.
class CbfReader {
 public:
  // The budget starts from the text's total size; takeMatrix and takeScalars are asked before each
  // declared matrix or cone is accepted, and a false answer fails the read.
  explicit CbfReader(TextWindow& text) : lines_(text), file_(text.file()), budget_(text.totalSize()) {}

  Problem read() {
    std::string_view key;
    std::vector<std::string> seen;
    // Here the end of the file between sections simply ends the loop; the data readers go through
    // line(), which passes true, so an end inside a section fails.
    while (nextLine(key, false)) {
      Tokens<2> t(key);
      if (t.count() != 1) fail("a section name stands alone on its line");
      const std::string_view k = t[0];
      // The first non-blank, non-comment line must be VER.
      if (seen.empty() && k != "VER") fail("a CBF file starts with its VER section");
      // Each section once: a second VAR or CON would renumber what the first one set up.
      if (std::find(seen.begin(), seen.end(), k) != seen.end()) fail("the section " + std::string(k) + " appears twice");
      seen.emplace_back(k);
      if (k == "VER") {
        long v = integer(word());
        // Only versions 1 to 3 are accepted.
        if (v < 1 || v > 3) fail("unsupported CBF version " + std::to_string(v));
      } else if (k == "OBJSENSE") {
        std::string_view s = word();
        // The sense is stored as -1 for MAX and 1 for MIN.
        if (s == "MAX") p_.sense = -1;
        else if (s == "MIN") p_.sense = 1;
        else fail("OBJSENSE is MIN or MAX");
      } else if (k == "PSDVAR") {
        // PSDVAR is a count followed by one dimension per line; the variables are named X0, X1, …
        // in that order.
        long n = count();
        for (long j = 0; j < n; ++j) {
          PsdVariable v;
          v.name = "X" + std::to_string(j);
          const long dim = integer(word());
          if (dim <= 0) fail("a semidefinite variable has a positive size");
          if (!budget_.takeMatrix(dim)) fail("semidefinite variable of dimension " + std::to_string(dim) + " too large");
          v.obj.dim = static_cast<Index>(dim);
          p_.psdVars.push_back(std::move(v));
        }
      } else if (k == "VAR") {
        // VAR sets numVars_ from its header total; cones() checks that the cone sizes add up to
        // it.
        cones(varCones_, numVars_);
      } else if (k == "CON") {
        cones(conCones_, numCons_);
      } else if (k == "INT") {
        long n = count();
        // INT indices are checked here but applied in assemble(); a repeated index just sets 'I'
        // twice.
        for (long e = 0; e < n; ++e) ints_.push_back(index(word(), numVars_, "variable"));
      } else if (k == "OBJFCOORD") {
        long n = count();
        for (long e = 0; e < n; ++e) {
          const Tokens<4> f = fields<4>();
          // Each OBJFCOORD line "j k l v" adds entry (k,l) to the objective matrix of PSD variable
          // j.
          SymMatrix& m = p_.psdVars.at(static_cast<std::size_t>(index(f[0], static_cast<long>(p_.psdVars.size()), "semidefinite variable"))).obj;
          symEntry(m, f[1], f[2], f[3]);
        }
      } else if (k == "OBJACOORD") {
        long n = count();
        // obj_ is sized only when OBJACOORD appears; repeated indices add up, so "3 1.5" and "3 2"
        // give coefficient 3.5 for column 3.
        obj_.assign(static_cast<std::size_t>(numVars_), 0.0);
        for (long e = 0; e < n; ++e) {
          const Tokens<2> f = fields<2>();
          obj_[static_cast<std::size_t>(index(f[0], numVars_, "variable"))] += number(f[1]);
        }
      } else if (k == "OBJBCOORD") {
        // OBJBCOORD holds a single number, the objective constant.
        p_.objConst = number(word());
      } else if (k == "FCOORD") {
        long n = count();
        for (long e = 0; e < n; ++e) {
          const Tokens<5> f = fields<5>();
          // Each FCOORD line "i j k l v" is an entry of row i's coefficient matrix for PSD
          // variable j.
          long i = index(f[0], numCons_, "row"), j = index(f[1], static_cast<long>(p_.psdVars.size()), "semidefinite variable");
          SymMatrix& m = rowPsd_[{static_cast<Index>(i), static_cast<Index>(j)}];
          // The matrix takes its dimension from the variable, so symEntry can range-check k and l.
          m.dim = p_.psdVars[static_cast<std::size_t>(j)].obj.dim;
          symEntry(m, f[2], f[3], f[4]);
        }
      } else if (k == "ACOORD") {
        long n = count();
        for (long e = 0; e < n; ++e) {
          const Tokens<3> f = fields<3>();
          // ACOORD triplets are kept as three parallel arrays and turned into rows in assemble().
          tRow_.push_back(static_cast<Index>(index(f[0], numCons_, "row")));
          tCol_.push_back(static_cast<Index>(index(f[1], numVars_, "variable")));
          tVal_.push_back(number(f[2]));
        }
      } else if (k == "BCOORD") {
        long n = count();
        // b_ has one slot per CON row; repeated row indices add up.
        b_.assign(static_cast<std::size_t>(numCons_), 0.0);
        for (long e = 0; e < n; ++e) {
          const Tokens<2> f = fields<2>();
          b_[static_cast<std::size_t>(index(f[0], numCons_, "row"))] += number(f[1]);
        }
      } else {
        fail("the CBF section '" + std::string(k) + "' is not supported");
      }
    }
    // An empty file, or one holding only blanks and comments, has no sections at all.
    if (seen.empty()) fail("a CBF file starts with its VER section");
    refuseCutShort(seen);
    return assemble();
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { formatError(file_, lines_.lineNo(), what); }

  // CBF has no end marker, so a file cut between sections or inside its last number can read as another model.
  // What a whole file always has is refused when missing: a newline or blank after its last number (a cut
  // number such as "0.5" -> "0." still parses), some variable, and some coefficient for rows it declares. A cut that leaves
  // only optional sections out (INT, the objective's, BCOORD) stays indistinguishable from a smaller model.
  void refuseCutShort(const std::vector<std::string>& seen) const {
    // The tail is the text after the last newline. A file ending in a newline leaves it empty; a
    // tail holding only a comment also passes.
    const std::string_view tail = lines_.unterminated();
    if (Tokens<1> t(tail); t.count() > 0 && t[0][0] != '#' && !isBlank(tail.back()))
      fail("the file ends inside a number, without a newline: it looks cut short");
    auto has = [&](std::string_view k) { return std::find(seen.begin(), seen.end(), k) != seen.end(); };
    // At least one kind of variable must have been declared.
    if (!has("VAR") && !has("PSDVAR")) fail("no VAR or PSDVAR section: the file looks cut short");
    // The writer emits an empty ACOORD for exactly this case, so its own output always passes this
    // check.
    if (numCons_ > 0 && !has("ACOORD") && !has("FCOORD") && !has("BCOORD"))
      fail("CON declares rows but no ACOORD, FCOORD or BCOORD section follows: the file looks cut short");
  }

  bool nextLine(std::string_view& out, bool required) {
    while (lines_.next(out)) {
      Tokens<1> t(out);
      // A line is skipped when it has no token or when its first token starts with '#'.
      if (t.count() == 0 || t[0][0] == '#') continue;
      return true;
    }
    if (required) fail("the file ends inside a section");
    return false;
  }
  std::string_view line() {
    std::string_view l;
    nextLine(l, true);
    return l;
  }
  // The next data line, which holds exactly N tokens.
  template <std::size_t N>
  Tokens<N> fields() {
    Tokens<N> f(line());
    // Lines must hold exactly N entries: ACOORD needs 3, FCOORD 5, and a section header or a count
    // needs 1.
    if (f.count() != N)
      fail("expected " + std::to_string(N) + " entries on the line, found " + std::to_string(f.count()));
    return f;
  }
  std::string_view word() { return fields<1>()[0]; }

  double number(std::string_view s) const { return numberAt(s, file_, lines_.lineNo()); }
  long integer(std::string_view s) const { return integerAt(s, file_, lines_.lineNo()); }
  long count() {
    long n = integer(word());
    // A count may be 0, which gives an empty section.
    if (n < 0) fail("a negative count");
    return n;
  }
  long index(std::string_view s, long size, const char* what) const {
    long i = integer(s);
    // Indices are 0-based and must lie in [0, size). For example, with 4 variables the index 4
    // fails.
    if (i < 0 || i >= size) fail(std::string(what) + " index " + std::to_string(i) + " out of range");
    return i;
  }

  // Appends the triplet as given, without folding (k,l) and (l,k) together. Objective matrices go
  // through canonicalSym in assemble().
  void symEntry(SymMatrix& m, std::string_view k, std::string_view l, std::string_view v) {
    m.row.push_back(static_cast<Index>(index(k, m.dim, "matrix row")));
    m.col.push_back(static_cast<Index>(index(l, m.dim, "matrix column")));
    m.val.push_back(number(v));
  }

  // "total k" then k lines "domain size".
  void cones(std::vector<std::pair<Domain, long>>& out, long& total) {
    // Header example: "5 2" means 5 members split into 2 cones.
    const Tokens<2> head = fields<2>();
    total = integer(head[0]);
    long k = integer(head[1]), sum = 0;
    if (total < 0 || k < 0) fail("invalid cone counts");
    for (long c = 0; c < k; ++c) {
      const Tokens<2> f = fields<2>();
      Domain d;
      if (f[0] == "F") d = Domain::Free;
      else if (f[0] == "L+") d = Domain::NonNeg;
      else if (f[0] == "L-") d = Domain::NonPos;
      else if (f[0] == "L=") d = Domain::Zero;
      else if (f[0] == "Q") d = Domain::Quad;
      else if (f[0] == "QR") d = Domain::RotQuad;
      else fail("the cone '" + std::string(f[0]) + "' is not supported");
      long size = integer(f[1]);
      if (size <= 0) fail("a cone has a positive size");
      if (!budget_.takeScalars(static_cast<double>(size))) fail("a cone of size " + std::to_string(size) + " too large");
      out.emplace_back(d, size);
      sum += size;
    }
    // With total 5, the cones "L+ 2" and "Q 3" sum to 5 and are accepted; "L+ 2" and "Q 2" fail.
    if (sum != total) fail("the cone sizes do not add up to the total");
  }

  Problem assemble() {
    const std::size_t n = static_cast<std::size_t>(numVars_);
    // obj_ is empty when no OBJACOORD section was read, so every column gets a zero objective.
    p_.obj = obj_.empty() ? std::vector<double>(n, 0.0) : std::move(obj_);
    // Columns start free (-inf to +inf) and continuous, and are named C0, C1, …; the VAR cones
    // then tighten their bounds.
    p_.lb.assign(n, -kInfinity);
    p_.ub.assign(n, kInfinity);
    p_.vtype.assign(n, 'C');
    for (std::size_t j = 0; j < n; ++j) p_.colNames.push_back("C" + std::to_string(j));
    for (long c : ints_) p_.vtype[static_cast<std::size_t>(c)] = 'I';
    Index col = 0;
    std::vector<std::pair<std::vector<Index>, bool>> quadCones;  // members, rotated
    // The cone sizes sum to numVars_, so col walks every column exactly once, in order.
    for (auto [d, size] : varCones_) {
      std::vector<Index> members;
      for (long k = 0; k < size; ++k, ++col) {
        // L+ sets lb = 0, L- sets ub = 0, and L= sets both. F, Q and QR columns keep free bounds;
        // Q and QR columns get a cone row instead.
        if (d == Domain::NonNeg || d == Domain::Zero) p_.lb[col] = 0.0;
        if (d == Domain::NonPos || d == Domain::Zero) p_.ub[col] = 0.0;
        members.push_back(col);
      }
      if (d == Domain::Quad || d == Domain::RotQuad) {
        // A Q cone needs at least 2 members and a QR cone at least 3.
        if (members.size() < (d == Domain::RotQuad ? 3u : 2u)) fail("a quadratic cone needs more members");
        quadCones.emplace_back(std::move(members), d == Domain::RotQuad);
      }
    }
    // Without BCOORD every row constant is 0.
    if (b_.empty()) b_.assign(static_cast<std::size_t>(numCons_), 0.0);
    Index row = 0;
    for (auto [d, size] : conCones_) {
      if (d == Domain::Quad || d == Domain::RotQuad) fail("quadratic cones over rows are not supported");
      for (long k = 0; k < size; ++k, ++row) {
        // A CBF row means a'x + <F,X> + b in the row's domain. With b = 4, L+ gives rowLb -4 and
        // rowUb +inf, while L= gives -4 for both bounds.
        const double b = b_[row];
        p_.rowLb.push_back(d == Domain::NonNeg || d == Domain::Zero ? -b : -kInfinity);
        p_.rowUb.push_back(d == Domain::NonPos || d == Domain::Zero ? -b : kInfinity);
        p_.rowKind.push_back(RowKind::Linear);
        p_.rowNames.push_back("R" + std::to_string(row));
      }
    }
    // The linear rows are pushed above, so p_.numRows() here counts exactly the CON rows. The
    // quadratic cone rows are appended only afterwards and are named Q0, Q1, … from the count of
    // quadRows before each append.
    setRowsFromTriplets(p_, p_.numRows(), tRow_, tCol_, tVal_);
    setPsdRows(p_, rowPsd_);
    for (PsdVariable& v : p_.psdVars) canonicalSym(v.obj);
    for (const auto& [members, rotated] : quadCones)
      appendConeRow(p_, members, rotated, "Q" + std::to_string(p_.quadRows.size()));
    return std::move(p_);
  }

  LineReader lines_;
  const std::string& file_;
  Problem p_;
  // numVars_ and numCons_ hold the totals from the VAR and CON headers; both stay 0 until their
  // section is read.
  long numVars_ = 0, numCons_ = 0;
  std::vector<std::pair<Domain, long>> varCones_, conCones_;
  std::vector<long> ints_;
  std::vector<double> obj_, b_;
  std::vector<Index> tRow_, tCol_;
  std::vector<double> tVal_;
  // The FCOORD matrices, keyed by (row, PSD variable).
  PsdEntries rowPsd_;
  SizeBudget budget_;
};

// Sections are written in the fixed order VER, OBJSENSE, PSDVAR, VAR, CON, INT, objective, row
// data, which satisfies the reader's rule that counts come before indices. variables() must run
// before constraints(), which appends the bound rows after the model rows. constraints() must run
// before rowData(), which numbers its output from cbfRows_.
class CbfWriter {
 public:
  CbfWriter(const Problem& p, std::ostream& out) : p_(p), w_(out) {}

  void write() {
    std::string& o = w_.buf();
    o += "VER\n3\n\nOBJSENSE\n";
    o += p_.sense < 0 ? "MAX\n\n" : "MIN\n\n";
    // PSDVAR is left out when there are no semidefinite variables.
    if (!p_.psdVars.empty()) {
      o += "PSDVAR\n" + std::to_string(p_.psdVars.size()) + "\n";
      for (const PsdVariable& v : p_.psdVars) o += std::to_string(v.obj.dim) + "\n";
      o += "\n";
    }
    variables();
    constraints();
    integers();
    objective();
    rowData();
    w_.flush();
  }

 private:
  // Quad and RotQuad fall to "F"; variables() and constraints() never produce them.
  static const char* domainName(Domain d) {
    switch (d) {
      case Domain::NonNeg: return "L+";
      case Domain::NonPos: return "L-";
      case Domain::Zero: return "L=";
      default: return "F";
    }
  }

  // Writes "total k" and the runs of equal domains.
  void coneList(const char* title, const std::vector<Domain>& doms) {
    // Example: the domains L+, L+, F, L+ give the header "4 3" followed by the lines "L+ 2", "F 1"
    // and "L+ 1".
    std::vector<std::pair<Domain, long>> runs;
    for (Domain d : doms) {
      if (runs.empty() || runs.back().first != d) runs.emplace_back(d, 0);
      ++runs.back().second;
    }
    std::string& o = w_.buf();
    o += std::string(title) + "\n" + std::to_string(doms.size()) + " " + std::to_string(runs.size()) + "\n";
    for (auto [d, n] : runs) o += std::string(domainName(d)) + " " + std::to_string(n) + "\n";
    o += "\n";
  }

  // Columns whose bounds are not a cone get a free domain and their bounds as extra rows.
  void variables() {
    std::vector<Domain> doms;
    for (Index j = 0; j < p_.numCols(); ++j) {
      double lb, ub;
      // A column with lb 0 and ub +inf becomes L+. A column with lb 1 and ub 5 becomes F plus two
      // bound rows, x - 1 in L+ and x - 5 in L-.
      writtenColumn(p_, j, lb, ub);
      Domain d = Domain::Free;
      if (lb == 0.0 && ub == 0.0) d = Domain::Zero;
      else if (lb == 0.0 && isInfinite(ub)) d = Domain::NonNeg;
      else if (isInfinite(lb) && ub == 0.0) d = Domain::NonPos;
      else {
        if (!isInfinite(lb)) boundRows_.push_back({j, lb, Domain::NonNeg});
        if (!isInfinite(ub)) boundRows_.push_back({j, ub, Domain::NonPos});
      }
      doms.push_back(d);
    }
    // A model without variables still gets its (empty) VAR: the reader takes a file with neither as cut short.
    if (!doms.empty() || p_.psdVars.empty()) coneList("VAR", doms);
  }

  // Each row lb <= a'x + <F,X> <= ub becomes  expr - lb in L+  and/or  expr - ub in L-.
  void constraints() {
    std::vector<Domain> doms;
    for (Index r = 0; r < p_.numRows(); ++r) {
      const double lb = p_.rowLb[r], ub = p_.rowUb[r];
      // An equality row becomes one L= row with b = -lb.
      if (!isInfinite(lb) && lb == ub) {
        cbfRows_.push_back({r, -lb});
        doms.push_back(Domain::Zero);
        continue;
      }
      // A row with both bounds finite becomes two CBF rows over the same coefficients. For
      // example, lb 1 and ub 3 give b -1 in L+ and b -3 in L-.
      if (!isInfinite(lb)) cbfRows_.push_back({r, -lb}), doms.push_back(Domain::NonNeg);
      if (!isInfinite(ub)) cbfRows_.push_back({r, -ub}), doms.push_back(Domain::NonPos);
      // A row with no finite bound is kept as an F row with b 0.
      if (isInfinite(lb) && isInfinite(ub)) cbfRows_.push_back({r, 0.0}), doms.push_back(Domain::Free);
    }
    // The bound rows get CBF indices m, m+1, … after all the cbfRows_, and rowData() follows the
    // same numbering.
    for (const BoundRow& b : boundRows_) doms.push_back(b.domain);
    if (!doms.empty()) coneList("CON", doms);
  }

  void integers() {
    std::vector<Index> ints;
    for (Index j = 0; j < p_.numCols(); ++j)
      if (p_.vtype[j] == 'I' || p_.vtype[j] == 'B') ints.push_back(j);
    if (ints.empty()) return;
    std::string& o = w_.buf();
    o += "INT\n" + std::to_string(ints.size()) + "\n";
    for (Index j : ints) o += std::to_string(j) + "\n";
    o += "\n";
  }

  // Writes one data line, the indices separated by spaces followed by the value, and calls
  // maybeFlush after each line.
  void entry(std::initializer_list<long> idx, double v) {
    std::string& o = w_.buf();
    for (long i : idx) o += std::to_string(i) + ' ';
    appendNumber(o, v);
    o += '\n';
    w_.maybeFlush();
  }

  void objective() {
    std::string& o = w_.buf();
    std::size_t nf = 0;
    // The whole entry count must be known first, because CBF puts the count before the lines.
    for (const PsdVariable& v : p_.psdVars) nf += v.obj.val.size();
    if (nf) {
      o += "OBJFCOORD\n" + std::to_string(nf) + "\n";
      for (std::size_t j = 0; j < p_.psdVars.size(); ++j) {
        const SymMatrix& m = p_.psdVars[j].obj;
        for (std::size_t k = 0; k < m.val.size(); ++k) entry({static_cast<long>(j), m.row[k], m.col[k]}, m.val[k]);
      }
      o += "\n";
    }
    // Only nonzero objective coefficients are written.
    std::size_t na = static_cast<std::size_t>(std::count_if(p_.obj.begin(), p_.obj.end(), [](double c) { return c != 0.0; }));
    if (na) {
      o += "OBJACOORD\n" + std::to_string(na) + "\n";
      for (Index j = 0; j < p_.numCols(); ++j)
        if (p_.obj[j] != 0.0) entry({j}, p_.obj[j]);
      o += "\n";
    }
    if (p_.objConst != 0.0) {
      o += "OBJBCOORD\n";
      appendNumber(o, p_.objConst);
      o += "\n\n";
    }
  }

  void rowData() {
    std::string& o = w_.buf();
    // m counts the CBF rows made from model rows; the bound rows follow at indices m to
    // m+boundRows_.size()-1.
    const long m = static_cast<long>(cbfRows_.size());
    // psdOf maps each model row to its PSD part, or to null when it has none.
    std::vector<const PsdRowPart*> psdOf(static_cast<std::size_t>(p_.numRows()), nullptr);
    for (const PsdRowPart& part : p_.psdRows) psdOf[part.row] = &part;
    std::size_t nf = 0, na = 0, nb = 0;
    for (const CbfRow& cr : cbfRows_) {
      // A ranged row split in two repeats its coefficients for each CBF row, so entries are
      // counted per CBF row, not per model row.
      if (const PsdRowPart* part = psdOf[cr.row])
        for (const SymMatrix& c : part->coef) nf += c.val.size();
      // The row's entries in the compressed row arrays run from rowStart[r] to rowStart[r+1].
      na += static_cast<std::size_t>(p_.rowStart[cr.row + 1] - p_.rowStart[cr.row]);
      nb += cr.b != 0.0;
    }
    // Each bound row adds one ACOORD entry, and a BCOORD entry only when its value is nonzero.
    na += boundRows_.size();
    for (const BoundRow& b : boundRows_) nb += b.value != 0.0;
    if (nf) {
      o += "FCOORD\n" + std::to_string(nf) + "\n";
      for (long i = 0; i < m; ++i)
        if (const PsdRowPart* part = psdOf[cbfRows_[i].row])
          for (std::size_t v = 0; v < part->var.size(); ++v) {
            const SymMatrix& c = part->coef[v];
            // The line written is "i j k l v", with i the CBF row index and j the PSD variable.
            for (std::size_t k = 0; k < c.val.size(); ++k) entry({i, part->var[v], c.row[k], c.col[k]}, c.val[k]);
          }
      o += "\n";
    }
    if (na) {
      o += "ACOORD\n" + std::to_string(na) + "\n";
      for (long i = 0; i < m; ++i) {
        const Index r = cbfRows_[i].row;
        for (std::int64_t k = p_.rowStart[r]; k < p_.rowStart[r + 1]; ++k) entry({i, p_.rowInd[k]}, p_.rowVal[k]);
      }
      // Each bound row's only coefficient is 1 on its column.
      for (std::size_t k = 0; k < boundRows_.size(); ++k) entry({m + static_cast<long>(k), boundRows_[k].col}, 1.0);
      o += "\n";
    }
    // Rows with no coefficient at all still get an (empty) ACOORD, for the same reason.
    if (m > 0 && !nf && !na && !nb) o += "ACOORD\n0\n\n";
    if (nb) {
      o += "BCOORD\n" + std::to_string(nb) + "\n";
      for (long i = 0; i < m; ++i)
        if (cbfRows_[i].b != 0.0) entry({i}, cbfRows_[i].b);
      for (std::size_t k = 0; k < boundRows_.size(); ++k)
        if (boundRows_[k].value != 0.0) entry({m + static_cast<long>(k)}, -boundRows_[k].value);
      o += "\n";
    }
  }

  // A column bound written as an extra CON row: the column, its bound, and L+ for a lower bound or
  // L- for an upper one.
  struct BoundRow {
    Index col;
    double value;
    Domain domain;
  };
  // A CBF row made from model row `row`, with its constant b (the negated bound, or 0 for a free
  // row).
  struct CbfRow {
    Index row;
    double b;
  };

  const Problem& p_;
  ChunkedWriter w_;
  std::vector<BoundRow> boundRows_;
  std::vector<CbfRow> cbfRows_;
};

}  // namespace

// Each call uses a fresh reader, so no state carries over from one file to the next.
Problem readCbf(TextWindow& text) { return CbfReader(text).read(); }

void writeCbf(const Problem& p, std::ostream& out) { CbfWriter(p, out).write(); }

}  // namespace qvx::io
