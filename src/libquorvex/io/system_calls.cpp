#include "io/system_calls.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/error.hpp"

namespace qvx::io {
namespace {

struct SignalCheck {
  int (*check)(void*) = nullptr;
  void* data = nullptr;
};
// Asked only after a signal, so a lock costs nothing that matters; the check runs outside it.
std::mutex registeredLock;
SignalCheck registered;

// Returns when an interrupted call is to be made again; throws when the check ends it.
void afterSignal(const std::string& path) {
  SignalCheck c;
  {
    std::lock_guard<std::mutex> hold(registeredLock);
    c = registered;
  }
  if (c.check && c.check(c.data) != 0)
    throw Error(QVX_ABORT_INTERRUPTED, "Reading or writing file '" + path + "' was interrupted by a signal");
}

}  // namespace

void setSignalCheck(int (*check)(void*), void* data) {
  std::lock_guard<std::mutex> hold(registeredLock);
  registered = {check, data};
}

int openFile(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
    afterSignal(path);
  }
}

ssize_t readSome(int fd, char* dst, std::size_t n, const std::string& path) {
  for (;;) {
    const ssize_t got = ::read(fd, dst, n);
    if (got >= 0 || errno != EINTR) return got;
    afterSignal(path);
  }
}

bool writeAll(int fd, const char* src, std::size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t put = ::write(fd, src, n);
    if (put < 0) {
      if (errno != EINTR) return false;
      afterSignal(path);
      continue;
    }
    src += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace qvx::io
