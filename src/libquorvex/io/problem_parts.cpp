#include "io/problem_parts.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <unordered_set>

namespace qvx::io {

void canonicalQuad(QuadTerms& q) {
  const std::size_t n = q.size();
  for (std::size_t k = 0; k < n; ++k)
    if (q.row[k] > q.col[k]) std::swap(q.row[k], q.col[k]);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return q.row[a] != q.row[b] ? q.row[a] < q.row[b] : q.col[a] < q.col[b];
  });
  QuadTerms out;
  out.row.reserve(n);
  out.col.reserve(n);
  out.val.reserve(n);
  for (std::size_t k : order) {
    if (!out.empty() && out.row.back() == q.row[k] && out.col.back() == q.col[k]) {
      out.val.back() += q.val[k];
      continue;
    }
    out.row.push_back(q.row[k]);
    out.col.push_back(q.col[k]);
    out.val.push_back(q.val[k]);
  }
  q = std::move(out);
}

void canonicalSym(SymMatrix& m) {
  const std::size_t n = m.val.size();
  for (std::size_t k = 0; k < n; ++k)
    if (m.row[k] < m.col[k]) std::swap(m.row[k], m.col[k]);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return m.col[a] != m.col[b] ? m.col[a] < m.col[b] : m.row[a] < m.row[b];
  });
  SymMatrix out;
  out.dim = m.dim;
  for (std::size_t k : order) {
    if (!out.val.empty() && out.row.back() == m.row[k] && out.col.back() == m.col[k]) {
      out.val.back() += m.val[k];
      continue;
    }
    out.row.push_back(m.row[k]);
    out.col.push_back(m.col[k]);
    out.val.push_back(m.val[k]);
  }
  m = std::move(out);
}

void appendConeRow(Problem& p, const std::vector<Index>& cols, bool rotated, std::string name) {
  const std::size_t heads = rotated ? 2 : 1;
  for (std::size_t k = 0; k < heads; ++k) p.lb[cols[k]] = std::max(p.lb[cols[k]], 0.0);
  QuadRowPart part;
  part.row = p.numRows();
  QuadTerms& q = part.terms;
  q.row.push_back(cols[0]);
  q.col.push_back(cols[heads - 1]);
  q.val.push_back(rotated ? -2.0 : -1.0);
  for (std::size_t k = heads; k < cols.size(); ++k) {
    q.row.push_back(cols[k]);
    q.col.push_back(cols[k]);
    q.val.push_back(1.0);
  }
  canonicalQuad(q);
  p.quadRows.push_back(std::move(part));
  p.rowLb.push_back(-kInfinity);
  p.rowUb.push_back(0.0);
  p.rowKind.push_back(RowKind::Quadratic);
  p.rowNames.push_back(std::move(name));
  p.rowStart.push_back(p.rowStart.back());
}

void setPsdRows(Problem& p, PsdEntries& parts) {
  for (auto& [key, m] : parts) {
    const Index r = key.first;
    canonicalSym(m);
    if (p.psdRows.empty() || p.psdRows.back().row != r) {
      p.psdRows.emplace_back();
      p.psdRows.back().row = r;
      p.rowKind[r] = RowKind::Psd;
    }
    p.psdRows.back().var.push_back(key.second);
    p.psdRows.back().coef.push_back(std::move(m));
  }
}

const QuadTerms* quadPartOf(const Problem& p, Index row) {
  auto it = std::lower_bound(p.quadRows.begin(), p.quadRows.end(), row,
                             [](const QuadRowPart& part, Index r) { return part.row < r; });
  return it != p.quadRows.end() && it->row == row ? &it->terms : nullptr;
}

void setRowsFromTriplets(Problem& p, Index numRows, const std::vector<Index>& row, const std::vector<Index>& col,
                         const std::vector<double>& val) {
  std::vector<std::int64_t> start(static_cast<std::size_t>(numRows) + 1, 0);
  for (Index r : row) ++start[static_cast<std::size_t>(r) + 1];
  for (Index r = 0; r < numRows; ++r) start[r + 1] += start[r];
  std::vector<std::int64_t> next(start.begin(), start.end() - 1);
  std::vector<Index> ind(row.size());
  std::vector<double> v(row.size());
  for (std::size_t k = 0; k < row.size(); ++k) {
    std::int64_t at = next[row[k]]++;
    ind[at] = col[k];
    v[at] = val[k];
  }
  // Sum repeats in place; lastAt remembers where a column last went in the current row.
  std::vector<std::int64_t> lastAt(p.obj.size(), -1);
  p.rowStart.assign(1, 0);
  p.rowInd.clear();
  p.rowVal.clear();
  p.rowInd.reserve(ind.size());
  p.rowVal.reserve(ind.size());
  for (Index r = 0; r < numRows; ++r) {
    const std::int64_t rowBegin = static_cast<std::int64_t>(p.rowInd.size());
    for (std::int64_t k = start[r]; k < start[r + 1]; ++k) {
      std::int64_t& at = lastAt[ind[k]];
      if (at >= rowBegin) {
        p.rowVal[at] += v[k];
        continue;
      }
      at = static_cast<std::int64_t>(p.rowInd.size());
      p.rowInd.push_back(ind[k]);
      p.rowVal.push_back(v[k]);
    }
    p.rowStart.push_back(static_cast<std::int64_t>(p.rowInd.size()));
  }
}

std::vector<std::string> writableNames(const std::vector<std::string>& names, std::size_t count, const char* prefix,
                                       bool (*holds)(std::string_view)) {
  std::vector<std::string> out(count);
  std::unordered_set<std::string_view> taken;
  taken.reserve(count * 2);
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < count; ++i) {
    if (i < names.size() && holds(names[i]) && taken.insert(names[i]).second)
      out[i] = names[i];
    else
      missing.push_back(i);
  }
  for (std::size_t i : missing) {
    std::string name = prefix + std::to_string(i);
    for (int k = 1; taken.count(name); ++k) name = prefix + std::to_string(i) + "_" + std::to_string(k);
    out[i] = std::move(name);
    taken.insert(out[i]);
  }
  return out;
}

std::vector<std::string> writableRowNames(const Problem& p, bool (*holds)(std::string_view)) {
  const std::size_t m = static_cast<std::size_t>(p.numRows());
  std::vector<std::string> all(p.rowNames.begin(), p.rowNames.begin() + static_cast<std::ptrdiff_t>(std::min(p.rowNames.size(), m)));
  all.resize(m);
  for (const Indicator& ind : p.indicators) all.push_back(ind.name);
  return writableNames(all, all.size(), "R", holds);
}

SizeBudget::SizeBudget(std::size_t textBytes)
    : scalarsLeft_(std::max(kMinimum, kScalarsPerByte * static_cast<double>(textBytes))),
      cellsLeft_(std::max(kMinimum, kCellsPerByte * static_cast<double>(textBytes))) {}

namespace {
bool charge(double& left, double n) {
  if (!(n >= 0 && n <= left)) return false;
  left -= n;
  return true;
}
}  // namespace

bool SizeBudget::takeScalars(double n) { return charge(scalarsLeft_, n); }

bool SizeBudget::takeMatrix(long dim) {
  if (dim <= 0 || static_cast<std::int64_t>(dim) * dim > INT_MAX) return false;
  return charge(cellsLeft_, static_cast<double>(dim) * static_cast<double>(dim + 1) / 2);
}

void ChunkedWriter::flush() {
  out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
  buf_.clear();
}

}  // namespace qvx::io
