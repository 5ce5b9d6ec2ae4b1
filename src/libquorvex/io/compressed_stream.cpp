/*
 * Opens model files for reading or writing, choosing plain, gzip or bzip2 from the path's suffix,
 * with case ignored. Reading runs from a ReadFile through an Input buffer into a decompressing
 * Source, then through InputBuf into an istream. Writing runs from an ostream's OutputBuf into a
 * Sink, which may compress, and on into a ReplacementFile that replaces the target only on close.
 * Failures are thrown as qvx::Error with a read or write code, and the streams turn on badbit
 * exceptions so those errors reach the caller. An output takes effect only through closeOutput;
 * otherwise the target stays as it was.
 */
#include "io/compressed_stream.hpp"

#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <streambuf>
#include <vector>

#include "core/error.hpp"
#include "io/replacement_file.hpp"
#include "io/system_calls.hpp"

namespace qvx::io {
namespace {

// Each buffer here, for input, compressed output and stream data, is 64 KiB.
constexpr std::size_t kBufferSize = 1 << 16;

enum class Codec { Plain, Gzip, Bzip2 };

// The file's tail is lowercased before the comparison, so the suffix must be given in lowercase.
// For example, "model.MPS.GZ" matches ".gz".
bool endsWith(const std::string& s, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

Codec codecOf(const std::string& path) {
  if (endsWith(path, ".gz")) return Codec::Gzip;
  if (endsWith(path, ".bz2")) return Codec::Bzip2;
  return Codec::Plain;
}

[[noreturn]] void fail(int code, const std::string& path, const std::string& what) {
  // Only QVX_FILE_READ_ERROR gives the "read" wording; every other code is reported as a write
  // failure.
  throw Error(code, (code == QVX_FILE_READ_ERROR ? "Unable to read file '" : "Unable to write file '") + path +
                        "': " + what);
}

// Callers set errno to 0 before each system call, so a value left over from earlier is never
// reported; if the call leaves errno at 0 the text is "unknown error".
std::string errnoText() { return errno ? std::strerror(errno) : "unknown error"; }

// An open file read through the system calls that a signal check governs.
class ReadFile {
 public:
  explicit ReadFile(const std::string& path) : path_(path) {
    errno = 0;
    fd_ = openFile(path, O_RDONLY);
    if (fd_ < 0) fail(QVX_FILE_READ_ERROR, path, errnoText());
    // The descriptor is closed before the throw, because the destructor does not run for an object
    // whose constructor throws.
    if (::fstat(fd_, &stat_) == 0 && S_ISDIR(stat_.st_mode)) {
      ::close(fd_);
      fail(QVX_FILE_READ_ERROR, path, "it is a folder");
    }
  }
  ~ReadFile() { ::close(fd_); }
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  // Up to n bytes; 0 only at the end of the file.
  std::size_t read(char* dst, std::size_t n) {
    errno = 0;
    // A negative result throws, so every returned count is a real byte count.
    const ssize_t got = readSome(fd_, dst, n, path_);
    if (got < 0) fail(QVX_FILE_READ_ERROR, path_, errnoText());
    return static_cast<std::size_t>(got);
  }
  // The size of a regular file, or -1 for anything else (a pipe, a device).
  long size() const { return S_ISREG(stat_.st_mode) ? static_cast<long>(stat_.st_size) : -1; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  struct stat stat_ {};
};

// The compressed bytes of a file that a decompressor has not taken yet: `left` of them from `next`.
struct Input {
  explicit Input(const std::string& path) : file(path), buf(kBufferSize), next(buf.data()) {}
  // Reads more once everything held is taken; false at the end of the file.
  bool refill() {
    // Reading only happens when nothing is held, so no unread compressed byte is ever overwritten.
    if (left > 0) return true;
    left = file.read(buf.data(), buf.size());
    next = buf.data();
    return left > 0;
  }
  // Reads until at least n bytes are held or the file ends, keeping those held.
  void hold(std::size_t n) {
    // Moves the held bytes to the front and appends after them, so a peek can span the buffer
    // boundary. For example, one 0x1f byte held at the end is kept and the next byte is read
    // beside it. n must not exceed the buffer size; the callers pass 2.
    std::memmove(buf.data(), next, left);
    next = buf.data();
    for (std::size_t got; left < n && (got = file.read(buf.data() + left, buf.size() - left)) > 0;) left += got;
  }
  // Marks the bytes before `to` as taken.
  void takeUpTo(char* to) {
    // `to` is the decompressor's next_in after a call, so the distance from `next` is the number
    // of bytes it consumed.
    left -= static_cast<std::size_t>(to - next);
    next = to;
  }

  ReadFile file;
  std::vector<char> buf;
  char* next;
  std::size_t left = 0;
};

// A sink writes to a ReplacementFile: the data takes the target's place only when close() has finished it, and a
// sink destroyed before that leaves the target as it was.
class Sink {
 public:
  // The descriptor is taken over from the ReplacementFile, and from then on this class closes it.
  explicit Sink(const std::string& path) : file_(path), fd_(file_.releaseDescriptor()) {}
  virtual ~Sink() {
    if (fd_ >= 0) ::close(fd_);
  }
  virtual void write(const char* src, std::size_t n) = 0;
  // finish() writes the compressor's tail first. fd_ is cleared before ::close so the destructor
  // cannot close it a second time even when close fails and throws. commit() runs only after a
  // successful close.
  void close() {
    finish();
    errno = 0;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(QVX_FILE_WRITE_ERROR, path(), errnoText());
    file_.commit();
  }

 protected:
  virtual void finish() = 0;
  const std::string& path() const { return file_.path(); }
  void put(const char* src, std::size_t n) {
    errno = 0;
    if (!writeAll(fd_, src, n, path())) fail(QVX_FILE_WRITE_ERROR, path(), errnoText());
  }

 private:
  ReplacementFile file_;
  int fd_;
};

class PlainSource : public Source {
 public:
  explicit PlainSource(const std::string& path) : file_(path) {}
  std::size_t read(char* dst, std::size_t n) override { return file_.read(dst, n); }
  long size() const override { return file_.size(); }

 private:
  ReadFile file_;
};

// Reads every gzip member of the file in turn, as gzip does; bytes after a member that do not start another are
// ignored, and a file that does not start with one is read as it is.
class GzipSource : public Source {
 public:
  explicit GzipSource(const std::string& path) : in_(path) {
    // A window value of 15+16 makes zlib expect a gzip header and trailer.
    if (inflateInit2(&z_, 15 + 16) != Z_OK) fail(QVX_FILE_READ_ERROR, path, "out of memory");
    // Two bytes are held so the gzip magic can be checked. A file that is empty leaves nothing
    // held and is done at once.
    in_.hold(2);
    raw_ = !startsMember();
    done_ = in_.left == 0;
  }
  ~GzipSource() override { inflateEnd(&z_); }
  std::size_t read(char* dst, std::size_t n) override {
    while (!done_ && n > 0) {
      if (raw_) return rawRead(dst, n);
      if (in_.left == 0 && !in_.refill()) fail(QVX_FILE_READ_ERROR, in_.file.path(), "the gzip data ends early");
      z_.next_in = reinterpret_cast<Bytef*>(in_.next);
      // Both sizes are capped at 2^30 because zlib's avail fields are uInt.
      z_.avail_in = static_cast<uInt>(std::min<std::size_t>(in_.left, 1u << 30));
      z_.next_out = reinterpret_cast<Bytef*>(dst);
      z_.avail_out = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
      const int rc = inflate(&z_, Z_NO_FLUSH);
      in_.takeUpTo(reinterpret_cast<char*>(z_.next_in));
      const std::size_t got = n - z_.avail_out;
      // At the end of a member, reading continues only if the next two bytes are the gzip magic;
      // inflateReset readies z_ for that member.
      if (rc == Z_STREAM_END) {
        in_.hold(2);
        done_ = !startsMember();
        inflateReset(&z_);
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        fail(QVX_FILE_READ_ERROR, in_.file.path(), z_.msg ? z_.msg : "the gzip data is damaged");
      }
      // A call can consume input without producing output, such as a header alone, so the loop
      // continues until some bytes are produced or the data ends.
      if (got > 0) return got;
    }
    return 0;
  }

 private:
  bool startsMember() const {
    return in_.left >= 2 && static_cast<unsigned char>(in_.next[0]) == 0x1f &&
           static_cast<unsigned char>(in_.next[1]) == 0x8b;
  }
  std::size_t rawRead(char* dst, std::size_t n) {
    if (in_.left == 0) return in_.file.read(dst, n);
    const std::size_t got = std::min(n, in_.left);
    std::memcpy(dst, in_.next, got);
    in_.next += got;
    in_.left -= got;
    return got;
  }

  Input in_;
  z_stream z_{};
  bool raw_ = false, done_ = false;
};

// Reads every bzip2 stream of the file in turn: parallel compressors write several.
class Bzip2Source : public Source {
 public:
  explicit Bzip2Source(const std::string& path) : in_(path) { start(); }
  ~Bzip2Source() override { BZ2_bzDecompressEnd(&bz_); }
  std::size_t read(char* dst, std::size_t n) override {
    while (!done_ && n > 0) {
      if (in_.left == 0 && !in_.refill()) fail(QVX_FILE_READ_ERROR, in_.file.path(), "the bzip2 data ends early");
      bz_.next_in = in_.next;
      bz_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in_.left, 1u << 30));
      bz_.next_out = dst;
      bz_.avail_out = static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30));
      const int rc = BZ2_bzDecompress(&bz_);
      in_.takeUpTo(bz_.next_in);
      const std::size_t got = n - bz_.avail_out;
      if (rc == BZ_STREAM_END) {
        BZ2_bzDecompressEnd(&bz_);
        // The decoder is restarted only when more bytes follow. Unlike the gzip reader, any bytes
        // after a stream must begin another bzip2 stream, or BZ2_bzDecompress reports an error.
        done_ = !in_.refill();
        if (!done_) start();
      } else if (rc != BZ_OK) {
        fail(QVX_FILE_READ_ERROR, in_.file.path(), describe(rc));
      }
      if (got > 0) return got;
    }
    return 0;
  }

