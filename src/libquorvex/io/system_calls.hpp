// The system calls that read and write files. A signal that arrives while one waits (on a pipe, a terminal, a pipe
// being opened before its other end is) interrupts it; the caller's signal check then decides whether the call is
// made again or the read or write ends, so that a program's signal handlers run while it waits, as they would in a
// read of its own, and Ctrl-C can end a read that would otherwise wait for ever.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "export.hpp"

namespace qvx::io {

// check(data) answers an interrupted call on the thread that made it: 0 makes it again, anything else ends it.
// Without a check interrupted calls are made again. For the whole process.
QVX_IO_API void setSignalCheck(int (*check)(void*), void* data);

// As open(2) with O_CLOEXEC, read(2) and write(2) (whole buffers), made again after a signal that the check lets
// pass. Where it does not, they throw qvx::Error(QVX_ABORT_INTERRUPTED) naming path. Other failures return -1 (or
// false) with errno set.
int openFile(const std::string& path, int flags, mode_t mode = 0);
ssize_t readSome(int fd, char* dst, std::size_t n, const std::string& path);
bool writeAll(int fd, const char* src, std::size_t n, const std::string& path);

}  // namespace qvx::io
