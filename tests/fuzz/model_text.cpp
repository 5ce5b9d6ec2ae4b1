// Fuzz target of one model file reader (QVX_FUZZ_READER names it), fed the input as the file's text. A
// Problem the reader accepts must also pass into a model or be refused with a library error; any other
// exception escapes and counts as a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "io/formats.hpp"
#include "store/model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string file = "fuzz-input";
  try {
    qvx::Problem p = qvx::io::QVX_FUZZ_READER(std::string_view(reinterpret_cast<const char*>(data), size), file);
    qvx::Model::fromProblem(std::move(p));
  } catch (const qvx::Error&) {
  }
  return 0;
}
