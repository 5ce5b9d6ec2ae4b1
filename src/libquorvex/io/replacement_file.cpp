#include "io/replacement_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#include "core/error.hpp"
#include "io/system_calls.hpp"

namespace qvx::io {
namespace {

[[noreturn]] void cannotWrite(const std::string& path, const std::string& what) {
  throw Error(QVX_FILE_WRITE_ERROR, "Unable to write file '" + path + "': " + what);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at, which need not exist yet.
std::string linkTarget(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n < 0) cannotWrite(path, std::strerror(errno));
    link.resize(static_cast<std::size_t>(n));
    at = link.front() == '/' ? link : folderOf(at) + "/" + link;
  }
  cannotWrite(path, std::strerror(ELOOP));
}

constexpr char kTempSuffix[] = ".tmp";

// The part of the file's name that the temporary name beside it repeats, shortened so that the temporary name (with
// its dot, tag and suffix) stays within the folder's limit on a name's length whenever the file's own name does; a
// character of several bytes is not cut. The random tag keeps shortened names apart.
std::string tempStem(const std::string& name, const std::string& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) return name;  // no limit, or a folder that the open below refuses with its reason
  const std::size_t added = 1 + 1 + 8 + sizeof kTempSuffix - 1;
  const std::size_t room = static_cast<std::size_t>(limit) > added ? static_cast<std::size_t>(limit) - added : 0;
  if (name.size() <= room) return name;
  std::size_t keep = room;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep);
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& path) : path_(path), target_(linkTarget(path)) {
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) cannotWrite(path, "it is a folder");
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = openFile(target_, O_WRONLY | O_TRUNC);
    if (fd_ < 0) cannotWrite(path, std::strerror(errno));
    return;
  }
  if (exists) {
    // Replacing a file is a write to it: one the caller may not write stays refused.
    const int probe = openFile(target_, O_WRONLY);
    if (probe < 0) cannotWrite(path, std::strerror(errno));
    ::close(probe);
  }
  const std::size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string stem = tempStem(slash == std::string::npos ? target_ : target_.substr(slash + 1), folder);
  std::random_device random;
  for (int attempt = 0; fd_ < 0; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
    temp_ = folder + "." + stem + "." + tag + kTempSuffix;
    // 0666 lets the umask decide, as for any new file.
    fd_ = openFile(temp_, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
      const int err = errno;
      temp_.clear();
      cannotWrite(path, std::string(std::strerror(err)) + " (a new file is written beside it first)");
    }
  }
  // The replacement keeps the permissions of the file it replaces.
  if (exists) static_cast<void>(::fchmod(fd_, st.st_mode & 07777));
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

int ReplacementFile::releaseDescriptor() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void ReplacementFile::commit() {
  if (temp_.empty()) return;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) cannotWrite(path_, std::strerror(errno));
  temp_.clear();
}

}  // namespace qvx::io
