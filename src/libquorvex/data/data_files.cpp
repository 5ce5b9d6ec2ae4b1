#include "data/data_files.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "core/writable_names.hpp"

#include "io/compressed_stream.hpp"
#include "io/text_scan.hpp"

namespace qvx::data {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Shortest round-trip text, independent of the process locale, which may use a decimal comma.
std::string number(double v) {
  std::string s;
  io::appendNumber(s, v);
  return s;
}

// The names data files give columns (prefix C) or rows (prefix R): the names the model files give them, so
// that a name with blanks, a repeat or no name at all stands for one object and reads back as it.
std::vector<std::string> fileNames(const NameTable& names, const char* prefix) {
  std::vector<std::string> own(static_cast<std::size_t>(names.size()));
  for (Index i = 0; i < names.size(); ++i) own[i] = names.get(i);
  return writableNames(own, own.size(), prefix, dataFileHolds);
}

// Finds objects by the names this library's data files give them, else by their own names, as files of
// writers that keep every name as it is hold them. Only the names a file gives instead of the own ones
// need a table: a name kept is one the own names find at its object.
class NameIndex {
 public:
  NameIndex(const NameTable& names, const char* prefix) : own_(names) {
    std::vector<std::string> written = fileNames(names, prefix);
    for (Index i = 0; i < names.size(); ++i)
      if (written[i] != names.get(i)) renamed_.emplace(std::move(written[i]), i);
  }
  Index find(const std::string& name) const {
    auto it = renamed_.find(name);
    return it != renamed_.end() ? it->second : own_.find(name);
  }

 private:
  const NameTable& own_;
  std::unordered_map<std::string, Index> renamed_;
};

// A model name for a comment line: line breaks would end the comment.
std::string oneLine(std::string s) {
  std::replace_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return s;
}

[[noreturn]] void badLine(const std::string& path, int lineNo, const std::string& what) {
  throw Error(QVX_FORMAT_ERROR, path + ":" + std::to_string(lineNo) + ": " + what);
}

struct DataLine {
  int no;
  std::string text;  // without its comment
  std::vector<std::string> words;
};

// The lines that hold more than a comment.
std::vector<DataLine> readLines(const std::string& path) {
  // Through a text window: a line of gigabytes or a source that is not text is refused, not held.
  io::TextWindow text(path);
  io::LineReader reader(text);
  std::vector<DataLine> lines;
  for (std::string_view line; reader.next(line);) {
    DataLine l{static_cast<int>(reader.lineNo()), std::string(line.substr(0, line.find('#'))), {}};
    std::istringstream words(l.text);
    for (std::string word; words >> word;) l.words.push_back(word);
    if (!l.words.empty()) lines.push_back(std::move(l));
  }
  return lines;
}

// The column a "name value" line sets, or -1 for a name the model lacks. The value is the last word and the
// name all before it, so that a name with blanks reads too; a line of more words than two must name a column.
Index nameAndValue(const DataLine& l, const NameIndex& cols, double& v, const std::string& path) {
  v = 0.0;
  if (l.words.size() < 2 || !io::parseNumber(l.words.back(), v) || !std::isfinite(v))
    badLine(path, l.no, "expected a name and a finite number");
  if (l.words.size() == 2) return cols.find(l.words[0]);
  std::string name = l.text.substr(0, l.text.rfind(l.words.back()));
  name.erase(0, name.find_first_not_of(" \t\r"));
  name.erase(name.find_last_not_of(" \t\r") + 1);
  const Index j = cols.find(name);
  if (j < 0) badLine(path, l.no, "no variable is named '" + name + "'");
  return j;
}

const std::vector<int>* knownBasis(const Model& m, bool columns) {
  const std::vector<int>& user = columns ? m.warm().colBasis : m.warm().rowBasis;
  if (!user.empty()) return &user;
  const Results& r = m.results();
  const std::vector<int>& solved = columns ? r.sol.colBasis : r.sol.rowBasis;
  return r.solved && !solved.empty() ? &solved : nullptr;
}

}  // namespace

FileKind kindOf(const std::string& path) {
  std::string p = lower(path);
  for (const char* z : {".gz", ".bz2"})
    if (endsWith(p, z)) p.erase(p.size() - std::string(z).size());
  if (endsWith(p, ".sol")) return FileKind::Solution;
  if (endsWith(p, ".bas")) return FileKind::Basis;
  if (endsWith(p, ".mst")) return FileKind::Start;
  if (endsWith(p, ".prm")) return FileKind::Params;
  return FileKind::Other;
}

