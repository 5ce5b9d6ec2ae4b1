// Plain, gzip and bzip2 text streams chosen by suffix.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include <unistd.h>

#include "../../src/libquorvex/core/error.hpp"
#include "../../src/libquorvex/io/compressed_stream.hpp"

namespace fs = std::filesystem;
using qvx::io::closeOutput;
using qvx::io::openInput;
using qvx::io::openOutput;
using qvx::io::readWholeFile;

namespace {

fs::path scratchDir() {
  fs::path dir = fs::temp_directory_path() / ("qvx_streams_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

std::string bigText() {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "line " + std::to_string(i) + " with some payload\n";
  return text;
}

int errorCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const qvx::Error& e) {
    return e.code();
  }
  return 0;
}

class StreamSuffix : public ::testing::TestWithParam<const char*> {};

TEST_P(StreamSuffix, WritesAndReadsBackLargeText) {
  fs::path path = scratchDir() / (std::string("data.txt") + GetParam());
  const std::string text = bigText();
  {
    auto out = openOutput(path.string());
    *out << text;
    closeOutput(*out);
  }
  EXPECT_EQ(readWholeFile(path.string()), text);

  auto in = openInput(path.string());
  std::string line, last;
  std::size_t lines = 0;
  while (std::getline(*in, line)) {
    last = line;
    ++lines;
  }
  EXPECT_EQ(lines, 200000u);
  EXPECT_EQ(last, "line 199999 with some payload");
  fs::remove(path);
}

TEST_P(StreamSuffix, DestructorFlushesWithoutExplicitClose) {
  fs::path path = scratchDir() / (std::string("short.txt") + GetParam());
  { *openOutput(path.string()) << "x y z\n"; }
  EXPECT_EQ(readWholeFile(path.string()), "x y z\n");
  fs::remove(path);
}

TEST_P(StreamSuffix, MissingFileAndBadDirectoryGiveFileErrors) {
  fs::path missing = scratchDir() / "no_such_dir" / (std::string("f") + GetParam());
  EXPECT_EQ(errorCode([&] { openInput(missing.string()); }), QVX_FILE_READ_ERROR);
  EXPECT_EQ(errorCode([&] { readWholeFile(missing.string()); }), QVX_FILE_READ_ERROR);
  EXPECT_EQ(errorCode([&] { openOutput(missing.string()); }), QVX_FILE_WRITE_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Codecs, StreamSuffix, ::testing::Values("", ".gz", ".bz2", ".GZ"));

TEST(Streams, CompressedFilesAreReallyCompressed) {
  fs::path dir = scratchDir();
  const std::string text = bigText();
  for (const char* suffix : {".gz", ".bz2"}) {
    fs::path path = dir / (std::string("c.txt") + suffix);
    auto out = openOutput(path.string());
    *out << text;
    closeOutput(*out);
    EXPECT_LT(fs::file_size(path), text.size() / 4) << suffix;
    fs::remove(path);
  }
}

// A damaged archive must fail loudly, never read as a shorter file.
TEST(Streams, DamagedArchivesThrowReadErrors) {
  fs::path dir = scratchDir();
  const std::string text = bigText();
  for (const char* suffix : {".gz", ".bz2"}) {
    fs::path path = dir / (std::string("bad.txt") + suffix);
    {
      auto out = openOutput(path.string());
      *out << text;
    }
    std::string bytes;
    {
      std::ifstream raw(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(raw), {});
    }
    bytes.resize(bytes.size() / 2);
    bytes[bytes.size() / 2] ^= 0x55;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(errorCode([&] { readWholeFile(path.string()); }), QVX_FILE_READ_ERROR) << suffix;
    EXPECT_EQ(errorCode([&] {
                auto in = openInput(path.string());
                std::string line;
                while (std::getline(*in, line)) {
                }
              }),
              QVX_FILE_READ_ERROR)
        << suffix;
    fs::remove(path);
  }
}

TEST(Streams, ConcatenatedBzip2StreamsReadAsOne) {
  fs::path dir = scratchDir();
  fs::path a = dir / "a.bz2", b = dir / "b.bz2", both = dir / "both.txt.bz2";
  { *openOutput(a.string()) << "first\n"; }
  { *openOutput(b.string()) << "second\n"; }
  {
    std::ofstream out(both, std::ios::binary);
    out << std::ifstream(a, std::ios::binary).rdbuf() << std::ifstream(b, std::ios::binary).rdbuf();
  }
  EXPECT_EQ(readWholeFile(both.string()), "first\nsecond\n");
  fs::remove(a);
  fs::remove(b);
  fs::remove(both);
}

TEST(Streams, WriteErrorOnFullDeviceIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(errorCode([] {
              auto out = openOutput("/dev/full");
              *out << bigText();
              closeOutput(*out);
            }),
            QVX_FILE_WRITE_ERROR);
}

}  // namespace
