#include "io/compressed_stream.hpp"

#include <bzlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <streambuf>
#include <vector>

#include "core/error.hpp"
#include "io/replacement_file.hpp"

namespace qvx::io {
namespace {

constexpr std::size_t kBufferSize = 1 << 16;

enum class Codec { Plain, Gzip, Bzip2 };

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
  throw Error(code, (code == QVX_FILE_READ_ERROR ? "Unable to read file '" : "Unable to write file '") + path +
                        "': " + what);
}

std::string errnoText() { return errno ? std::strerror(errno) : "unknown error"; }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr openFile(const std::string& path, const char* mode, int code) {
  errno = 0;
  FilePtr f(std::fopen(path.c_str(), mode));
  if (!f) fail(code, path, errnoText());
  struct stat st;
  if (::fstat(::fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)) fail(code, path, "it is a folder");
  return f;
}

// The size of a regular file, or -1 for anything else (a pipe, a device).
long regularFileSize(std::FILE* f) {
  struct stat st;
  if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long>(st.st_size);
}

// A sink writes to a ReplacementFile: the data takes the target's place only when close() has finished it, and a
// sink destroyed before that leaves the target as it was.
class Sink {
 public:
  explicit Sink(const std::string& path) : file_(path) {}
  virtual ~Sink() = default;
  virtual void write(const char* src, std::size_t n) = 0;
  void close() {
    finish();
    file_.commit();
  }

 protected:
  virtual void finish() = 0;
  const std::string& path() const { return file_.path(); }
  // The open file as a stdio stream, which then owns the descriptor.
  FilePtr stdioFile() {
    const int fd = file_.releaseDescriptor();
    FilePtr f(::fdopen(fd, "wb"));
    if (!f) {
      const int err = errno;
      ::close(fd);
      fail(QVX_FILE_WRITE_ERROR, path(), std::strerror(err));
    }
    return f;
  }
  ReplacementFile file_;
};

class PlainSource : public Source {
 public:
  explicit PlainSource(const std::string& path) : path_(path), f_(openFile(path, "rb", QVX_FILE_READ_ERROR)) {}
  std::size_t read(char* dst, std::size_t n) override {
    std::size_t got = std::fread(dst, 1, n, f_.get());
    if (got < n && std::ferror(f_.get())) fail(QVX_FILE_READ_ERROR, path_, errnoText());
    return got;
  }
  long size() const override { return regularFileSize(f_.get()); }

 private:
  std::string path_;
  FilePtr f_;
};

class GzipSource : public Source {
 public:
  explicit GzipSource(const std::string& path) : path_(path) {
    openFile(path, "rb", QVX_FILE_READ_ERROR);  // refuses what cannot be read as a file, with its reason
    errno = 0;
    gz_ = gzopen(path.c_str(), "rb");
    if (!gz_) fail(QVX_FILE_READ_ERROR, path, errnoText());
    gzbuffer(gz_, kBufferSize);
  }
  ~GzipSource() override { gzclose(gz_); }
  std::size_t read(char* dst, std::size_t n) override {
    int got = gzread(gz_, dst, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
    if (got > 0) return static_cast<std::size_t>(got);
    // A gzip stream cut short ends like a complete one; only the error state tells them apart.
    int err = Z_OK;
    const char* text = gzerror(gz_, &err);
    if (got < 0 || err != Z_OK) fail(QVX_FILE_READ_ERROR, path_, err == Z_BUF_ERROR ? "the gzip data ends early" : text);
    return 0;
  }

 private:
  std::string path_;
  gzFile gz_ = nullptr;
};

// Reads every bzip2 stream of the file in turn: parallel compressors write several.
class Bzip2Source : public Source {
 public:
  explicit Bzip2Source(const std::string& path) : path_(path), f_(openFile(path, "rb", QVX_FILE_READ_ERROR)) {
    openStream(nullptr, 0);
  }
  ~Bzip2Source() override { closeStream(); }
  std::size_t read(char* dst, std::size_t n) override {
    std::size_t total = 0;
    while (total < n && bz_) {
      int err = BZ_OK;
      int got = BZ2_bzRead(&err, bz_, dst + total, static_cast<int>(std::min<std::size_t>(n - total, 1u << 30)));
      if (err != BZ_OK && err != BZ_STREAM_END) fail(QVX_FILE_READ_ERROR, path_, describe(err));
      total += static_cast<std::size_t>(got);
      if (err == BZ_STREAM_END) nextStream();
    }
    return total;
  }

