// LP format reader: objective (constant and "[ ... ] / 2" quadratic part), constraints (ranges, quadratic
// rows, indicators), Bounds, Generals, Binaries, Semi-Continuous, SOS, End. A ranged row written as
// "name: a'x - Rgname = r" (or with "~r_<row number>") with bounds on that column, the way LP writers
// without range syntax express ranges, reads back as the ranged row it stands for.
#include <algorithm>
#include <deque>
#include <initializer_list>

#include "io/formats.hpp"
#include "io/name_table.hpp"
#include "io/problem_parts.hpp"
#include "io/text_scan.hpp"

namespace qvx::io {
namespace {

enum class Tok { End, Name, Number, Plus, Minus, Times, Power, Slash, LBracket, RBracket, Colon, DoubleColon,
                 Less, Greater, Equal, Arrow };

struct Token {
  Tok kind = Tok::End;
  std::string_view text;
  double value = 0.0;
  bool lineStart = false;
  std::size_t line = 0;
};

bool nameChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '"': case '#': case '$': case '%': case '&': case '(': case ')': case '/': case ',':
    case '.': case ';': case '?': case '@': case '_': case '`': case '\'': case '{': case '}': case '|':
    case '~': return true;
    default: return static_cast<unsigned char>(c) >= 0x80;
  }
}

// Tokens of the text, read through a window: a token's text, and the tokens peeked ahead, hold until the next
// token is read.
class Lexer {
 public:
  explicit Lexer(TextWindow& window) : window_(window), text_(window.text()), file_(window.file()) {}

  const Token& peek(std::size_t k = 0) {
    while (ahead_.size() <= k) ahead_.push_back(scan());
    return ahead_[k];
  }
  Token next() {
    Token t = peek();
    ahead_.pop_front();
    lastLine_ = t.line;
    return t;
  }
  // At the next token: for what is missing or unexpected.
  [[noreturn]] void fail(const std::string& what) { formatError(file_, peek().line, what); }
  // At the token read last: for what was wrong with it.
  [[noreturn]] void failRead(const std::string& what) const { formatError(file_, lastLine_, what); }
  const std::string& problemName() const { return problemName_; }

