// Where an environment's log lines go: standard output and an optional log file shared by the environment
// and the models made under it.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace qvx {

class LogFile {
 public:
  // Opens path for appending; throws qvx::Error(QVX_FILE_WRITE_ERROR) when it cannot.
  explicit LogFile(const std::string& path);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  const std::string& path() const { return path_; }
  // Several models may log to one file from several threads at once.
  void write(const std::string& line);

 private:
  std::string path_;
  std::FILE* file_;
  std::mutex mutex_;
};

// Writes one line (a newline is added) to the console and/or file as OutputFlag and LogToConsole say.
void routeLogLine(bool outputFlag, bool toConsole, LogFile* file, const std::string& line);

}  // namespace qvx
