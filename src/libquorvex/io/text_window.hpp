// The text of a model file, read a window at a time: a reader holds its current line or token and what it
// builds, never the whole text, so a file of gigabytes of blank lines or comments costs no memory, and a
// source that is not text (a NUL byte, an endless line) is refused early.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "export.hpp"

namespace qvx::io {

class Source;

class QVX_IO_API TextWindow {
 public:
  // The longest line or token a reader may need whole: no model file comes near it.
  static constexpr std::size_t kLongest = std::size_t(1) << 24;

  // Reads the file at path (compressed or not, as openSource decides). `file` names it in messages.
  // A byte order mark, which editors on some systems put first, is skipped.
  explicit TextWindow(const std::string& path, std::size_t chunk = std::size_t(1) << 20);
  // Reads text held in memory, in pieces of chunk bytes as if it came from a file.
  TextWindow(std::string_view text, const std::string& file, std::size_t chunk = std::size_t(1) << 20);
  ~TextWindow();
  TextWindow(const TextWindow&) = delete;
  TextWindow& operator=(const TextWindow&) = delete;

  // The text read and not yet dropped. Views into it hold until the next call of more(), which may move it.
  std::string_view text() const { return {buf_.get(), size_}; }
  // Drops the text before offset keep, so offsets into the window move down by keep, and reads more behind
  // it. Returns false at the end of the text, where it drops nothing: offsets stay, though the text may move. Throws qvx::Error: QVX_FORMAT_ERROR when
  // the text kept exceeds kLongest or the new text holds a NUL byte, QVX_FILE_READ_ERROR when reading fails.
  bool more(std::size_t keep);
  // Whether the window holds the rest of the text.
  bool atEnd() const { return end_; }
  const std::string& file() const { return file_; }
  // The size of the whole text: a compressed file is read through once more from its start for it (the window is
  // left as it is).
  std::size_t totalSize();

 private:
  std::size_t fill(char* dst, std::size_t n);
  void reserve(std::size_t n);

  std::string file_;
  std::string_view memory_;  // the text not yet read, when it is held in memory
  std::size_t memorySize_ = 0;
  std::unique_ptr<Source> src_;
  std::size_t chunk_;
  // Left unset beyond the text: a window of 1 MiB set to zero cost a small file's read most of its time.
  std::unique_ptr<char[]> buf_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  bool end_ = false;
  bool skippedMark_ = false;
};

}  // namespace qvx::io
