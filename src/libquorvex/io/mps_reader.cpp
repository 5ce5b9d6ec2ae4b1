// MPS reader, free and fixed: each data line is first split at blanks; a line that does not make sense
// that way is split at the fixed field columns, which allows names with blanks in fixed files.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <tuple>

#include "io/formats.hpp"
#include "io/name_table.hpp"
#include "io/problem_parts.hpp"
#include "io/text_scan.hpp"

namespace qvx::io {
namespace {

// The section that data lines are handed to; a QSECTION or QCMATRIX header picks QMatrix for the
// objective row and QcMatrix for any other row.
enum class Section { None, ObjSense, ObjName, Rows, Columns, Rhs, Ranges, Bounds, Sos, QuadObj, QMatrix, QcMatrix,
                     Indicators, Cone };

// Up to eight fields of one data line, as views into that line; asking for index eight or beyond
// gives an empty view, so handlers can test f[1] or f[2] without first checking n.
struct Fields {
  std::string_view f[8];
  std::size_t n = 0;
  std::string_view operator[](std::size_t i) const { return i < 8 ? f[i] : std::string_view(); }
};

// Splits at blanks only; each section handler decides from n and the field contents whether this
// split makes sense.
Fields freeFields(std::string_view line) {
  Tokens<8> t(line);
  Fields out;
  out.n = t.count();
  for (std::size_t i = 0; i < 8; ++i) out.f[i] = t[i];
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Fixed MPS keeps fields in columns 2-3, 5-12, 15-22, 25-36, 40-47 and 50-61; empty ones are dropped, so
// the result reads like a free line whose names may hold blanks.
Fields fixedFields(std::string_view line) {
  // Zero-based offsets with exclusive ends: start 1 and end 3 are columns 2-3, start 4 and end 12
  // are columns 5-12, and so on.
  static constexpr std::size_t kStart[6] = {1, 4, 14, 24, 39, 49};
  static constexpr std::size_t kEnd[6] = {3, 12, 22, 36, 47, 61};
  Fields out;
  for (std::size_t k = 0; k < 6 && kStart[k] < line.size(); ++k) {
    // The last field runs to the end of the line rather than to column 61, so a long last value is
    // kept whole.
    std::size_t end = k == 5 ? line.size() : std::min(kEnd[k], line.size());
    std::string_view field = trimmed(line.substr(kStart[k], end - kStart[k]));
    // Blank fields are skipped, so the later fields move down: an RHS line with blank set columns
    // reads as "row value", just as a free line does.
    if (!field.empty()) out.f[out.n++] = field;
  }
  return out;
}

// Values at or beyond kInfinity in size become exactly plus or minus kInfinity, so later infinity
// tests see one value.
double openSide(double v) {
  if (v >= kInfinity) return kInfinity;
  if (v <= -kInfinity) return -kInfinity;
  return v;
}

struct RowData {
  char type;  // N E L G
  double rhs = 0.0;
  // The RANGES value as read, sign kept; rowBounds uses the sign only for E rows.
  double range = 0.0;
  bool hasRange = false;
  bool quadratic = false;
  Index indicator = -1;  // position in the indicator list when the row is an indicator's
  std::size_t rangeLine = 0, indicatorLine = 0;  // for messages about the whole model
};

// A CSECTION cone and the columns listed under it, in file order.
struct Cone {
  std::string name;
  bool rotated = false;
  std::vector<Index> cols;
};

// One quadratic entry with column indices and the value as read; objectiveTerms halves some values
// later.
struct QuadEntry {
  Index i, j;
  double v;
};

class MpsReader {
 public:
  // The reader keeps a reference to file, so that string must stay alive while read runs.
  MpsReader(TextWindow& text, const std::string& file) : lines_(text), file_(file) {}

  Problem read() {
    std::string_view line;
    while (lines_.next(line)) {
      // Blank lines, blank-only lines and lines starting with '*' are comments; a line starting
      // with a non-blank is a header, any other line is data.
      if (line.empty() || line[0] == '*' || trimmed(line).empty()) continue;
      // What follows ENDATA is not part of the model: some public instances carry an extra section there.
      if (!isBlank(line[0]) && equalsNoCase(Tokens<1>(line)[0], "ENDATA")) return assemble();
      if (!isBlank(line[0]))
        header(line);
      else
        data(line);
    }
    // A file cut short would otherwise read as a smaller model.
    fail("the file ends before its ENDATA line");
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { formatError(file_, lines_.lineNo(), what); }

  void header(std::string_view line) {
    Tokens<5> t(line);
    std::string_view key = t[0];
    auto is = [&](const char* k) { return equalsNoCase(key, k); };
    if (is("NAME")) {
      // Only the first NAME line counts, and everything after the keyword, trimmed, becomes the
      // name, so a name with blanks is kept whole.
      if (!sawName_) name_ = trimmed(line.substr(4));
      sawName_ = true;
      // Data lines after NAME are refused as lying outside a section.
      section_ = Section::None;
    } else if (is("ROWS")) {
      section_ = Section::Rows;
    } else if (is("COLUMNS")) {
      section_ = Section::Columns;
    } else if (is("RHS")) {
      section_ = Section::Rhs;
    } else if (is("RANGES")) {
      section_ = Section::Ranges;
    } else if (is("BOUNDS")) {
      section_ = Section::Bounds;
    } else if (is("SOS")) {
      section_ = Section::Sos;
    } else if (is("QUADOBJ")) {
      section_ = Section::QuadObj;
    } else if (is("QMATRIX")) {
      section_ = Section::QMatrix;
    } else if (is("QSECTION") || is("QCMATRIX")) {
      if (t.count() < 2) fail(std::string(key) + " needs a row name");
      // The row must already be declared, so a QSECTION or QCMATRIX header has to come after ROWS.
      Index r = rowOf(t[1]);
      if (r < 0) fail("unknown row '" + std::string(t[1]) + "' in " + std::string(key));
      if (r == objRow_) {
        section_ = Section::QMatrix;
      } else {
        if (rows_[r].type == 'N') fail("quadratic part on free row '" + std::string(t[1]) + "'");
        section_ = Section::QcMatrix;
        qcRow_ = r;
        rows_[r].quadratic = true;
        qcTerms_[r];  // a quadratic row keeps its (maybe empty) quadratic part
      }
    } else if (is("INDICATORS")) {
      section_ = Section::Indicators;
    } else if (is("CSECTION")) {
      if (t.count() < 4) fail("CSECTION needs a name, a value and a cone type");
      Cone cone;
      cone.name = t[1];
      // QUAD gives a plain second-order cone and RQUAD a rotated one; any other type stops
      // reading.
      if (equalsNoCase(t[3], "RQUAD"))
        cone.rotated = true;
      else if (!equalsNoCase(t[3], "QUAD"))
        fail("cone type '" + std::string(t[3]) + "' is not supported");
      cones_.push_back(std::move(cone));
      section_ = Section::Cone;
    } else if (is("OBJSENSE") || is("OBJSENS")) {
      section_ = Section::ObjSense;
      // The sense may stand on the header line itself or on the data line after it.
      if (t.count() > 1) objSense(t[1]);
    } else if (is("OBJNAME")) {
      section_ = Section::ObjName;
      if (t.count() > 1) objName(t[1]);
    } else {
      fail("unknown section '" + std::string(key) + "'");
    }
  }

  void objSense(std::string_view v) {
    // Matching is by prefix, so MAX, MAXIMIZE and MAXIMISE all give -1.
    if (startsWithNoCase(v, "MAX"))
      sense_ = -1;
    else if (startsWithNoCase(v, "MIN"))
      sense_ = 1;
    else
      fail("unknown objective sense '" + std::string(v) + "'");
  }

  void objName(std::string_view v) {
    // The objective row is chosen while ROWS is read, in rowLine, so an OBJNAME after ROWS could
    // no longer affect it.
    if (!rows_.empty()) fail("OBJNAME must come before ROWS");
    objNameWanted_ = v;
  }

  // Each section's line handler checks everything before it changes anything and returns false with a
  // message when the line does not fit, so that the fixed-column reading can be tried next.
  void data(std::string_view line) {
    // sosLine uses this count to tell set headers from member lines.
    indent_ = 0;
    while (indent_ < line.size() && isBlank(line[indent_])) ++indent_;
    std::string err;
    // Free reading is tried first and fixed columns second; if both fail, the free reading's
    // message is the one reported.
    if (handle(freeFields(line), err)) return;
    std::string freeErr = err;
    if (section_ != Section::None && handle(fixedFields(line), err)) return;
    fail(freeErr);
  }

  bool handle(const Fields& f, std::string& err) {
    switch (section_) {
      case Section::None: err = "data line outside a section"; return false;
      // These two take their value from the first field whatever n is, and fail at once instead of
      // returning false.
      case Section::ObjSense: objSense(f[0]); return true;
      case Section::ObjName: objName(f[0]); return true;
      case Section::Rows: return rowLine(f, err);
      case Section::Columns: return columnLine(f, err);
      case Section::Rhs: return rhsLine(f, err, false);
      case Section::Ranges: return rhsLine(f, err, true);
      case Section::Bounds: return boundLine(f, err);
      case Section::Sos: return sosLine(f, err);
      case Section::QuadObj:
      case Section::QMatrix:
      case Section::QcMatrix: return quadLine(f, err);
      case Section::Indicators: return indicatorLine(f, err);
      case Section::Cone: return coneLine(f, err);
    }
    return false;
  }

  // Both return -1 for an unknown name.
  Index rowOf(std::string_view name) const { return rowIndex_.find(name); }
  Index colOf(std::string_view name) const { return colIndex_.find(name); }

  bool number(std::string_view s, double& v, std::string& err) const {
    if (parseNumber(s, v)) return true;
    err = s.empty() ? std::string("missing number") : "invalid number '" + std::string(s) + "'";
    return false;
  }

  bool rowLine(const Fields& f, std::string& err) {
    // A fixed-format name with blanks splits into more than two free fields, fails here, and is
    // then read from the fixed columns.
    if (f.n != 2 || f[0].size() != 1) {
      err = "a ROWS line holds a type and a name";
      return false;
    }
    char type = static_cast<char>(std::toupper(static_cast<unsigned char>(f[0][0])));
    if (type != 'N' && type != 'E' && type != 'L' && type != 'G') {
      err = "unknown row type '" + std::string(f[0]) + "'";
      return false;
    }
    Index r = static_cast<Index>(rows_.size());
    // A duplicate name adds nothing, so rows_ and rowNames_ stay in step with the table.
    const NameTable::Inserted row = rowIndex_.insert(f[1], r);
    if (!row.added) {
      err = "duplicate row '" + std::string(f[1]) + "'";
      return false;
    }
    rowNames_.push_back(row.key);
    rows_.push_back(RowData{type});
    // The first N row becomes the objective, or, after OBJNAME, the first N row of that name;
    // other N rows are free rows whose entries columnLine drops.
    if (type == 'N' && objRow_ < 0 && (objNameWanted_.empty() || objNameWanted_ == f[1])) objRow_ = r;
    return true;
  }

  bool columnLine(const Fields& f, std::string& err) {
    // Markers are recognised with or without quotes, and SOSORG and SOSEND are accepted and
    // otherwise ignored.
    if (f.n >= 3 && (equalsNoCase(f[1], "'MARKER'") || equalsNoCase(f[1], "MARKER"))) {
      std::string_view m = f[2];
      if (equalsNoCase(m, "'INTORG'") || equalsNoCase(m, "INTORG"))
        integers_ = true;
      else if (equalsNoCase(m, "'INTEND'") || equalsNoCase(m, "INTEND"))
        integers_ = false;
      else if (!equalsNoCase(m, "'SOSORG'") && !equalsNoCase(m, "'SOSEND'")) {
        err = "unknown marker " + std::string(m);
        return false;
      }
      return true;
    }
    if (f.n != 1 && f.n != 3 && f.n != 5) {
      err = "a COLUMNS line holds a column name and one or two row-value pairs";
      return false;
    }
    Index rows[2];
    double vals[2];
    // Field counts 1, 3 and 5 give 0, 1 and 2 pairs; a single field declares a column without
    // entries.
    const std::size_t pairs = (f.n - 1) / 2;
    for (std::size_t k = 0; k < pairs; ++k) {
      rows[k] = rowOf(f[1 + 2 * k]);
      if (rows[k] < 0) {
        err = "unknown row '" + std::string(f[1 + 2 * k]) + "' in COLUMNS";
        return false;
      }
      if (!number(f[2 + 2 * k], vals[k], err)) return false;
    }
    // The previous column is checked before the name table; a column that shows up again after
    // another one is found through colOf and extended, not added twice.
    Index c = currentCol_ >= 0 && colNames_[currentCol_] == f[0] ? currentCol_ : colOf(f[0]);
    if (c < 0) {
      // A new column starts with bounds [0, kInfinity), with no lower bound given yet, and is
      // integer only inside an INTORG block.
      c = static_cast<Index>(colNames_.size());
      colNames_.push_back(colIndex_.insert(f[0], c).key);
      obj_.push_back(0.0);
      lb_.push_back(0.0);
      ub_.push_back(kInfinity);
      vtype_.push_back(integers_ ? 'I' : 'C');
      lbSet_.push_back(false);
    }
    currentCol_ = c;
    for (std::size_t k = 0; k < pairs; ++k) {
      // Objective entries add up, so repeated objective entries for one column are summed; entries
      // in other N rows are dropped.
      if (rows[k] == objRow_)
        obj_[c] += vals[k];
      else if (rows_[rows[k]].type != 'N') {
        tRow_.push_back(rows[k]);
        tCol_.push_back(c);
        tVal_.push_back(vals[k]);
      }
    }
    return true;
  }

  // RHS and RANGES lines: [set] row value [row value]. Only the first set counts, as in every reader.
  bool rhsLine(const Fields& f, std::string& err, bool ranges) {
    if (f.n < 2 || f.n > 5) {
      err = "an RHS or RANGES line holds an optional set name and one or two row-value pairs";
      return false;
    }
    // An odd field count means the first field is a set name: 2 fields are row value, 3 are set
    // row value, 4 are two pairs, 5 are set plus two pairs.
    const std::size_t first = f.n % 2;
    std::string& chosen = ranges ? rangeSet_ : rhsSet_;
    Index rows[2];
    double vals[2];
    const std::size_t pairs = (f.n - first) / 2;
    for (std::size_t k = 0; k < pairs; ++k) {
      rows[k] = rowOf(f[first + 2 * k]);
      if (rows[k] < 0) {
        err = "unknown row '" + std::string(f[first + 2 * k]) + "' in " + (ranges ? "RANGES" : "RHS");
        return false;
      }
      if (!number(f[first + 1 + 2 * k], vals[k], err)) return false;
    }
    std::string_view set = first ? f[0] : std::string_view();
    // Lines of any other set are still checked, but change nothing.
    if (!chosenSet(chosen, set)) return true;
    for (std::size_t k = 0; k < pairs; ++k) {
      RowData& row = rows_[rows[k]];
      if (ranges) {
        // A range on an N row is ignored.
        if (row.type == 'N') continue;
        row.range = vals[k];
        row.hasRange = true;
        row.rangeLine = lines_.lineNo();
      } else if (rows[k] == objRow_) {
        // An RHS on the objective row is the negated constant: RHS 5 on the objective gives
        // objConst -5.
        objConst_ = -vals[k];
      } else {
        row.rhs = vals[k];
      }
    }
    return true;
  }

  // A line without a set name belongs to the unnamed set, written " " here.
  static bool chosenSet(std::string& chosen, std::string_view set) {
    // The first line of the section fixes the set: if it has no set name, " " is chosen and every
    // later named set is skipped, and the other way round.
    if (set.empty()) set = " ";
    if (chosen.empty()) chosen = set;
    return chosen == set;
  }

  bool boundLine(const Fields& f, std::string& err) {
    // A type's position in this list is the code the switch below uses, from 0 for UP to 10 for
    // SI.
    static const char* const kTypes[] = {"UP", "LO", "FX", "FR", "MI", "PL", "BV", "LI", "UI", "SC", "SI"};
    int type = -1;
    for (int k = 0; k < 11; ++k)
      if (equalsNoCase(f[0], kTypes[k])) type = k;
    if (type < 0) {
      err = "unknown bound type '" + std::string(f[0]) + "'";
      return false;
    }
    // UP, LO, FX, LI, UI and SI need a value, BV and SC may have one, and FR, MI and PL take none.
    const bool needsValue = type <= 2 || type == 7 || type == 8 || type == 10;
    const bool optionalValue = type == 6 || type == 9;
    std::string_view set, col, val;
    if (needsValue) {
      if (f.n == 4) set = f[1], col = f[2], val = f[3];
      else if (f.n == 3) col = f[1], val = f[2];
    } else if (optionalValue) {
      double probe;
      if (f.n == 4) set = f[1], col = f[2], val = f[3];
      else if (f.n == 2) col = f[1];
      else if (f.n == 3 && colOf(f[1]) >= 0 && colOf(f[2]) < 0 && parseNumber(f[2], probe)) col = f[1], val = f[2];
      else if (f.n == 3) set = f[1], col = f[2];
    } else {
      // For FR, MI and PL a fourth field is tolerated and not read.
      if (f.n == 3 || f.n == 4) set = f[1], col = f[2];
      else if (f.n == 2) col = f[1];
    }
    if (col.empty()) {
      err = "a BOUNDS line holds a type, an optional set name, a column name and a value";
      return false;
    }
    Index c = colOf(col);
    if (c < 0) {
      err = "unknown column '" + std::string(col) + "' in BOUNDS";
      return false;
    }
    double v = 0.0;
    if (!val.empty() && !number(val, v, err)) return false;
    // Bound lines of any other set are checked but change nothing.
    if (!chosenSet(boundSet_, set)) return true;
    v = openSide(v);
    double& lb = lb_[c];
    double& ub = ub_[c];
    char& vt = vtype_[c];
    switch (type) {
      case 0:  // UP
      case 8:  // UI
        ub = v;
        // The classic rule: a negative upper bound on a column whose lower bound was never given makes the
        // column unbounded below instead of infeasible.
        if (v < 0 && !lbSet_[c] && lb == 0.0) lb = -kInfinity;
        if (type == 8) vt = 'I';
        break;
      case 1:  // LO
      case 7:  // LI
        lb = v;
        // Recording the given lower bound stops a later negative UP from moving it: LO x 0 then UP
        // x -1 leaves [0, -1].
        lbSet_[c] = true;
        if (type == 7) vt = 'I';
        break;
      case 2: lb = ub = v; lbSet_[c] = true; break;
      // FR, like MI, counts as a given lower bound, while PL touches only the upper side.
      case 3: lb = -kInfinity; ub = kInfinity; lbSet_[c] = true; break;
      case 4: lb = -kInfinity; lbSet_[c] = true; break;
      case 5: ub = kInfinity; break;
      case 6:  // BV
        vt = 'B';
        lb = 0.0;
        ub = 1.0;
        lbSet_[c] = true;
        break;
      case 9:  // SC
        // SC on an integer, binary or semi-integer column gives semi-integer 'N', otherwise 'S'; a
        // value, if present, becomes the upper bound, and the lower bound is left as it is.
        vt = (vt == 'I' || vt == 'B' || vt == 'N') ? 'N' : 'S';
        if (!val.empty()) ub = v;
        break;
      case 10:  // SI
        vt = 'N';
        ub = v;
        break;
    }
    return true;
  }

  // Set headers " S1 [SOS] [name] [priority]"; members "col [weight]" or "set col weight".
  bool sosLine(const Fields& f, std::string& err) {
    // Headers sit in the type field (columns 2-3), members from column 5 on; "s2 x 3" is a member line.
    const bool typeToken = equalsNoCase(f[0], "S1") || equalsNoCase(f[0], "S2");
    // With indentation up to two blanks, a bare "S1" or "S2" that is not a column name opens a
    // set; a second field reading SOS opens one at any indentation.
    if (typeToken && (equalsNoCase(f[1], "SOS") || (indent_ <= 2 && colOf(f[0]) < 0))) {
      SosSet set;
      // The type digit is the second character, so S1 gives 1 and S2 gives 2.
      set.type = f[0][1] - '0';
      sos_.push_back(std::move(set));
      return true;
    }
    if (sos_.empty()) {
      err = "SOS member before a set header";
      return false;
    }
    std::string_view col = f[0], weight;
    // Two fields are read as "column weight", unless the first is not a column and the second is,
    // which makes them "set column"; three fields are "set column weight".
    if (f.n == 2) weight = f[1];
    if (f.n == 3) col = f[1], weight = f[2];
    if (f.n == 2 && colOf(f[0]) < 0 && colOf(f[1]) >= 0) col = f[1], weight = {};
    if (f.n > 3) {
      err = "an SOS member line holds a column name and a weight";
      return false;
    }
    Index c = colOf(col);
    if (c < 0) {
      err = "unknown column '" + std::string(col) + "' in SOS";
      return false;
    }
    SosSet& set = sos_.back();
    // A member without a weight gets its 1-based position, so the third member of a set gets
    // weight 3.
    double w = static_cast<double>(set.ind.size() + 1);
    if (!weight.empty() && !number(weight, w, err)) return false;
    set.ind.push_back(c);
    set.weight.push_back(w);
    return true;
  }

  bool quadLine(const Fields& f, std::string& err) {
    if (f.n != 3) {
      err = "a quadratic line holds two column names and a value";
      return false;
    }
    Index i = colOf(f[0]), j = colOf(f[1]);
    if (i < 0 || j < 0) {
      err = "unknown column '" + std::string(i < 0 ? f[0] : f[1]) + "' in a quadratic section";
      return false;
    }
    double v;
    if (!number(f[2], v, err)) return false;
    // Entries are stored as read; only the objective's entries are halved later, in
    // objectiveTerms, and QCMATRIX values are used as given.
    if (section_ == Section::QuadObj)
      quadObj_.push_back({i, j, v});
    else if (section_ == Section::QMatrix)
      qMatrix_.push_back({i, j, v});
    else
      qcTerms_[qcRow_].push_back({i, j, v});
    return true;
  }

  bool indicatorLine(const Fields& f, std::string& err) {
    if ((f.n != 3 && f.n != 4) || !equalsNoCase(f[0], "IF")) {
      err = "an INDICATORS line reads IF row column [value]";
      return false;
    }
    Index r = rowOf(f[1]), c = colOf(f[2]);
    // An indicator must name a constraint row, not an N row.
    if (r < 0 || rows_[r].type == 'N') {
      err = "unknown row '" + std::string(f[1]) + "' in INDICATORS";
      return false;
    }
    if (c < 0) {
      err = "unknown column '" + std::string(f[2]) + "' in INDICATORS";
      return false;
    }
    double v = 1.0;
    if (f.n == 4 && !number(f[3], v, err)) return false;
    if (v != 0.0 && v != 1.0) {
      err = "an indicator value is 0 or 1";
      return false;
    }
    // A row takes at most one indicator; its sense and right-hand side are filled in by assemble,
    // once RHS has been read.
    if (rows_[r].indicator >= 0) {
      err = "row '" + std::string(f[1]) + "' has two indicators";
      return false;
    }
    rows_[r].indicator = static_cast<Index>(indicators_.size());
    rows_[r].indicatorLine = lines_.lineNo();
    Indicator ind;
    ind.name = std::string(f[1]);
    ind.binvar = c;
    ind.binval = static_cast<int>(v);
    indicators_.push_back(std::move(ind));
    return true;
  }

  bool coneLine(const Fields& f, std::string& err) {
    Index c = colOf(f[0]);
    if (c < 0 || f.n > 2) {
      err = "unknown column '" + std::string(f[0]) + "' in CSECTION";
      return false;
    }
    // The Cone section is only entered right after header pushed a cone, so back() always exists
    // here.
    cones_.back().cols.push_back(c);
    return true;
  }

  void rowBounds(const RowData& row, double& lo, double& hi) const {
    // An L row with range R gives [rhs - |R|, rhs] and a G row gives [rhs, rhs + |R|]; an E row
    // extends toward the sign of R, so rhs 4 with range -3 gives [1, 4] and with range 3 gives [4,
    // 7].
    const double rhs = row.rhs, r = std::fabs(row.range);
    switch (row.type) {
      case 'L': lo = row.hasRange ? rhs - r : -kInfinity; hi = rhs; break;
      case 'G': lo = rhs; hi = row.hasRange ? rhs + r : kInfinity; break;
      default:
        lo = hi = rhs;
        if (row.hasRange) (row.range < 0 ? lo : hi) = rhs + row.range;
    }
    lo = openSide(lo);
    hi = openSide(hi);
  }

  // True when the entries hold at least one off-diagonal pair and every off-diagonal entry has its mirror with
  // the same value: a full symmetric matrix, not one triangle.
  static bool listsBothTriangles(const std::vector<QuadEntry>& entries) {
    // Lower-triangle entries are stored with their indices swapped, so that a mirrored pair
    // compares equal after sorting: (2,1,5) becomes (1,2,5).
    std::vector<std::tuple<Index, Index, double>> upper, lower;
    for (const QuadEntry& e : entries) {
      if (e.i < e.j) upper.emplace_back(e.i, e.j, e.v);
      if (e.i > e.j) lower.emplace_back(e.j, e.i, e.v);
    }
    if (upper.empty() || upper.size() != lower.size()) return false;
    std::sort(upper.begin(), upper.end());
    std::sort(lower.begin(), lower.end());
    return upper == lower;
  }

  QuadTerms objectiveTerms() const {
    QuadTerms q;
    auto add = [&q](Index i, Index j, double v) {
      q.row.push_back(i);
      q.col.push_back(j);
      q.val.push_back(v);
    };
    // Objective 1/2 x'Qx. A QUADOBJ entry stands for both Q_ij and Q_ji (Q_ii once); QMATRIX lists every
    // entry of Q. Some writers put the whole symmetric matrix under QUADOBJ: reading each of its off-diagonal
    // entries for both triangles would double them (and can turn a convex objective non-convex), so such a
    // section is read as QMATRIX.
    const bool quadObjIsFull = listsBothTriangles(quadObj_);
    // The results are coefficients of the products x_i x_j in the objective. QUADOBJ "x y 4" in
    // one triangle gives 4, its diagonal "x x 4" gives 2, and a full listing gives 2 for each
    // triangle, 4 in total.
    for (const QuadEntry& e : quadObj_) add(e.i, e.j, e.i == e.j || quadObjIsFull ? 0.5 * e.v : e.v);
    for (const QuadEntry& e : qMatrix_) add(e.i, e.j, 0.5 * e.v);
    canonicalQuad(q);
    return q;
  }

  Problem assemble() {
    // OBJNAME naming no N row is an error, but without OBJNAME a model may have no objective row
    // at all.
    if (objRow_ < 0 && !objNameWanted_.empty()) fail("objective row '" + std::string(objNameWanted_) + "' not found");
    Problem p;
    p.name = std::string(name_);
    p.sense = sense_;
    p.objConst = objConst_;
    p.obj = std::move(obj_);
    p.lb = std::move(lb_);
    p.ub = std::move(ub_);
    p.vtype = std::move(vtype_);
    p.colNames.reserve(colNames_.size());
    for (std::string_view n : colNames_) p.colNames.emplace_back(n);

    // Maps each file row to its row in the Problem; N rows and indicator rows stay at -1, as they
    // get no row of their own.
    std::vector<Index> finalRow(rows_.size(), -1);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const RowData& row = rows_[r];
      if (row.type == 'N') continue;
      const std::string name(rowNames_[r]);
      // The error is reported at the line that gave the range, not at ENDATA.
      if (row.quadratic && row.hasRange) formatError(file_, row.rangeLine, "quadratic row '" + name + "' cannot have a range");
      if (row.indicator >= 0) {
        if (row.hasRange || row.quadratic)
          formatError(file_, row.indicatorLine, "indicator row '" + name + "' must be a plain L, G or E row");
        Indicator& ind = indicators_[row.indicator];
        // The row type becomes the indicator's sense and the row's RHS its right-hand side, since
        // ranges and quadratic parts were refused above.
        ind.sense = row.type == 'L' ? '<' : row.type == 'G' ? '>' : '=';
        ind.rhs = row.rhs;
        continue;
      }
      double lo, hi;
      rowBounds(row, lo, hi);
      finalRow[r] = p.numRows();
      p.rowLb.push_back(lo);
      p.rowUb.push_back(hi);
      p.rowKind.push_back(row.quadratic ? RowKind::Quadratic : RowKind::Linear);
      p.rowNames.emplace_back(rowNames_[r]);
    }
    // Entries of indicator rows are copied to their indicator, then every entry gets its final row
    // number, -1 for indicator rows.
    for (std::size_t k = 0; k < tRow_.size(); ++k) {
      const RowData& row = rows_[tRow_[k]];
      if (row.indicator >= 0) {
        Indicator& ind = indicators_[row.indicator];
        ind.ind.push_back(tCol_[k]);
        ind.val.push_back(tVal_[k]);
      }
      tRow_[k] = finalRow[tRow_[k]];
    }
    // Cones go in after the file rows have their final numbers and before the matrix is built.
    for (const Cone& cone : cones_) addCone(p, cone);
    // Indicator entries were kept above; drop them from the matrix.
    std::size_t kept = 0;
    // Compacts the triplets in place and keeps their order; kept never passes k.
    for (std::size_t k = 0; k < tRow_.size(); ++k) {
      if (tRow_[k] < 0) continue;
      tRow_[kept] = tRow_[k];
      tCol_[kept] = tCol_[k];
      tVal_[kept] = tVal_[k];
      ++kept;
    }
    tRow_.resize(kept);
    tCol_.resize(kept);
    tVal_.resize(kept);
    setRowsFromTriplets(p, p.numRows(), tRow_, tCol_, tVal_);

    // qcTerms_ is keyed by file row, and a quadratic row can be neither N nor indicator, so
    // finalRow gives a real row here.
    for (auto& [r, entries] : qcTerms_) {
      QuadRowPart part;
      part.row = finalRow[r];
      for (const QuadEntry& e : entries) {
        part.terms.row.push_back(e.i);
        part.terms.col.push_back(e.j);
        part.terms.val.push_back(e.v);
      }
      canonicalQuad(part.terms);
      p.quadRows.push_back(std::move(part));
    }
    std::sort(p.quadRows.begin(), p.quadRows.end(), [](const QuadRowPart& a, const QuadRowPart& b) { return a.row < b.row; });
    p.qobj = objectiveTerms();
    p.sos = std::move(sos_);
    p.indicators = std::move(indicators_);
    // Runs last, as it works on the fully assembled rows, columns and names.
    foldCrossedRows(p);
    return p;
  }

  // Folds the columns that state rows with crossed sides (statesCrossedRow), the last of all columns, back into
  // their rows.
  static void foldCrossedRows(Problem& p) {
    // Walks back from the last column and stops at the first that does not state a crossed row, so
    // only a trailing run of such columns is folded; each one's bounds become its row's sides and
    // its single entry is marked for removal.
    const std::vector<ColumnUse> uses = columnUses(p);
    std::vector<bool> dropped(p.rowInd.size(), false);
    Index n = p.numCols();
    for (; n > 0; --n) {
      const ColumnUse& use = uses[n - 1];
      if (use.row < 0 || !statesCrossedRow(p, n - 1, p.colNames[n - 1], use, p.rowNames[use.row])) break;
      p.rowLb[use.row] = p.lb[n - 1];
      p.rowUb[use.row] = p.ub[n - 1];
      dropped[use.entry] = true;
    }
    // Nothing was folded, so the model stays as assembled.
    if (n == p.numCols()) return;
    p.colNames.resize(n);
    p.obj.resize(n);
    p.lb.resize(n);
    p.ub.resize(n);
    p.vtype.resize(n);
    std::int64_t kept = 0;
    // Rebuilds the row arrays in place; writing at kept only overwrites entries that have already
    // been read.
    for (Index r = 0; r < p.numRows(); ++r) {
      const std::int64_t begin = p.rowStart[r], end = p.rowStart[r + 1];
      p.rowStart[r] = kept;
      for (std::int64_t k = begin; k < end; ++k)
        if (!dropped[k]) p.rowInd[kept] = p.rowInd[k], p.rowVal[kept++] = p.rowVal[k];
    }
    p.rowStart[p.numRows()] = kept;
    p.rowInd.resize(kept);
    p.rowVal.resize(kept);
  }

  void addCone(Problem& p, const Cone& cone) {
    // A plain cone needs at least two columns, a rotated one at least three.
    if (cone.cols.size() < (cone.rotated ? 3u : 2u)) fail("cone '" + std::string(cone.name) + "' has too few members");
    appendConeRow(p, cone.cols, cone.rotated, std::string(cone.name));
  }

  LineReader lines_;
  const std::string& file_;
  Section section_ = Section::None;
  std::size_t indent_ = 0;  // leading blanks of the current data line
  // Set by the first NAME line, so any later NAME lines leave the name alone.
  bool sawName_ = false;
  std::string name_;
  int sense_ = 1;
  double objConst_ = 0.0;
  // Set by OBJNAME; empty means the first N row is the objective.
  std::string objNameWanted_;

  std::vector<RowData> rows_;
  // Views of the keys held by rowIndex_, one per file row, N rows included.
  std::vector<std::string_view> rowNames_;
  NameTable rowIndex_;
  // Stays -1 until an N row is chosen; entries in that row go to obj_ instead of the matrix.
  Index objRow_ = -1;

  std::vector<std::string_view> colNames_;
  NameTable colIndex_;
  std::vector<double> obj_, lb_, ub_;
  std::vector<char> vtype_;
  // Whether a bound line set the lower bound, for the negative-UP rule in boundLine.
  std::vector<bool> lbSet_;
  // The column of the previous COLUMNS line, a shortcut for lines of one column in a row.
  Index currentCol_ = -1;
  bool integers_ = false;
  // Matrix entries with file row numbers; assemble turns these into final numbers and drops those
  // of indicator rows.
  std::vector<Index> tRow_, tCol_;
  std::vector<double> tVal_;

  // Chosen set names, empty until the first line of their section, and " " for the unnamed set.
  std::string rhsSet_, rangeSet_, boundSet_;
  std::vector<SosSet> sos_;
  std::vector<QuadEntry> quadObj_, qMatrix_;
  // Quadratic parts of constraint rows, keyed by file row; a header with no lines under it still
  // gets an empty entry.
  std::map<Index, std::vector<QuadEntry>> qcTerms_;
  Index qcRow_ = -1;
  std::vector<Indicator> indicators_;
  std::vector<Cone> cones_;
};

}  // namespace

// Each call builds a fresh reader, so no state carries over from one file to the next.
Problem readMps(TextWindow& text) { return MpsReader(text, text.file()).read(); }

}  // namespace qvx::io
