/*
 * Keeps a file's or an in-memory text in one growing buffer. more() drops what a reader no longer
 * needs, appends the next chunk from fill() and refuses NUL bytes and over-long lines, so memory
 * stays near one line plus one chunk.
 */
#include "io/text_window.hpp"

#include <algorithm>
#include <cstring>

#include "core/error.hpp"
#include "io/compressed_stream.hpp"

namespace qvx::io {

TextWindow::TextWindow(const std::string& path, std::size_t chunk)
    : file_(path), src_(openSource(path)), chunk_(chunk) {
  more(0);
  // The mark is looked for only in the first chunk; totalSize() takes its 3 bytes off a reported
  // size again.
  if (text().substr(0, 3) == "\xEF\xBB\xBF") {
    skippedMark_ = true;
    std::memmove(buf_.get(), buf_.get() + 3, size_ - 3);
    size_ -= 3;
  }
}

TextWindow::TextWindow(std::string_view text, const std::string& file, std::size_t chunk)
    : file_(file), memory_(text), memorySize_(text.size()), chunk_(chunk) {
  more(0);
}

TextWindow::~TextWindow() = default;

std::size_t TextWindow::fill(char* dst, std::size_t n) {
  if (src_) return src_->read(dst, n);
  const std::size_t got = std::min(n, memory_.size());
  std::memcpy(dst, memory_.data(), got);
  memory_.remove_prefix(got);
  return got;
}

void TextWindow::reserve(std::size_t n) {
  if (capacity_ >= n) return;
  // Growth doubles: with 1 MiB chunks, needing 1 MiB plus 100 bytes grows a 1 MiB buffer to 2 MiB.
  capacity_ = std::max(n, 2 * capacity_);
  std::unique_ptr<char[]> grown(new char[capacity_]);
  if (size_) std::memcpy(grown.get(), buf_.get(), size_);
  buf_ = std::move(grown);
}

bool TextWindow::more(std::size_t keep) {
  if (end_) return false;
  const std::size_t held = size_ - keep;
  if (held >= kLongest)
    throw Error(QVX_FORMAT_ERROR,
                file_ + ": a line or token longer than " + std::to_string(kLongest >> 20) + " MiB: not a file of its kind");
  reserve(size_ + chunk_);
  const std::size_t got = fill(buf_.get() + size_, chunk_);
  if (got == 0) {
    end_ = true;
    return false;
  }
  // A text file has no NUL byte; an endless source of them (a device behind a model file's name) would
  // otherwise be read for ever.
  if (std::memchr(buf_.get() + size_, '\0', got))
    throw Error(QVX_FORMAT_ERROR, file_ + ": the file holds a NUL byte: not a text file");
  // The chunk was read in behind the old text, so the buffer needed size_ + chunk_ bytes before
  // this shift.
  std::memmove(buf_.get(), buf_.get() + keep, held + got);
  size_ = held + got;
  return true;
}

std::size_t TextWindow::totalSize() {
  if (!src_) return memorySize_;
  if (const long known = src_->size(); known >= 0) return static_cast<std::size_t>(known) - (skippedMark_ ? 3 : 0);
  TextWindow again(file_, chunk_);
  // Passing its whole size as keep drops each chunk once it is counted, so counting holds one
  // chunk at a time.
  std::size_t total = again.size_;
  while (again.more(again.size_)) total += again.size_;
  return total;
}

}  // namespace qvx::io
