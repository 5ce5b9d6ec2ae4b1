/*
 * Writes log lines to standard output and to an appending log file, each line in one write and
 * flushed at once.
 */
#include "log/log_file.hpp"

#include <cerrno>
#include <cstring>

#include "core/error.hpp"

namespace qvx {

LogFile::LogFile(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "a")) {
  if (!file_)
    throw Error(QVX_FILE_WRITE_ERROR, "Unable to open log file '" + path + "': " + std::strerror(errno));
}

LogFile::~LogFile() { std::fclose(file_); }

void LogFile::write(const std::string& line) {
  // The lock keeps lines from threads that share this file from interleaving; the flush leaves the
  // file current after each line.
  std::lock_guard<std::mutex> hold(mutex_);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

void routeLogLine(bool outputFlag, bool toConsole, LogFile* file, const std::string& line) {
  if (!outputFlag) return;
  if (toConsole) {
    // One write per line keeps lines of models solved in parallel whole.
    std::string text = line + '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  if (file) file->write(line);
}

}  // namespace qvx
