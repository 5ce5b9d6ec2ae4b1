// Fuzz target of the compressed streams (QVX_FUZZ_SUFFIX is .mps.gz or .mps.bz2): the input is a
// compressed model file, read whole through the decompressor and the MPS reader.
#include <cstddef>
#include <cstdint>

#include "core/error.hpp"
#include "io/model_files.hpp"
#include "scratch_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qvx_fuzz::ScratchFile file(QVX_FUZZ_SUFFIX);
  const char* path = file.write(data, size);
  try {
    qvx::io::readModelFile(path);
  } catch (const qvx::Error&) {
  }
  return 0;
}