 private:
  Token scan() {
    bool lineStart = fileStart_;
    fileStart_ = false;
    for (;;) {
      if (pos_ >= text_.size()) {
        if (!more()) return Token{Tok::End, {}, 0.0, true, line_};
        continue;
      }
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
        lineStart = true;
      } else if (isBlank(c)) {
        ++pos_;
      } else if (c == '\\') {
        skipComment();
      } else {
        break;
      }
    }
    // Near the window's end more is read first, so that an operator of two characters lies in the window; a name or
    // number that runs to the window's end is read on below.
    while (text_.size() - pos_ < kTokenSlack && more()) {
    }
    Token t;
    t.lineStart = lineStart;
    t.line = line_;
    const std::size_t start = pos_;
    const char c = text_[pos_];
    const char d = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    auto op = [&](Tok kind, std::size_t len) {
      pos_ += len;
      t.kind = kind;
      t.text = text_.substr(start, len);
      return t;
    };
    switch (c) {
      case '+': return op(Tok::Plus, 1);
      case '-': return d == '>' ? op(Tok::Arrow, 2) : op(Tok::Minus, 1);
      case '*': return op(Tok::Times, 1);
      case '^': return op(Tok::Power, 1);
      case '/': return op(Tok::Slash, 1);
      case '[': return op(Tok::LBracket, 1);
      case ']': return op(Tok::RBracket, 1);
      case ':': return d == ':' ? op(Tok::DoubleColon, 2) : op(Tok::Colon, 1);
      case '<': return op(Tok::Less, d == '=' ? 2 : 1);
      case '>': return op(Tok::Greater, d == '=' ? 2 : 1);
      case '=':
        if (d == '<') return op(Tok::Less, 2);
        if (d == '>') return op(Tok::Greater, 2);
        return op(Tok::Equal, 1);
      default: break;
    }
    if ((c >= '0' && c <= '9') || (c == '.' && d >= '0' && d <= '9')) {
      // The number is parsed within the run of characters a number may hold, so its value does not depend on
      // where the window ends ("1.0e" then "+1" would read as 1.0 and a name e).
      const std::size_t run = runEnd(numberChar);
      auto r = std::from_chars(text_.data() + pos_, text_.data() + run, t.value);
      const std::size_t end = static_cast<std::size_t>(r.ptr - text_.data());
      if (r.ec == std::errc::result_out_of_range) t.value = outOfRangeNumber(text_.substr(pos_, end - pos_));
      t.kind = Tok::Number;
      t.text = text_.substr(pos_, end - pos_);
      pos_ = end;
      return t;
    }
    if (!nameChar(c)) formatError(file_, line_, "unexpected character '" + std::string(1, c) + "'");
    const std::size_t end = runEnd([](char k, char) { return nameChar(k); });
    t.kind = Tok::Name;
    t.text = text_.substr(pos_, end - pos_);
    pos_ = end;
    return t;
  }

  // A superset of what from_chars takes in a number: digits, a point, an exponent with its sign.
  static bool numberChar(char c, char previous) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' ||
           ((c == '+' || c == '-') && (previous == 'e' || previous == 'E'));
  }

  // The end of the run of characters from pos_ that part(character, the one before) takes, the window read on
  // until it holds the character after the run or the text ends: a token is parsed whole wherever the window cuts.
  template <class Part>
  std::size_t runEnd(Part part) {
    std::size_t end = pos_ + 1;
    for (;;) {
      while (end < text_.size() && part(text_[end], text_[end - 1])) ++end;
      const std::size_t length = end - pos_;
      if (end < text_.size() || !more()) return end;
      end = length;  // more() moved the token to the window's start
    }
  }

  // Drops the text before pos_ and reads more. The tokens peeked ahead keep their text in a copy, which lasts
  // until the call after next: a token returned by next() is used before the following one is read.
  bool more() {
    if (window_.atEnd()) return false;
    std::string& saved = saved_[flip_ ^= 1];
    saved.clear();
    std::size_t need = 0;
    for (const Token& t : ahead_) need += t.text.size();
    saved.reserve(need);
    for (Token& t : ahead_) {
      const std::size_t at = saved.size();
      saved.append(t.text);
      t.text = std::string_view(saved).substr(at, t.text.size());
    }
    const bool read = window_.more(pos_);
    text_ = window_.text();
    if (read) pos_ = 0;
    return read;
  }

  // A comment from pos_: "\\" to the end of its line or "\\*" to "*\\". A long one is dropped from the window as
  // it is read, so it costs no memory; only one the window holds whole can name the problem.
  void skipComment() {
    if (pos_ + 1 >= text_.size()) more();
    const bool block = pos_ + 1 < text_.size() && text_[pos_ + 1] == '*';
    const std::string_view close = block ? std::string_view("*\\") : std::string_view("\n");
    const std::size_t open = block ? 2 : 1;
    std::size_t from = pos_ + open;  // where the search for its end goes on
    bool whole = true;
    std::size_t end = text_.find(close, from);
    while (end == std::string_view::npos) {
      // The last character may begin the closing pair.
      const std::size_t searched = std::max(from, text_.size() - (close.size() - 1));
      countLines(from, searched);
      from = searched;
      if (from - pos_ > kNamedComment) {
        whole = false;
        pos_ = from;
      }
      const std::size_t ahead = from - pos_;
      if (!more()) break;
      from = ahead;
      end = text_.find(close, from);
    }
    end = end == std::string_view::npos ? text_.size() : end + (block ? 2 : 0);
    countLines(from, end);
    if (whole) noteProblemName(text_.substr(pos_ + open, end - pos_ - open));
    pos_ = end;
  }

  void countLines(std::size_t from, std::size_t to) {
    line_ += static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(from),
                                                 text_.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
  }

  // Writers record the model's name in a leading comment "\\Problem name: ...".
  void noteProblemName(std::string_view comment) {
    std::size_t at = comment.find("Problem name:");
    if (at == std::string_view::npos || !problemName_.empty()) return;
    std::string_view rest = comment.substr(at + 13);
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && (isBlank(rest.back()) || rest.back() == '\\' || rest.back() == '*')) rest.remove_suffix(1);
    problemName_ = rest;
  }

  static constexpr std::size_t kNamedComment = 1 << 16, kTokenSlack = 256;

  TextWindow& window_;
  std::string_view text_;
  const std::string& file_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  bool fileStart_ = true;
  std::deque<Token> ahead_;
  std::string saved_[2];
  unsigned flip_ = 0;
  std::size_t lastLine_ = 1;
  std::string problemName_;
};