 private:
  static std::string describe(int err) {
    switch (err) {
      case BZ_DATA_ERROR:
      case BZ_DATA_ERROR_MAGIC: return "the bzip2 data is damaged";
      case BZ_MEM_ERROR: return "out of memory";
      default: return "bzip2 error " + std::to_string(err);
    }
  }
  void start() {
    // The struct is zeroed before every init, including after a previous stream has ended.
    bz_ = bz_stream{};
    if (BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK) fail(QVX_FILE_READ_ERROR, in_.file.path(), "out of memory");
  }

  Input in_;
  bz_stream bz_{};
  bool done_ = false;
};

class PlainSink : public Sink {
 public:
  using Sink::Sink;
  void write(const char* src, std::size_t n) override { put(src, n); }

 protected:
  void finish() override {}
};

// A compressor's output, written out as it comes.
class CompressingSink : public Sink {
 public:
  explicit CompressingSink(const std::string& path) : Sink(path), out_(kBufferSize) {}

 protected:
  // Calls step(out, space, made) until it returns true, writing the `made` bytes of out it produced each time.
  template <class Step>
  void pump(Step step) {
    // Each step's output is written before the next step, so out_ can be reused every time; a step
    // that made nothing writes 0 bytes.
    for (bool done = false; !done;) {
      std::size_t made = 0;
      done = step(out_.data(), out_.size(), made);
      put(out_.data(), made);
    }
  }

