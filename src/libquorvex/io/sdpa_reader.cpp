// SDPA sparse format (.dat-s), read as the standard-form problem
//   max <F0, Y>  s.t.  <Fi, Y> = c_i (i = 1..m),  Y psd,
// with one semidefinite variable per block; a diagonal block (negative size) is that many scalar
// variables >= 0.

#include <cstdlib>
#include <limits>

#include "io/formats.hpp"
#include "io/problem_parts.hpp"
#include "io/text_scan.hpp"

namespace qvx::io {
namespace {

class SdpaReader {
 public:
  explicit SdpaReader(TextWindow& text)
      : window_(text), text_(text.text()), file_(text.file()), budget_(text.totalSize()) {}

  Problem read() {
    // The first two lines often carry a remark after their number ("2 =mdim").
    const long m = integer(token());
    skipLine();
    const long nblocks = integer(token());
    skipLine();
    if (m < 0 || nblocks <= 0) fail("expected the number of constraints and of blocks");
    Problem p;
    p.sense = -1;
    std::vector<long> size;
    std::vector<Index> first;  // psd variable or first column of a block
    for (long b = 0; b < nblocks; ++b) {
      size.push_back(integer(token()));
      first.push_back(0);
      if (size[b] == 0 || std::labs(size[b]) > std::numeric_limits<Index>::max() - p.numCols())
        fail("invalid block size " + std::to_string(size[b]));
      if (!(size[b] > 0 ? budget_.takeMatrix(size[b]) : budget_.takeScalars(-static_cast<double>(size[b]))))
        fail("block of size " + std::to_string(size[b]) + " too large");
      if (size[b] > 0) {
        first[b] = static_cast<Index>(p.psdVars.size());
        PsdVariable v;
        v.name = "X" + std::to_string(p.psdVars.size());
        v.obj.dim = static_cast<Index>(size[b]);
        p.psdVars.push_back(std::move(v));
      } else {
        first[b] = p.numCols();
        for (long k = 0; k < -size[b]; ++k) {
          p.colNames.push_back("C" + std::to_string(p.numCols()));
          p.obj.push_back(0.0);
          p.lb.push_back(0.0);
          p.ub.push_back(kInfinity);
          p.vtype.push_back('C');
        }
      }
    }
    for (long i = 0; i < m; ++i) {
      const double c = number(token());
      p.rowLb.push_back(c);
      p.rowUb.push_back(c);
      p.rowKind.push_back(RowKind::Linear);
      p.rowNames.push_back("R" + std::to_string(i));
    }
    std::vector<Index> tr, tc;
    std::vector<double> tv;
    PsdEntries rowPsd;
    for (std::string_view t = token(false); !t.empty(); t = token(false)) {
      // One entry per line: a token too many or too few would shift every entry after it.
      const std::size_t line = line_;
      const long mat = integer(t), blk = integer(token()), i = integer(token()), j = integer(token());
      const double v = number(token());
      if (line_ != line || !restOfLineEmpty()) fail("an entry is a line of five numbers");
      // The entries run to the end of the file: a value cut there ("0.5" -> "0.") would still parse.
      if (pos_ == text_.size() && !more()) cutShort("the file ends inside a number, without a newline");
      if (mat < 0 || mat > m) fail("matrix number " + std::to_string(mat) + " out of range");
      if (blk < 1 || blk > nblocks) fail("block number " + std::to_string(blk) + " out of range");
      const long n = std::labs(size[blk - 1]);
      if (i < 1 || i > n || j < 1 || j > n) fail("entry outside its block");
      if (size[blk - 1] < 0) {
        if (i != j) fail("off-diagonal entry in a diagonal block");
        const Index col = first[blk - 1] + static_cast<Index>(i - 1);
        if (mat == 0) {
          p.obj[col] += v;
        } else {
          tr.push_back(static_cast<Index>(mat - 1));
          tc.push_back(col);
          tv.push_back(v);
        }
        continue;
      }
      const Index var = first[blk - 1];
      SymMatrix& target = mat == 0 ? p.psdVars[var].obj : rowPsd[{static_cast<Index>(mat - 1), var}];
      target.dim = static_cast<Index>(n);
      target.row.push_back(static_cast<Index>(i - 1));
      target.col.push_back(static_cast<Index>(j - 1));
      target.val.push_back(v);
    }
    // A file of no entries at all poses nothing; it is what a cut before the first entry leaves.
    if (tv.empty() && rowPsd.empty() && !hasObjective(p)) cutShort("no matrix has an entry");
    setRowsFromTriplets(p, p.numRows(), tr, tc, tv);
    for (PsdVariable& v : p.psdVars) canonicalSym(v.obj);
    setPsdRows(p, rowPsd);
    return p;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { formatError(file_, line_, what); }
  [[noreturn]] void cutShort(const std::string& what) const { fail(what + ": the file looks cut short"); }

  static bool hasObjective(const Problem& p) {
    for (double c : p.obj)
      if (c != 0.0) return true;
    for (const PsdVariable& v : p.psdVars)
      if (!v.obj.val.empty()) return true;
    return false;
  }

  static bool separator(char c) { return isBlank(c) || c == ',' || c == '{' || c == '}' || c == '(' || c == ')'; }

  // Drops the text before pos_ and reads more; false at the end of the text.
  bool more() {
    const bool read = window_.more(pos_);
    text_ = window_.text();
    if (read) pos_ = 0;
    return read;
  }

  // The next token, a view that holds until the next call; comment lines (starting with " or *) and the rest of a
  // line after them are skipped.
  std::string_view token(bool required = true) {
    for (;;) {
      while (pos_ < text_.size() && (separator(text_[pos_]) || text_[pos_] == '\n')) {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
      }
      if (pos_ >= text_.size()) {
        if (more()) continue;
        if (required) fail("the file ends early");
        return {};
      }
      if (text_[pos_] == '"' || text_[pos_] == '*') {
        skipLine();
        continue;
      }
      std::size_t end = pos_;
      while (end < text_.size() && !separator(text_[end]) && text_[end] != '\n') ++end;
      // A token the window cuts is read again once the window holds it whole.
      if (end == text_.size() && more()) continue;
      const std::size_t start = pos_;
      pos_ = end;
      return text_.substr(start, end - start);
    }
  }

  // True when only separators or a comment follow on the current line.
  bool restOfLineEmpty() {
    std::size_t k = pos_;
    for (;;) {
      while (k < text_.size() && separator(text_[k])) ++k;
      if (k < text_.size()) break;
      const std::size_t ahead = k - pos_;
      if (!more()) return true;
      k = ahead;
    }
    return text_[k] == '\n' || text_[k] == '"' || text_[k] == '*';
  }

  void skipLine() {
    do {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    } while (pos_ == text_.size() && more());
  }

  double number(std::string_view s) const { return numberAt(s, file_, line_); }
  long integer(std::string_view s) const { return integerAt(s, file_, line_); }

  TextWindow& window_;
  std::string_view text_;
  const std::string& file_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  SizeBudget budget_;
};

}  // namespace

Problem readSdpa(TextWindow& text) { return SdpaReader(text).read(); }

}  // namespace qvx::io