enum class Section { None, Objective, Constraints, Bounds, Generals, Binaries, Semis, Sos, End };

struct Row {
  std::string name;
  std::vector<Index> ind;
  std::vector<double> val;
  QuadTerms quad;
  bool quadratic = false;
  double lb = 0.0, ub = 0.0;
};

struct Expr {
  std::vector<Index> ind;
  std::vector<double> val;
  QuadTerms quad;
  double constant = 0.0;
  bool hasTerms() const { return !ind.empty() || !quad.empty(); }
};

class LpReader {
 public:
  explicit LpReader(TextWindow& text) : lex_(text), file_(text.file()) {}

  Problem read() {
    while (section_ != Section::End) {
      const Token& t = lex_.peek();
      // A file cut short would otherwise read as a smaller model.
      if (t.kind == Tok::End) lex_.fail("the file ends before its End line");
      if (t.lineStart && t.kind == Tok::Name && sectionHeader()) continue;
      switch (section_) {
        case Section::None: lex_.fail("expected Minimize or Maximize");
        case Section::Objective: objective(); break;
        case Section::Constraints: constraint(); break;
        case Section::Bounds: boundStatement(); break;
        case Section::Generals:
        case Section::Binaries:
        case Section::Semis: typeStatement(); break;
        case Section::Sos: sosStatement(); break;
        case Section::End: break;
      }
    }
    return assemble();
  }

 private:
  struct Header {
    Section section = Section::None;
    std::size_t tokens = 0;  // how many tokens the keyword spans
    int sense = 0;
  };

  // The section keyword starting at the next token, if it starts a line.
  Header header() {
    const Token& t = lex_.peek();
    if (!t.lineStart || t.kind != Tok::Name) return {};
    // t stays in place while the tokens after it are read, but not every view of its text does.
    auto is = [&t](const char* word) { return equalsNoCase(t.text, word); };
    auto any = [&is](std::initializer_list<const char*> words) {
      for (const char* k : words)
        if (is(k)) return true;
      return false;
    };
    auto pair = [&](const char* first, const char* second) {
      return is(first) && lex_.peek(1).kind == Tok::Name && equalsNoCase(lex_.peek(1).text, second);
    };
    if (any({"minimize", "minimise", "minimum", "min"})) return {Section::Objective, 1, 1};
    if (any({"maximize", "maximise", "maximum", "max"})) return {Section::Objective, 1, -1};
    if (pair("subject", "to") || pair("such", "that") || pair("lazy", "constraints") || pair("user", "cuts"))
      return {Section::Constraints, 2};
    if (any({"st", "s.t.", "st."})) return {Section::Constraints, 1};
    if (any({"bounds", "bound"})) return {Section::Bounds, 1};
    if (any({"generals", "general", "gen", "integers", "integer"})) return {Section::Generals, 1};
    if (any({"binaries", "binary", "bin"})) return {Section::Binaries, 1};
    if (is("semi") && lex_.peek(1).kind == Tok::Minus && lex_.peek(2).kind == Tok::Name)
      return {Section::Semis, 3};
    if (any({"semis", "semi", "semicontinuous"})) return {Section::Semis, 1};
    if (is("sos") && lex_.peek(1).kind != Tok::Colon) return {Section::Sos, 1};
    if (is("end")) return {Section::End, 1};
    return {};
  }

  bool atSection() { return lex_.peek().kind == Tok::End || header().section != Section::None; }

  // Consumes a section keyword at the start of a line.
  bool sectionHeader() {
    const Header h = header();
    if (h.section == Section::None) return false;
    if (h.section == Section::Objective) {
      if (sawObjective_) lex_.fail("a second objective section");
      sawObjective_ = true;
      sense_ = h.sense;
    }
    for (std::size_t k = 0; k < h.tokens; ++k) lex_.next();
    section_ = h.section;
    return true;
  }

  Index column(std::string_view name) {
    const NameTable::Inserted column = colIndex_.insert(name, static_cast<Index>(colNames_.size()));
    if (column.added) {
      colNames_.push_back(column.key);
      obj_.push_back(0.0);
      lb_.push_back(0.0);
      ub_.push_back(kInfinity);
      vtype_.push_back('C');
      lbSet_.push_back(false);
      ubSet_.push_back(false);
    }
    return column.index;
  }

  bool isInfName(std::string_view s) { return equalsNoCase(s, "inf") || equalsNoCase(s, "infinity"); }

