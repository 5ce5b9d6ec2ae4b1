/*
 * Dispatches model files to the reader or writer of their format, chosen from the file name alone:
 * formatOf strips at most one compression suffix and matches the rest without regard to case.
 * Reading opens the text only once the name is known to be a model file's. Writing first refuses
 * SDPA and any model part the chosen format cannot hold, so that on such an error the file is
 * never opened. Only then does it open the output, write and close it. Only the LP writer returns
 * a note about renamed names.
 */
#include "io/model_files.hpp"

#include <cstring>

#include "io/compressed_stream.hpp"
#include "io/formats.hpp"
#include "io/text_scan.hpp"

namespace qvx::io {
namespace {

enum class Format { None, Mps, Lp, Cbf, Sdpa };

Format formatOf(const std::string& path) {
  std::string_view name(path);
  // At most one compression suffix is removed: "model.lp.gz" becomes "model.lp", while
  // "model.gz.bz2" keeps ".gz" and matches no format.
  for (const char* packed : {".gz", ".bz2"})
    if (name.size() > std::strlen(packed) && equalsNoCase(name.substr(name.size() - std::strlen(packed)), packed)) {
      name.remove_suffix(std::strlen(packed));
      break;
    }
  auto endsWith = [&name](std::string_view suffix) {
    // The strict comparison means a bare suffix such as ".lp", with nothing before it, is not a
    // model file.
    return name.size() > suffix.size() && equalsNoCase(name.substr(name.size() - suffix.size()), suffix);
  };
  if (endsWith(".mps") || endsWith(".qps")) return Format::Mps;
  if (endsWith(".lp")) return Format::Lp;
  if (endsWith(".cbf")) return Format::Cbf;
  if (endsWith(".dat-s")) return Format::Sdpa;
  return Format::None;
}

[[noreturn]] void notAModelFile(const std::string& path) {
  throw Error(QVX_FORMAT_ERROR,
              "Unsupported file type: '" + path + "' (model files: .mps .qps .lp .cbf .dat-s, optionally + .gz or .bz2)");
}

// Refuses, before the file is touched, a model the format cannot hold.
void checkWritable(const Problem& p, Format format) {
  if (format == Format::Cbf) {
    const bool quadratic = !p.qobj.empty() || !p.quadRows.empty();
    bool special = !p.sos.empty() || !p.indicators.empty();
    // 'S' and 'N' column types are the semi-continuous ones, which CBF also refuses.
    for (char t : p.vtype) special = special || t == 'S' || t == 'N';
    if (quadratic || special)
      throw Error(QVX_FORMAT_ERROR, std::string("CBF files cannot hold ") +
                                        (quadratic ? "quadratic terms" : "SOS, indicator or semi-continuous parts") +
                                        "; write the model as .mps or .lp");
  } else if (!p.psdVars.empty() || !p.psdRows.empty()) {
    // Reached for MPS and LP only, since the caller has already turned SDPA away.
    throw Error(QVX_FORMAT_ERROR, "MPS and LP files cannot hold semidefinite parts; write the model as .cbf");
  }
}

}  // namespace

bool isModelFile(const std::string& path) { return formatOf(path) != Format::None; }

Problem readModelFile(const std::string& path) {
  const Format format = formatOf(path);
  if (format == Format::None) notAModelFile(path);
  TextWindow text(path);
  switch (format) {
    case Format::Mps: return readMps(text);
    case Format::Lp: return readLp(text);
    case Format::Cbf: return readCbf(text);
    case Format::Sdpa: return readSdpa(text);
    case Format::None: break;
  }
  // The switch returns for every format but None, which the check above already refused; this call
  // keeps the function from ending without a value.
  notAModelFile(path);
}

std::string writeModelFile(const Problem& p, const std::string& path) {
  const Format format = formatOf(path);
  if (format == Format::None) notAModelFile(path);
  if (format == Format::Sdpa) throw Error(QVX_FORMAT_ERROR, "SDPA files are read only; write the model as .cbf");
  checkWritable(p, format);
  // The output is opened only after every check has passed, so a refused model leaves any existing
  // file as it was.
  std::unique_ptr<std::ostream> out = openOutput(path);
  std::string note;
  switch (format) {
    case Format::Mps: writeMps(p, *out); break;
    case Format::Lp: note = writeLp(p, *out); break;
    case Format::Cbf: writeCbf(p, *out); break;
    default: break;
  }
  closeOutput(*out);
  return note;
}

}  // namespace qvx::io
