// Text streams over plain, gzip (.gz) and bzip2 (.bz2) files, chosen by the file name's suffix, so that
// every file the library reads or writes can be compressed without its format code knowing.
#pragma once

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

// Reads a whole file made available by openInput into one string: the fast path of the model readers.
QVX_IO_API std::string readWholeFile(const std::string& path);

}  // namespace qvx::io