  // An optional label "name:" before an objective, a constraint or an SOS set. Some writers mark a range
  // row's label with a leading minus ("-R1: 2 <= x + y <= 8"); names cannot hold one, so it is dropped.
  std::string label() {
    const std::size_t k = lex_.peek().kind == Tok::Minus ? 1 : 0;
    if (lex_.peek(k).kind == Tok::Name && lex_.peek(k + 1).kind == Tok::Colon && (k == 1 || !atSection())) {
      if (k) lex_.next();
      std::string name(lex_.next().text);
      lex_.next();
      return name;
    }
    return {};
  }

  // [sign] number, where the number may be inf/infinity.
  bool signedNumber(double& v) {
    double sign = 1.0;
    std::size_t k = 0;
    while (lex_.peek(k).kind == Tok::Plus || lex_.peek(k).kind == Tok::Minus) {
      if (lex_.peek(k).kind == Tok::Minus) sign = -sign;
      ++k;
    }
    const Token& t = lex_.peek(k);
    if (t.kind == Tok::Number) {
      v = sign * t.value;
    } else if (t.kind == Tok::Name && isInfName(t.text)) {
      v = sign * kInfinity;
    } else {
      return false;
    }
    for (std::size_t i = 0; i <= k; ++i) lex_.next();
    if (v >= kInfinity) v = kInfinity;
    if (v <= -kInfinity) v = -kInfinity;
    return true;
  }

  void quadBracket(Expr& e, double sign, bool objective) {
    lex_.next();  // [
    QuadTerms q;
    bool first = true;
    for (;;) {
      double s = 1.0;
      bool signSeen = false;
      while (lex_.peek().kind == Tok::Plus || lex_.peek().kind == Tok::Minus) {
        if (lex_.next().kind == Tok::Minus) s = -s;
        signSeen = true;
      }
      if (lex_.peek().kind == Tok::RBracket) break;
      if (!first && !signSeen) lex_.fail("expected + or - between quadratic terms");
      first = false;
      double coef = s;
      if (lex_.peek().kind == Tok::Number) coef *= lex_.next().value;
      if (lex_.peek().kind != Tok::Name) lex_.fail("expected a variable in the quadratic part");
      Index i = column(lex_.next().text), j;
      if (lex_.peek().kind == Tok::Power) {
        lex_.next();
        const Token t = lex_.next();
        if (t.kind != Tok::Number || t.value != 2.0) lex_.failRead("only squares (^ 2) are allowed");
        j = i;
      } else if (lex_.peek().kind == Tok::Times) {
        lex_.next();
        if (lex_.peek().kind != Tok::Name) lex_.fail("expected a variable after *");
        j = column(lex_.next().text);
      } else {
        lex_.fail("expected ^ 2 or * in the quadratic part");
      }
      q.row.push_back(i);
      q.col.push_back(j);
      q.val.push_back(coef);
    }
    lex_.next();  // ]
    double scale = sign;
    if (objective) {
      if (lex_.peek().kind != Tok::Slash) lex_.fail("the objective's quadratic part ends with ] / 2");
      lex_.next();
      const Token t = lex_.next();
      if (t.kind != Tok::Number || t.value != 2.0) lex_.fail("the objective's quadratic part ends with ] / 2");
      scale *= 0.5;
    }
    for (std::size_t k = 0; k < q.size(); ++k) {
      e.quad.row.push_back(q.row[k]);
      e.quad.col.push_back(q.col[k]);
      e.quad.val.push_back(scale * q.val[k]);
    }
  }