 private:
  std::vector<char> out_;
};

class GzipSink : public CompressingSink {
 public:
  explicit GzipSink(const std::string& path) : CompressingSink(path) {
    if (deflateInit2(&z_, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      fail(QVX_FILE_WRITE_ERROR, path, "out of memory");
  }
  ~GzipSink() override { deflateEnd(&z_); }
  void write(const char* src, std::size_t n) override {
    while (n > 0) {
      const std::size_t chunk = std::min<std::size_t>(n, 1u << 30);
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(src));
      z_.avail_in = static_cast<uInt>(chunk);
      // Input is taken whole once a step leaves output space unused.
      compress(Z_NO_FLUSH, [this](int) { return z_.avail_out != 0; });
      src += chunk;
      n -= chunk;
    }
  }

 protected:
  // deflate is called with Z_FINISH until it returns Z_STREAM_END, emptying zlib's pending data
  // and the gzip trailer into the file.
  void finish() override { compress(Z_FINISH, [](int rc) { return rc == Z_STREAM_END; }); }

 private:
  template <class Done>
  void compress(int flush, Done done) {
    pump([&](char* out, std::size_t space, std::size_t& made) {
      z_.next_out = reinterpret_cast<Bytef*>(out);
      z_.avail_out = static_cast<uInt>(space);
      const int rc = deflate(&z_, flush);
      // Only Z_STREAM_ERROR is fatal; Z_BUF_ERROR just means there was nothing to do this step.
      if (rc == Z_STREAM_ERROR) fail(QVX_FILE_WRITE_ERROR, path(), "gzip compression failed");
      made = space - z_.avail_out;
      return done(rc);
    });
  }

  z_stream z_{};
};

class Bzip2Sink : public CompressingSink {
 public:
  explicit Bzip2Sink(const std::string& path) : CompressingSink(path) {
    // Block size 9 is bzip2's largest (900 kB); the remaining arguments are verbosity 0 and the
    // default work factor.
    if (BZ2_bzCompressInit(&bz_, 9, 0, 0) != BZ_OK) fail(QVX_FILE_WRITE_ERROR, path, "cannot start bzip2 compression");
  }
  ~Bzip2Sink() override { BZ2_bzCompressEnd(&bz_); }
  void write(const char* src, std::size_t n) override {
    while (n > 0) {
      const std::size_t chunk = std::min<std::size_t>(n, 1u << 30);
      bz_.next_in = const_cast<char*>(src);
      bz_.avail_in = static_cast<unsigned>(chunk);
      // The BZ_RUN loop ends once the compressor has taken the whole chunk.
      compress(BZ_RUN, [this](int) { return bz_.avail_in == 0; });
      src += chunk;
      n -= chunk;
    }
  }

