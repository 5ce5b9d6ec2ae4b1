// Line and token scanning over a file's text window, shared by the model readers. Tokens are views into
// the window, so reading a large instance allocates per name, never per token.
#pragma once

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../core/error.hpp"
#include "../core/problem.hpp"
#include "text_window.hpp"

namespace qvx::io {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

inline bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

// The value of a number that from_chars found out of range: saturated to infinity or flushed to zero, as
// strtod does, but read in the C locale whatever LC_NUMERIC the process has set (a decimal comma would
// end the number at its '.').
inline double outOfRangeNumber(std::string_view s) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(std::string(s).c_str(), nullptr, c);
}

// Parses a whole token as a number: decimal and exponent forms, an optional sign, "inf"/"infinity" in any
// case. Magnitudes of at least kInfinity are left as they are: callers treat them as open bounds.
inline bool parseNumber(std::string_view s, double& out) {
  if (s.empty()) return false;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty() || s[0] == '+' || s[0] == '-') return false;
  }
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, out);
  if (ptr != end) {
    // Fortran-style exponents ("1.5D+03") still turn up in old files.
    std::size_t d = s.find_first_of("dD");
    if (d == std::string_view::npos || d == 0) return false;
    std::string copy(s);
    copy[d] = 'e';
    auto r = std::from_chars(copy.data(), copy.data() + copy.size(), out);
    if (r.ptr != copy.data() + copy.size() || r.ec == std::errc::invalid_argument) return false;
    ec = r.ec;
  }
  if (ec == std::errc::invalid_argument || out != out) return false;
  // from_chars leaves the value alone when it is out of range.
  if (ec == std::errc::result_out_of_range) out = outOfRangeNumber(s);
  if (negative) out = -out;
  return true;
}

// Parses a whole token of decimal digits with an optional sign. One beyond 64 bits saturates to an
// infinity, so that a range check refuses it as out of range rather than as malformed.
inline bool parseInteger(std::string_view s, double& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  long long v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec == std::errc::invalid_argument || ptr != s.data() + s.size()) return false;
  out = ec == std::errc::result_out_of_range ? (s[0] == '-' ? -HUGE_VAL : HUGE_VAL) : static_cast<double>(v);
  return true;
}

// Appends the shortest text that reads back as exactly v. Open bounds (+-1e20 and beyond) stay what they
// are, which every reader takes for infinity.
inline void appendNumber(std::string& out, double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Walks a text line by line, keeping the 1-based number of the current line for messages. A line is a view
// into the window that holds until the next call.
class LineReader {
 public:
  explicit LineReader(TextWindow& text) : text_(text) {}

  bool next(std::string_view& line) {
    std::string_view t = text_.text();
    if (pos_ > t.size()) return false;  // the last line had no line break
    std::size_t end = t.find('\n', pos_);
    while (end == std::string_view::npos) {
      const std::size_t searched = t.size() - pos_;
      const bool read = text_.more(pos_);
      t = text_.text();
      if (!read) break;
      pos_ = 0;
      end = t.find('\n', searched);
    }
    lineStart_ = pos_;
    if (end == std::string_view::npos) {
      if (pos_ >= t.size()) return false;
      end = t.size();
    }
    line = t.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    ++lineNo_;
    return true;
  }
  std::size_t lineNo() const { return lineNo_; }
  // Once next() has returned false: the text after the last line break, as it stands.
  std::string_view unterminated() const { return text_.text().substr(std::min(lineStart_, text_.text().size())); }

 private:
  TextWindow& text_;
  std::size_t pos_ = 0, lineStart_ = 0;
  std::size_t lineNo_ = 0;
};

// Splits a line at blanks into at most N tokens; count() tells how many there were in total.
template <std::size_t N>
class Tokens {
 public:
  explicit Tokens(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && isBlank(line[i])) ++i;
      if (i >= line.size()) break;
      std::size_t start = i;
      while (i < line.size() && !isBlank(line[i])) ++i;
      if (count_ < N) tok_[count_] = line.substr(start, i - start);
      ++count_;
    }
  }
  std::size_t count() const { return count_; }
  std::string_view operator[](std::size_t i) const { return i < N ? tok_[i] : std::string_view(); }

 private:
  std::string_view tok_[N];
  std::size_t count_ = 0;
};

[[noreturn]] inline void formatError(const std::string& file, std::size_t line, const std::string& what) {
  throw Error(QVX_FORMAT_ERROR, file + ":" + std::to_string(line) + ": " + what);
}

// The number s holds, or a format error at file:line.
inline double numberAt(std::string_view s, const std::string& file, std::size_t line) {
  double v;
  if (!parseNumber(s, v)) formatError(file, line, s.empty() ? std::string("missing number") : "invalid number '" + std::string(s) + "'");
  return v;
}

// The whole number s holds (within 32-bit indices), or a format error at file:line.
inline long integerAt(std::string_view s, const std::string& file, std::size_t line) {
  const double v = numberAt(s, file, line);
  if (!(std::fabs(v) <= 2147483647.0) || v != std::trunc(v))
    formatError(file, line, "expected an integer, found '" + std::string(s) + "'");
  return static_cast<long>(v);
}

}  // namespace qvx::io