  // A sum of terms "[sign] [coef] name", quadratic brackets and constants, up to the first token that
  // cannot continue it.
  void expression(Expr& e, bool objective) {
    bool first = true;
    for (;;) {
      if (atSection()) return;
      double sign = 1.0;
      bool signSeen = false;
      std::size_t k = 0;
      while (lex_.peek(k).kind == Tok::Plus || lex_.peek(k).kind == Tok::Minus) {
        if (lex_.peek(k).kind == Tok::Minus) sign = -sign;
        signSeen = true;
        ++k;
      }
      const Token t = lex_.peek(k);  // a copy: the tokens before it are consumed below
      const bool term = t.kind == Tok::Number || t.kind == Tok::LBracket ||
                        (t.kind == Tok::Name && !(t.lineStart && k == 0 && atSection()) &&
                         !(lex_.peek(k + 1).kind == Tok::Colon && k == 0));
      if (!term || (!first && !signSeen)) {
        if (signSeen) lex_.fail("expected a term after the sign");
        return;
      }
      for (std::size_t i = 0; i < k; ++i) lex_.next();
      first = false;
      if (t.kind == Tok::LBracket) {
        quadBracket(e, sign, objective);
        continue;
      }
      double coef = sign;
      if (lex_.peek().kind == Tok::Number) {
        coef *= lex_.next().value;
        if (lex_.peek().kind == Tok::Times) lex_.next();
        if (lex_.peek().kind != Tok::Name || lex_.peek(1).kind == Tok::Colon || atSection()) {
          e.constant += coef;
          continue;
        }
      }
      if (isInfName(lex_.peek().text)) lex_.fail("infinity is not a coefficient");
      e.ind.push_back(column(lex_.next().text));
      e.val.push_back(coef);
    }
  }

  void objective() {
    label();
    Expr e;
    expression(e, true);
    if (!atSection()) lex_.fail("unexpected '" + std::string(lex_.peek().text) + "' in the objective");
    for (std::size_t k = 0; k < e.ind.size(); ++k) obj_[e.ind[k]] += e.val[k];
    for (std::size_t k = 0; k < e.quad.size(); ++k) {
      qobj_.row.push_back(e.quad.row[k]);
      qobj_.col.push_back(e.quad.col[k]);
      qobj_.val.push_back(e.quad.val[k]);
    }
    objConst_ += e.constant;
  }

  char relation() {
    Tok k = lex_.peek().kind;
    if (k != Tok::Less && k != Tok::Greater && k != Tok::Equal) return 0;
    lex_.next();
    return k == Tok::Less ? '<' : k == Tok::Greater ? '>' : '=';
  }

  double rhsNumber() {
    double v;
    if (!signedNumber(v)) lex_.fail("expected a number on the right-hand side");
    return v;
  }

  static void sideBounds(char rel, double rhs, double& lb, double& ub) {
    lb = rel == '<' ? -kInfinity : rhs;
    ub = rel == '>' ? kInfinity : rhs;
  }

  void constraint() {
    const std::string name = label();
    // Indicator: "b = 1 -> a'x <= r".
    if (lex_.peek().kind == Tok::Name && lex_.peek(1).kind == Tok::Equal && lex_.peek(2).kind == Tok::Number &&
        lex_.peek(3).kind == Tok::Arrow) {
      indicator(name);
      return;
    }
    Expr e;
    expression(e, false);
    Row row;
    char rel = relation();
    if (!rel) lex_.fail("expected <=, >= or = in a constraint");
    if (!e.hasTerms()) {
      // "l <= a'x [<= u]" or "r >= a'x".
      const double left = e.constant;
      e.constant = 0.0;
      expression(e, false);
      char rel2 = e.hasTerms() ? relation() : 0;
      if (rel2) {
        if (rel2 != rel || rel == '=') lex_.failRead("a range reads l <= a'x <= u");
        double right = rhsNumber();
        row.lb = (rel == '<' ? left : right) - e.constant;
        row.ub = (rel == '<' ? right : left) - e.constant;
      } else if (e.hasTerms()) {
        sideBounds(rel == '<' ? '>' : rel == '>' ? '<' : '=', left - e.constant, row.lb, row.ub);
      } else {
        // "0 <= 5": a row without variables, the left side being its (empty) expression.
        sideBounds(rel, e.constant - left, row.lb, row.ub);
      }
    } else {
      sideBounds(rel, rhsNumber() - e.constant, row.lb, row.ub);
    }
    row.name = name.empty() ? "R" + std::to_string(rows_.size()) : std::string(name);
    keepNonzeros(e, row.ind, row.val);
    row.quadratic = !e.quad.empty();
    if (row.quadratic && !isInfinite(row.lb) && !isInfinite(row.ub) && row.lb != row.ub)
      lex_.failRead("a quadratic constraint cannot be a range");
    row.quad = std::move(e.quad);
    rows_.push_back(std::move(row));
  }

  // Writers anchor empty rows with a zero term; explicit zeros carry nothing.
  static void keepNonzeros(const Expr& e, std::vector<Index>& ind, std::vector<double>& val) {
    for (std::size_t k = 0; k < e.ind.size(); ++k)
      if (e.val[k] != 0.0) {
        ind.push_back(e.ind[k]);
        val.push_back(e.val[k]);
      }
  }