 protected:
  void finish() override { compress(BZ_FINISH, [](int rc) { return rc == BZ_STREAM_END; }); }

 private:
  template <class Done>
  void compress(int action, Done done) {
    pump([&](char* out, std::size_t space, std::size_t& made) {
      bz_.next_out = out;
      bz_.avail_out = static_cast<unsigned>(space);
      const int rc = BZ2_bzCompress(&bz_, action);
      // BZ_RUN_OK and BZ_FINISH_OK mean progress; BZ_STREAM_END comes only after finishing; any
      // other code is fatal.
      if (rc != BZ_RUN_OK && rc != BZ_FINISH_OK && rc != BZ_STREAM_END)
        fail(QVX_FILE_WRITE_ERROR, path(), "bzip2 compression failed");
      made = space - bz_.avail_out;
      return done(rc);
    });
  }

  bz_stream bz_{};
};

std::unique_ptr<Source> makeSource(const std::string& path) {
  switch (codecOf(path)) {
    case Codec::Gzip: return std::make_unique<GzipSource>(path);
    case Codec::Bzip2: return std::make_unique<Bzip2Source>(path);
    case Codec::Plain: break;
  }
  return std::make_unique<PlainSource>(path);
}

std::unique_ptr<Sink> makeSink(const std::string& path) {
  switch (codecOf(path)) {
    case Codec::Gzip: return std::make_unique<GzipSink>(path);
    case Codec::Bzip2: return std::make_unique<Bzip2Sink>(path);
    case Codec::Plain: break;
  }
  return std::make_unique<PlainSink>(path);
}

class InputBuf : public std::streambuf {
 public:
  explicit InputBuf(std::unique_ptr<Source> src) : src_(std::move(src)), buf_(kBufferSize) {}

