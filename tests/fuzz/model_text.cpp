// Fuzz target of one model file reader (QVX_FUZZ_READER names it), fed the input as the file's text. A
// Problem the reader accepts must also pass into a model or be refused with a library error; any other
// exception escapes and counts as a finding. The text is read twice, whole and through a window of a few bytes:
// wherever the window cuts the text, the reader must come to the same end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "io/formats.hpp"
#include "store/model.hpp"

namespace {

const std::string file = "fuzz-input";

// What a read ends in: "!" and the library error's text, or the model as MPS text and the sizes MPS cannot hold.
std::string outcome(std::string_view text, std::size_t chunk, qvx::Problem& p) {
  try {
    qvx::io::TextWindow window(text, file, chunk);
    p = qvx::io::QVX_FUZZ_READER(window);
  } catch (const qvx::Error& e) {
    return "!" + std::to_string(e.code()) + e.what();
  }
  std::ostringstream out;
  qvx::io::writeMps(p, out);
  out << p.psdVars.size() << ' ' << p.psdRows.size();
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qvx::Problem whole, pieces;
  const std::string a = outcome(text, size + 1, whole), b = outcome(text, 1 + size % 7, pieces);
  // A NUL byte is refused once the window reaches it, which in pieces can be after another refusal or never, where
  // the reader stops at the model's end before it.
  const bool nul = a.find("NUL byte") != std::string::npos || b.find("NUL byte") != std::string::npos;
  if (a != b && !nul) std::abort();
  try {
    qvx::Model::fromProblem(std::move(whole));
  } catch (const qvx::Error&) {
  }
  return 0;
}