  void indicator(std::string_view name) {
    Indicator ind;
    ind.name = name.empty() ? "GC" + std::to_string(indicators_.size()) : std::string(name);
    ind.binvar = column(lex_.next().text);
    lex_.next();
    const double v = lex_.next().value;
    if (v != 0.0 && v != 1.0) lex_.failRead("an indicator value is 0 or 1");
    ind.binval = static_cast<int>(v);
    lex_.next();  // ->
    Expr e;
    expression(e, false);
    if (!e.quad.empty()) lex_.failRead("an indicator constraint is linear");
    char rel = relation();
    if (!rel) lex_.fail("expected <=, >= or = in an indicator constraint");
    ind.sense = rel;
    ind.rhs = rhsNumber() - e.constant;
    keepNonzeros(e, ind.ind, ind.val);
    indicators_.push_back(std::move(ind));
  }

  void setLower(Index c, double v) {
    lb_[c] = v;
    lbSet_[c] = true;
  }
  void setUpper(Index c, double v) {
    ub_[c] = v;
    ubSet_[c] = true;
  }
  void applyBound(Index c, char rel, double v, bool columnOnLeft) {
    if (rel == '=') {
      setLower(c, v);
      setUpper(c, v);
    } else if ((rel == '<') == columnOnLeft) {
      setUpper(c, v);
    } else {
      setLower(c, v);
    }
  }

  void boundStatement() {
    double v;
    if (signedNumber(v)) {
      char rel = relation();
      if (!rel || lex_.peek().kind != Tok::Name) lex_.fail("expected a bound such as l <= x <= u");
      Index c = column(lex_.next().text);
      applyBound(c, rel, v, false);
      if (char rel2 = relation()) applyBound(c, rel2, rhsNumber(), true);
      return;
    }
    if (lex_.peek().kind != Tok::Name) lex_.fail("expected a bound");
    Index c = column(lex_.next().text);
    if (lex_.peek().kind == Tok::Name && equalsNoCase(lex_.peek().text, "free")) {
      lex_.next();
      setLower(c, -kInfinity);
      setUpper(c, kInfinity);
      return;
    }
    char rel = relation();
    if (!rel) lex_.fail("expected <=, >=, = or free after a variable in Bounds");
    applyBound(c, rel, rhsNumber(), true);
  }

  void typeStatement() {
    const Token t = lex_.next();
    if (t.kind != Tok::Name) formatError(file_, t.line, "expected a variable name");
    Index c = column(t.text);
    char& vt = vtype_[c];
    if (section_ == Section::Generals) {
      vt = vt == 'S' ? 'N' : (vt == 'N' ? 'N' : 'I');
    } else if (section_ == Section::Binaries) {
      vt = 'B';
      if (!lbSet_[c]) lb_[c] = 0.0;
      if (!ubSet_[c]) ub_[c] = 1.0;
    } else {
      vt = (vt == 'I' || vt == 'B' || vt == 'N') ? 'N' : 'S';
    }
  }

  void sosStatement() {
    label();
    const Token t = lex_.next();
    SosSet set;
    const bool typed = t.kind == Tok::Name && (equalsNoCase(t.text, "S1") || equalsNoCase(t.text, "S2"));
    if (typed) set.type = t.text[1] - '0';
    if (!typed || lex_.next().kind != Tok::DoubleColon)
      formatError(file_, t.line, "an SOS set reads name: S1:: x:1 y:2 ...");
    while (lex_.peek().kind == Tok::Name && lex_.peek(1).kind == Tok::Colon && lex_.peek(2).kind == Tok::Number &&
           !atSection()) {
      set.ind.push_back(column(lex_.next().text));
      lex_.next();
      set.weight.push_back(lex_.next().value);
    }
    sos_.push_back(std::move(set));
  }