 private:
  static std::string describe(int err) {
    switch (err) {
      case BZ_DATA_ERROR:
      case BZ_DATA_ERROR_MAGIC: return "the bzip2 data is damaged";
      case BZ_UNEXPECTED_EOF: return "the bzip2 data ends early";
      case BZ_MEM_ERROR: return "out of memory";
      default: return errnoText();
    }
  }
  void openStream(void* unused, int nUnused) {
    int err = BZ_OK;
    bz_ = BZ2_bzReadOpen(&err, f_.get(), 0, 0, unused, nUnused);
    if (err != BZ_OK) {
      closeStream();
      fail(QVX_FILE_READ_ERROR, path_, describe(err));
    }
  }
  void closeStream() {
    if (!bz_) return;
    int err = BZ_OK;
    BZ2_bzReadClose(&err, bz_);
    bz_ = nullptr;
  }
  void nextStream() {
    void* unused = nullptr;
    int nUnused = 0, err = BZ_OK;
    BZ2_bzReadGetUnused(&err, bz_, &unused, &nUnused);
    std::vector<char> rest(static_cast<const char*>(unused), static_cast<const char*>(unused) + nUnused);
    closeStream();
    if (rest.empty()) {
      int c = std::fgetc(f_.get());
      if (c == EOF) return;
      rest.push_back(static_cast<char>(c));
    }
    openStream(rest.data(), static_cast<int>(rest.size()));
  }

  std::string path_;
  FilePtr f_;
  BZFILE* bz_ = nullptr;
};

class PlainSink : public Sink {
 public:
  explicit PlainSink(const std::string& path) : Sink(path), f_(stdioFile()) {}
  void write(const char* src, std::size_t n) override {
    if (std::fwrite(src, 1, n, f_.get()) != n) fail(QVX_FILE_WRITE_ERROR, path(), errnoText());
  }

 protected:
  void finish() override {
    errno = 0;
    if (std::fclose(f_.release()) != 0) fail(QVX_FILE_WRITE_ERROR, path(), errnoText());
  }

 private:
  FilePtr f_;
};

class GzipSink : public Sink {
 public:
  explicit GzipSink(const std::string& path) : Sink(path) {
    const int fd = file_.releaseDescriptor();
    errno = 0;
    gz_ = gzdopen(fd, "wb6");
    if (!gz_) {
      const std::string why = errnoText();
      ::close(fd);
      fail(QVX_FILE_WRITE_ERROR, path, why);
    }
    gzbuffer(gz_, kBufferSize);
  }
  ~GzipSink() override {
    if (gz_) gzclose(gz_);
  }
  void write(const char* src, std::size_t n) override {
    while (n > 0) {
      unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30));
      if (gzwrite(gz_, src, chunk) != static_cast<int>(chunk)) {
        int err = 0;
        fail(QVX_FILE_WRITE_ERROR, path(), gzerror(gz_, &err));
      }
      src += chunk;
      n -= chunk;
    }
  }

 protected:
  void finish() override {
    errno = 0;
    int rc = gzclose(gz_);
    gz_ = nullptr;
    if (rc != Z_OK) fail(QVX_FILE_WRITE_ERROR, path(), errnoText());
  }

 private:
  gzFile gz_ = nullptr;
};

class Bzip2Sink : public Sink {
 public:
  explicit Bzip2Sink(const std::string& path) : Sink(path), f_(stdioFile()) {
    int err = BZ_OK;
    bz_ = BZ2_bzWriteOpen(&err, f_.get(), 9, 0, 0);
    if (err != BZ_OK) fail(QVX_FILE_WRITE_ERROR, path, "cannot start bzip2 compression");
  }
  ~Bzip2Sink() override {
    if (bz_) {
      int err = BZ_OK;
      BZ2_bzWriteClose(&err, bz_, 1, nullptr, nullptr);
    }
  }
  void write(const char* src, std::size_t n) override {
    while (n > 0) {
      int chunk = static_cast<int>(std::min<std::size_t>(n, 1u << 30));
      int err = BZ_OK;
      BZ2_bzWrite(&err, bz_, const_cast<char*>(src), chunk);
      if (err != BZ_OK) fail(QVX_FILE_WRITE_ERROR, path(), errnoText());
      src += chunk;
      n -= static_cast<std::size_t>(chunk);
    }
  }

 protected:
  void finish() override {
    int err = BZ_OK;
    errno = 0;
    BZ2_bzWriteClose(&err, bz_, 0, nullptr, nullptr);
    bz_ = nullptr;
    bool closed = std::fclose(f_.release()) == 0;
    if (err != BZ_OK || !closed) fail(QVX_FILE_WRITE_ERROR, path(), errnoText());
  }

 private:
  FilePtr f_;
  BZFILE* bz_ = nullptr;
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
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    std::size_t got = src_->read(buf_.data(), buf_.size());
    if (got == 0) return traits_type::eof();
    setg(buf_.data(), buf_.data(), buf_.data() + got);
    return traits_type::to_int_type(*gptr());
  }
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
    std::unique_ptr<Sink> sink = std::move(sink_);
    drain(*sink);
    sink->close();
  }

 protected:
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
    setp(buf_.data(), buf_.data() + buf_.size());
    if (n) sink.write(buf_.data(), n);
  }

  std::unique_ptr<Sink> sink_;
  std::vector<char> buf_;
};

// The stream owns its buffer; exceptions(badbit) lets the buffer's qvx::Error reach the caller.
class InputFile : public std::istream {
 public:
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
  if (auto* file = dynamic_cast<OutputFile*>(&out)) {
    file->close();
    return;
  }
  if (!out.flush()) throw Error(QVX_FILE_WRITE_ERROR, "Unable to write file: the stream failed");
}

std::unique_ptr<Source> openSource(const std::string& path) { return makeSource(path); }

}  // namespace qvx::io