 protected:
  // The buffer is refilled only once it is empty; a source that returns 0 ends the stream.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    std::size_t got = src_->read(buf_.data(), buf_.size());
    if (got == 0) return traits_type::eof();
    setg(buf_.data(), buf_.data(), buf_.data() + got);
    return traits_type::to_int_type(*gptr());
  }
  // Bytes already buffered are copied first; the rest are read straight into dst, bypassing buf_,
  // so large reads are not copied twice.
  std::streamsize xsgetn(char* dst, std::streamsize n) override {
    std::streamsize done = std::min<std::streamsize>(n, egptr() - gptr());
    std::memcpy(dst, gptr(), static_cast<std::size_t>(done));
    gbump(static_cast<int>(done));
    while (done < n) {
      std::size_t got = src_->read(dst + done, static_cast<std::size_t>(n - done));
      if (got == 0) break;
      done += static_cast<std::streamsize>(got);
    }
    return done;
  }

 private:
  std::unique_ptr<Source> src_;
  std::vector<char> buf_;
};

class OutputBuf : public std::streambuf {
 public:
  explicit OutputBuf(std::unique_ptr<Sink> sink) : sink_(std::move(sink)), buf_(kBufferSize) {
    setp(buf_.data(), buf_.data() + buf_.size());
  }
  void close() {
    if (!sink_) return;
    // The sink is moved out first, so if drain or close throws, sink_ stays null and later
    // overflow, sync and xsputn do nothing. The local pointer then destroys the sink, which leaves
    // the target as it was.
    std::unique_ptr<Sink> sink = std::move(sink_);
    drain(*sink);
    sink->close();
  }

 protected:
  // Called when the put area is full: it drains the buffer, then stores ch in the now empty
  // buffer.
  int_type overflow(int_type ch) override {
    if (!sink_) return traits_type::eof();
    drain(*sink_);
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override {
    if (sink_) drain(*sink_);
    return 0;
  }
  std::streamsize xsputn(const char* src, std::streamsize n) override {
    if (!sink_) return 0;
    // A write that fits is buffered. A larger one drains the buffer first, so order is kept, then
    // goes to the sink directly.
    if (n < epptr() - pptr()) {
      std::memcpy(pptr(), src, static_cast<std::size_t>(n));
      pbump(static_cast<int>(n));
      return n;
    }
    drain(*sink_);
    sink_->write(src, static_cast<std::size_t>(n));
    return n;
  }

 private:
  void drain(Sink& sink) {
    std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    // The put area is reset before the write, so it is already empty even if the sink throws.
    setp(buf_.data(), buf_.data() + buf_.size());
    if (n) sink.write(buf_.data(), n);
  }

  std::unique_ptr<Sink> sink_;
  std::vector<char> buf_;
};

// The stream owns its buffer; exceptions(badbit) lets the buffer's qvx::Error reach the caller.
class InputFile : public std::istream {
 public:
  // std::istream is constructed with no buffer, because buf_ is built only after the base; rdbuf
  // then attaches it.
  explicit InputFile(std::unique_ptr<Source> src) : std::istream(nullptr), buf_(std::move(src)) {
    rdbuf(&buf_);
    exceptions(std::ios::badbit);
  }

 private:
  InputBuf buf_;
};

class OutputFile : public std::ostream {
 public:
  explicit OutputFile(std::unique_ptr<Sink> sink) : std::ostream(nullptr), buf_(std::move(sink)) {
    rdbuf(&buf_);
    exceptions(std::ios::badbit);
  }
  void close() { buf_.close(); }

 private:
  OutputBuf buf_;
};

}  // namespace

std::unique_ptr<std::istream> openInput(const std::string& path) {
  return std::make_unique<InputFile>(makeSource(path));
}

std::unique_ptr<std::ostream> openOutput(const std::string& path) {
  return std::make_unique<OutputFile>(makeSink(path));
}

void closeOutput(std::ostream& out) {
  // A stream opened by openOutput is finished and committed here; any other ostream is only
  // flushed, and a failed flush throws a write error.
  if (auto* file = dynamic_cast<OutputFile*>(&out)) {
    file->close();
    return;
  }
  if (!out.flush()) throw Error(QVX_FILE_WRITE_ERROR, "Unable to write file: the stream failed");
}

// Gives direct access to the decompressed bytes, without the istream layer.
std::unique_ptr<Source> openSource(const std::string& path) { return makeSource(path); }

}  // namespace qvx::io