  // Folds the range columns back into their rows; returns the new index of every column (-1 for
  // a folded one).
  std::vector<Index> foldRanges() {
    std::vector<int> uses(colNames_.size(), 0);
    for (const Row& r : rows_)
      for (Index c : r.ind) ++uses[c];
    auto markUsed = [&uses](const QuadTerms& q) {
      for (std::size_t k = 0; k < q.size(); ++k) uses[q.row[k]] += 2, uses[q.col[k]] += 2;
    };
    markUsed(qobj_);
    for (const Row& r : rows_) markUsed(r.quad);
    for (const SosSet& s : sos_)
      for (Index c : s.ind) uses[c] += 2;
    for (const Indicator& ind : indicators_) {
      uses[ind.binvar] += 2;
      for (Index c : ind.ind) uses[c] += 2;
    }
    std::vector<Index> newIndex(colNames_.size());
    std::vector<bool> folded(colNames_.size(), false);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      Row& r = rows_[i];
      if (r.lb != r.ub) continue;
      for (std::size_t k = 0; k < r.ind.size(); ++k) {
        Index c = r.ind[k];
        if (r.val[k] != -1.0 || uses[c] != 1 || obj_[c] != 0.0 || vtype_[c] != 'C') continue;
        if (!namesRangeColumn(colNames_[c], r.name, i + 1)) continue;
        // a'x - s = rhs with l <= s <= u  is  rhs + l <= a'x <= rhs + u.
        const double rhs = r.lb;
        r.lb = isInfinite(lb_[c]) ? -kInfinity : rhs + lb_[c];
        r.ub = isInfinite(ub_[c]) ? kInfinity : rhs + ub_[c];
        folded[c] = true;
        r.ind.erase(r.ind.begin() + static_cast<std::ptrdiff_t>(k));
        r.val.erase(r.val.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      }
    }
    Index next = 0;
    for (std::size_t c = 0; c < colNames_.size(); ++c) newIndex[c] = folded[c] ? -1 : next++;
    return newIndex;
  }

  Problem assemble() {
    if (!sawObjective_) lex_.fail("expected Minimize or Maximize");
    const std::vector<Index> at = foldRanges();
    auto remap = [&at](Index& c) { c = at[c]; };
    auto remapQuad = [&](QuadTerms& q) {
      std::for_each(q.row.begin(), q.row.end(), remap);
      std::for_each(q.col.begin(), q.col.end(), remap);
      canonicalQuad(q);
    };
    Problem p;
    p.name = lex_.problemName();
    p.sense = sense_;
    p.objConst = objConst_;
    for (std::size_t c = 0; c < colNames_.size(); ++c) {
      if (at[c] < 0) continue;
      p.colNames.emplace_back(colNames_[c]);
      p.obj.push_back(obj_[c]);
      p.lb.push_back(lb_[c]);
      p.ub.push_back(ub_[c]);
      p.vtype.push_back(vtype_[c]);
    }
    std::vector<Index> tr, tc;
    std::vector<double> tv;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      Row& row = rows_[r];
      p.rowNames.push_back(std::move(row.name));
      p.rowLb.push_back(row.lb);
      p.rowUb.push_back(row.ub);
      p.rowKind.push_back(row.quadratic ? RowKind::Quadratic : RowKind::Linear);
      for (std::size_t k = 0; k < row.ind.size(); ++k) {
        tr.push_back(static_cast<Index>(r));
        tc.push_back(at[row.ind[k]]);
        tv.push_back(row.val[k]);
      }
      if (row.quadratic) {
        QuadRowPart part;
        part.row = static_cast<Index>(r);
        part.terms = std::move(row.quad);
        remapQuad(part.terms);
        p.quadRows.push_back(std::move(part));
      }
    }
    setRowsFromTriplets(p, p.numRows(), tr, tc, tv);
    p.qobj = std::move(qobj_);
    remapQuad(p.qobj);
    for (SosSet& s : sos_) std::for_each(s.ind.begin(), s.ind.end(), remap);
    p.sos = std::move(sos_);
    for (Indicator& ind : indicators_) {
      remap(ind.binvar);
      std::for_each(ind.ind.begin(), ind.ind.end(), remap);
    }
    p.indicators = std::move(indicators_);
    return p;
  }

  Lexer lex_;
  std::string file_;
  Section section_ = Section::None;
  bool sawObjective_ = false;
  int sense_ = 1;
  double objConst_ = 0.0;
  NameTable colIndex_;
  std::vector<std::string_view> colNames_;
  std::vector<double> obj_, lb_, ub_;
  std::vector<char> vtype_;
  std::vector<bool> lbSet_, ubSet_;
  std::vector<Row> rows_;
  QuadTerms qobj_;
  std::vector<SosSet> sos_;
  std::vector<Indicator> indicators_;
};

}  // namespace

Problem readLp(TextWindow& text) { return LpReader(text).read(); }

}  // namespace qvx::io
