// Text streams over plain, gzip (.gz) and bzip2 (.bz2) files, chosen by the file name's suffix, so that
// every file the library reads or writes can be compressed without its format code knowing.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "export.hpp"

namespace qvx::io {

// Opens path for reading. Throws qvx::Error(QVX_FILE_READ_ERROR) when it cannot be opened. A read
// failure later on (a damaged archive, an I/O error) throws qvx::Error(QVX_FILE_READ_ERROR) out of the
// reading call instead of looking like the end of the file.
QVX_IO_API std::unique_ptr<std::istream> openInput(const std::string& path);

// Opens path for writing: the data goes to a new file beside it, which takes its place in closeOutput. Throws
// qvx::Error(QVX_FILE_WRITE_ERROR) when it cannot be opened; a failed write throws the same out of the writing
// call. A stream destroyed without closeOutput leaves path as it was.
QVX_IO_API std::unique_ptr<std::ostream> openOutput(const std::string& path);

// Flushes and closes a stream made by openOutput and puts the file in place. Throws
// qvx::Error(QVX_FILE_WRITE_ERROR), leaving the old file, when the data could not be written completely (a full
// disk shows up here at the latest).
QVX_IO_API void closeOutput(std::ostream& out);

// The bytes of a file as openInput decompresses them, without a stream around them: the model readers' source.
// read() returns 0 only at the end of the data and throws qvx::Error(QVX_FILE_READ_ERROR) on every failure.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::size_t read(char* dst, std::size_t n) = 0;
  // The number of bytes in all, where it is known without reading them (a plain file), else -1.
  virtual long size() const { return -1; }
};

// Opens path for reading, as openInput does.
QVX_IO_API std::unique_ptr<Source> openSource(const std::string& path);

}  // namespace qvx::io
