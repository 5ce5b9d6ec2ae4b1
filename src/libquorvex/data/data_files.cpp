#include "data/data_files.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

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

std::string colName(const Model& m, Index j) {
  return m.colNames().named(j) ? m.colNames().get(j) : "C" + std::to_string(j);
}

std::string rowName(const Model& m, Index i) {
  return m.rowNames().named(i) ? m.rowNames().get(i) : "R" + std::to_string(i);
}

// The object called name: a named one, else an unnamed one by its default name; -1 when none.
Index resolve(const NameTable& names, const std::string& name, char prefix) {
  Index i = names.find(name);
  if (i >= 0) return i;
  if (name.size() < 2 || name[0] != prefix) return -1;
  char* end = nullptr;
  long k = std::strtol(name.c_str() + 1, &end, 10);
  if (*end != '\0' || !std::isdigit(static_cast<unsigned char>(name[1])) || k >= names.size()) return -1;
  return names.named(static_cast<Index>(k)) ? -1 : static_cast<Index>(k);
}

[[noreturn]] void badLine(const std::string& path, int lineNo) {
  throw Error(QVX_FORMAT_ERROR, "Unexpected content in '" + path + "' on line " + std::to_string(lineNo));
}

// Non-comment lines as whitespace-separated words.
std::vector<std::vector<std::string>> readLines(const std::string& path, std::vector<int>& lineNos) {
  std::unique_ptr<std::istream> in = io::openInput(path);
  std::vector<std::vector<std::string>> lines;
  std::string line;
  for (int lineNo = 1; std::getline(*in, line); ++lineNo) {
    std::string content = line.substr(0, line.find('#'));
    std::istringstream words(content);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    lines.push_back(std::move(w));
    lineNos.push_back(lineNo);
  }
  return lines;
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
  std::unique_ptr<std::ostream> out = io::openOutput(path);
  *out << "# Solution for model " << m.name() << "\n# Objective value = " << number(r.sol.objVal) << '\n';
  for (Index j = 0; j < m.numCols(); ++j) *out << colName(m, j) << ' ' << number(r.sol.x[j]) << '\n';
  io::closeOutput(*out);
}

void writeStart(const Model& m, const std::string& path) {
  const Results& r = m.results();
  const std::vector<double>* values = &m.warm().start;
  if (values->empty() && r.solved && r.sol.hasSolution) values = &r.sol.x;
  std::unique_ptr<std::ostream> out = io::openOutput(path);
  *out << "# MIP start for model " << m.name() << '\n';
  for (Index j = 0; j < static_cast<Index>(values->size()) && j < m.numCols(); ++j)
    if ((*values)[j] != QVX_UNDEFINED) *out << colName(m, j) << ' ' << number((*values)[j]) << '\n';
  io::closeOutput(*out);
}

void readStart(Model& m, const std::string& path) {
  std::vector<int> lineNos;
  auto lines = readLines(path, lineNos);
  std::vector<std::pair<Index, double>> values;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto& w = lines[k];
    double v = 0.0;
    if (w.size() != 2 || !io::parseNumber(w[1], v) || !std::isfinite(v)) badLine(path, lineNos[k]);
    Index j = resolve(m.colNames(), w[0], 'C');
    if (j >= 0) values.emplace_back(j, v);
  }
  std::vector<double>& start = m.warm().start;
  if (start.empty()) start.assign(m.numCols(), QVX_UNDEFINED);
  for (const auto& jv : values) start[jv.first] = jv.second;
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
  std::unique_ptr<std::ostream> out = io::openOutput(path);
  *out << "NAME " << m.name() << '\n';
  // Each basic column takes the place of a row's slack that left the basis.
  std::size_t pairs = std::min(basicCols.size(), nonbasicRows.size());
  for (std::size_t k = 0; k < pairs; ++k)
    *out << ((*rows)[nonbasicRows[k]] == 2 ? " XU " : " XL ") << colName(m, basicCols[k]) << ' '
         << rowName(m, nonbasicRows[k]) << '\n';
  for (Index j = 0; j < m.numCols(); ++j)
    if ((*cols)[j] == 2) *out << " UL " << colName(m, j) << '\n';
  *out << "ENDATA\n";
  io::closeOutput(*out);
}

void readBasis(Model& m, const std::string& path) {
  std::vector<int> lineNos;
  auto lines = readLines(path, lineNos);
  std::vector<int> cols(m.numCols(), 3), rows(m.numRows(), 1);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto& w = lines[k];
    if (w[0] == "NAME" || w[0] == "ENDATA") continue;
    bool pair = w[0] == "XU" || w[0] == "XL";
    if (!(pair || w[0] == "UL" || w[0] == "LL") || w.size() != (pair ? 3u : 2u)) badLine(path, lineNos[k]);
    Index j = resolve(m.colNames(), w[1], 'C');
    Index i = pair ? resolve(m.rowNames(), w[2], 'R') : 0;
    if (j < 0 || i < 0) badLine(path, lineNos[k]);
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