void writeSolution(const Model& m, const std::string& path) {
  const Results& r = m.results();
  if (!r.solved || !r.sol.hasSolution || r.sol.x.size() != static_cast<std::size_t>(m.numCols()))
    throw Error(QVX_NO_SOLN, "No solution to write");
  const std::vector<std::string> cols = fileNames(m.colNames(), "C");
  std::unique_ptr<std::ostream> out = io::openOutput(path);
  *out << "# Solution for model " << oneLine(m.name()) << "\n# Objective value = " << number(r.sol.objVal) << '\n';
  for (Index j = 0; j < m.numCols(); ++j) *out << cols[j] << ' ' << number(r.sol.x[j]) << '\n';
  io::closeOutput(*out);
}

void writeStart(const Model& m, const std::string& path) {
  const Results& r = m.results();
  const std::vector<double>* values = &m.warm().start;
  if (values->empty() && r.solved && r.sol.hasSolution) values = &r.sol.x;
  const std::vector<std::string> cols = fileNames(m.colNames(), "C");
  std::unique_ptr<std::ostream> out = io::openOutput(path);
  *out << "# MIP start for model " << oneLine(m.name()) << '\n';
  for (Index j = 0; j < static_cast<Index>(values->size()) && j < m.numCols(); ++j)
    if ((*values)[j] != QVX_UNDEFINED) *out << cols[j] << ' ' << number((*values)[j]) << '\n';
  io::closeOutput(*out);
}

StartRead readStart(Model& m, const std::string& path) {
  const std::vector<DataLine> lines = readLines(path);
  const NameIndex cols(m.colNames(), "C");
  std::vector<std::pair<Index, double>> values;
  for (const DataLine& l : lines) {
    double v;
    const Index j = nameAndValue(l, cols, v, path);
    if (j >= 0) values.emplace_back(j, v);
  }
  std::vector<double>& start = m.warm().start;
  if (start.empty()) start.assign(m.numCols(), QVX_UNDEFINED);
  for (const auto& jv : values) start[jv.first] = jv.second;
  return {values.size(), lines.size() - values.size()};
}

void writeBasis(const Model& m, const std::string& path) {
  const std::vector<int>* cols = knownBasis(m, true);
  const std::vector<int>* rows = knownBasis(m, false);
  if (!cols || !rows) throw Error(QVX_NO_SOLN, "No basis to write");
  std::vector<Index> basicCols, nonbasicRows;
  for (Index j = 0; j < m.numCols(); ++j)
    if ((*cols)[j] == 1) basicCols.push_back(j);
  for (Index i = 0; i < m.numRows(); ++i)
    if ((*rows)[i] != 1) nonbasicRows.push_back(i);
  const std::vector<std::string> colNames = fileNames(m.colNames(), "C"), rowNames = fileNames(m.rowNames(), "R");
  std::unique_ptr<std::ostream> out = io::openOutput(path);
  *out << "NAME " << oneLine(m.name()) << '\n';
  // Each basic column takes the place of a row's slack that left the basis.
  std::size_t pairs = std::min(basicCols.size(), nonbasicRows.size());
  for (std::size_t k = 0; k < pairs; ++k)
    *out << ((*rows)[nonbasicRows[k]] == 2 ? " XU " : " XL ") << colNames[basicCols[k]] << ' '
         << rowNames[nonbasicRows[k]] << '\n';
  for (Index j = 0; j < m.numCols(); ++j)
    if ((*cols)[j] == 2) *out << " UL " << colNames[j] << '\n';
  *out << "ENDATA\n";
  io::closeOutput(*out);
}

void readBasis(Model& m, const std::string& path) {
  const std::vector<DataLine> lines = readLines(path);
  const NameIndex colNames(m.colNames(), "C"), rowNames(m.rowNames(), "R");
  std::vector<int> cols(m.numCols(), 3), rows(m.numRows(), 1);
  for (const DataLine& l : lines) {
    const auto& w = l.words;
    if (w[0] == "NAME" || w[0] == "ENDATA") continue;
    bool pair = w[0] == "XU" || w[0] == "XL";
    if (!(pair || w[0] == "UL" || w[0] == "LL") || w.size() != (pair ? 3u : 2u))
      badLine(path, l.no, "expected XU or XL with a variable and a constraint, or UL or LL with a variable");
    Index j = colNames.find(w[1]);
    Index i = pair ? rowNames.find(w[2]) : 0;
    if (j < 0) badLine(path, l.no, "no variable is named '" + w[1] + "'");
    if (i < 0) badLine(path, l.no, "no constraint is named '" + w[2] + "'");
    if (pair) {
      cols[j] = 1;
      rows[i] = w[0] == "XU" ? 2 : 3;
    } else {
      cols[j] = w[0] == "UL" ? 2 : 3;
    }
  }
  m.warm().colBasis = std::move(cols);
  m.warm().rowBasis = std::move(rows);
}

}  // namespace qvx::data
