// A file written under a temporary name beside the one it replaces and renamed over it only once complete, so that
// a write that fails (a full disk, a file-size limit, an error of the caller) leaves the old file as it was.
#pragma once

#include <string>

namespace qvx::io {

class ReplacementFile {
 public:
  // Opens the temporary file. A symbolic link is followed: the file it points to is replaced and the link stays.
  // A target that is not a regular file (a device, a pipe) is opened and written in place. Throws
  // qvx::Error(QVX_FILE_WRITE_ERROR) when the target cannot be written.
  explicit ReplacementFile(const std::string& path);
  // Removes the temporary file unless commit() succeeded.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Hands the open descriptor over to the caller, who closes it before commit().
  int releaseDescriptor();
  // Puts the written file in the target's place.
  void commit();
  const std::string& path() const { return path_; }

 private:
  std::string path_;    // as the caller named it, for messages
  std::string target_;  // the file replaced, links resolved
  std::string temp_;    // empty when writing in place
  int fd_ = -1;
};

}  // namespace qvx::io
