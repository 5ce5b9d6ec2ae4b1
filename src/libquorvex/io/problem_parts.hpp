// Helpers the readers and writers share for putting a Problem together and taking it apart.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <cstdint>
#include <utility>
#include <vector>

#include "../core/problem.hpp"

namespace qvx::io {

// Names of one kind (rows, columns, ...) to their index, with open addressing in one flat array: name
// lookups are the readers' hottest path. Keys are views that must outlive the table; the readers use views
// into the file text they hold in memory.
class NameTable {
 public:
  // The index stored for key, or -1.
  Index find(std::string_view key) const {
    if (slots_.empty()) return -1;
    const std::uint64_t h = hashOf(key);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.value < 0) return -1;
      if (s.hash == h && key == std::string_view(s.data, s.size)) return s.value;
    }
  }
  // Stores key -> value unless the key is there; returns the index stored for key and whether it was added.
  std::pair<Index, bool> insert(std::string_view key, Index value);

 private:
  struct Slot {
    std::uint64_t hash;
    const char* data;
    std::uint32_t size;
    Index value;  // -1: empty
  };
  static std::uint64_t hashOf(std::string_view key) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    // Names often differ only in their last digits: mix those into the low bits the probe starts from.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
  }
  void grow();

  std::vector<Slot> slots_;
  std::size_t mask_ = 0, used_ = 0;
};

// Brings terms to one entry per pair (i <= j), sorted, coefficients of repeats summed.
void canonicalQuad(QuadTerms& q);

// Brings a symmetric matrix to one lower-triangle entry per position in column-major order, repeats summed.
void canonicalSym(SymMatrix& m);

// Appends the quadratic row of a second-order cone over cols: sum x_k^2 - x_0^2 <= 0 with x_0 >= 0, or
// for a rotated cone sum x_k^2 - 2 x_0 x_1 <= 0 with x_0, x_1 >= 0. Needs more members than heads.
void appendConeRow(Problem& p, const std::vector<Index>& cols, bool rotated, std::string name);

// Semidefinite row parts keyed by (row, semidefinite variable), in that order; fills p.psdRows and marks
// the rows as semidefinite.
using PsdEntries = std::map<std::pair<Index, Index>, SymMatrix>;
void setPsdRows(Problem& p, PsdEntries& parts);

// The row's quadratic part, or null for a row without one. quadRows is sorted by row.
const QuadTerms* quadPartOf(const Problem& p, Index row);

// Fills the compressed row form of p (rowStart, rowInd, rowVal) from entries given in any order. Entries
// of one row keep their relative order; repeated (row, col) pairs are summed.
void setRowsFromTriplets(Problem& p, Index numRows, const std::vector<Index>& row, const std::vector<Index>& col,
                         const std::vector<double>& val);

// Names a writer can put into a file: a name the format cannot hold (empty, too long, with characters it
// would misread, a repeat) is replaced by prefix + index, made unique.
std::vector<std::string> writableNames(const std::vector<std::string>& names, std::size_t count, const char* prefix,
                                       bool (*holds)(std::string_view));

// Writable names of the rows followed by those of the indicator constraints, which files write as rows.
std::vector<std::string> writableRowNames(const Problem& p, bool (*holds)(std::string_view));

// Streams text built in memory to the file in large pieces.
class ChunkedWriter {
 public:
  explicit ChunkedWriter(std::ostream& out) : out_(out) { buf_.reserve(kFlushAt + 4096); }
  ~ChunkedWriter() = default;
  std::string& buf() { return buf_; }
  void maybeFlush() {
    if (buf_.size() >= kFlushAt) flush();
  }
  void flush();

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  std::ostream& out_;
  std::string buf_;
};

}  // namespace qvx::io
