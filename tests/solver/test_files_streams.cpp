// Plain, gzip and bzip2 text streams chosen by suffix.
#include "files_support.hpp"

#include "../../src/libquorvex/io/compressed_stream.hpp"

using namespace files_test;
using qvx::io::closeOutput;
using qvx::io::openInput;
using qvx::io::openOutput;
using qvx::io::readWholeFile;

namespace {

// 200000 numbered lines of a few megabytes, so data passes through many buffer fills. A truncated
// read changes the line count or the last line.
std::string bigText() {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "line " + std::to_string(i) + " with some payload\n";
  return text;
}

// The parameter is appended to every scratch file name, and its suffix picks the codec.
class StreamSuffix : public ::testing::TestWithParam<const char*> {};

TEST_P(StreamSuffix, WritesAndReadsBackLargeText) {
  fs::path path = scratch(std::string("data.txt") + GetParam());
  const std::string text = bigText();
  {
    auto out = openOutput(path.string());
    *out << text;
    closeOutput(*out);
  }
  // The text ends in a newline, so the line loop below should see exactly 200000 lines.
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

// Only closeOutput puts a file in place: a stream dropped before it (a writer that threw) leaves the old file,
// and no scratch file beside it.
TEST_P(StreamSuffix, StreamDroppedBeforeCloseLeavesTheOldFile) {
  // The folder holds only this test's file, so the entry count below also detects any scratch file
  // left behind.
  const fs::path folder = scratch(std::string("dropped") + GetParam());
  fs::create_directories(folder);
  const fs::path path = folder / (std::string("short.txt") + GetParam());
  {
    auto out = openOutput(path.string());
    *out << "old\n";
    closeOutput(*out);
  }
  { *openOutput(path.string()) << "x y z\n"; }
  // The second stream is destroyed without closeOutput, so the first contents stay in place.
  EXPECT_EQ(readWholeFile(path.string()), "old\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

TEST_P(StreamSuffix, MissingFileAndBadDirectoryGiveFileErrors) {
  fs::path missing = scratch("no_such_dir") / (std::string("f") + GetParam());
  // A missing directory is a read error for reading and a write error for writing; openOutput
  // reports it as soon as it opens.
  EXPECT_EQ(errorOf([&] { openInput(missing.string()); }), QVX_FILE_READ_ERROR);
  EXPECT_EQ(errorOf([&] { readWholeFile(missing.string()); }), QVX_FILE_READ_ERROR);
  EXPECT_EQ(errorOf([&] { openOutput(missing.string()); }), QVX_FILE_WRITE_ERROR);
  // A folder named like a file.
  fs::path folder = scratch(std::string("folder") + GetParam());
  fs::create_directories(folder);
  EXPECT_EQ(errorOf([&] { readWholeFile(folder.string()); }), QVX_FILE_READ_ERROR);
  EXPECT_EQ(errorOf([&] { openOutput(folder.string()); }), QVX_FILE_WRITE_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Codecs, StreamSuffix, ::testing::Values("", ".gz", ".bz2", ".GZ"));

// Each compressed file must be under a quarter of the text's size, which a plain copy would not
// be.
TEST(Streams, CompressedFilesAreReallyCompressed) {
    const std::string text = bigText();
  for (const char* suffix : {".gz", ".bz2"}) {
    fs::path path = scratch(std::string("c.txt") + suffix);
    auto out = openOutput(path.string());
    *out << text;
    closeOutput(*out);
    EXPECT_LT(fs::file_size(path), text.size() / 4) << suffix;
    fs::remove(path);
  }
}

// A damaged archive must fail loudly, never read as a shorter file.
TEST(Streams, DamagedArchivesThrowReadErrors) {
    const std::string text = bigText();
  for (const char* suffix : {".gz", ".bz2"}) {
    fs::path path = scratch(std::string("bad.txt") + suffix);
    {
      auto out = openOutput(path.string());
      *out << text;
      closeOutput(*out);
    }
    std::string bytes;
    {
      std::ifstream raw(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(raw), {});
    }
    // The file is cut to half its size, and the byte now in the middle is flipped with 0x55. Both
    // whole-file and line-by-line reads must then end in a read error.
    bytes.resize(bytes.size() / 2);
    bytes[bytes.size() / 2] ^= 0x55;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(errorOf([&] { readWholeFile(path.string()); }), QVX_FILE_READ_ERROR) << suffix;
    EXPECT_EQ(errorOf([&] {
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
    fs::path a = scratch("a.bz2"), b = scratch("b.bz2"), both = scratch("both.txt.bz2");
  for (const auto& [path, text] : {std::pair{a, "first\n"}, std::pair{b, "second\n"}}) {
    auto out = openOutput(path.string());
    *out << text;
    closeOutput(*out);
  }
  {
    std::ofstream out(both, std::ios::binary);
    // The two finished bzip2 files are joined byte for byte. The reader must continue past the end
    // of the first stream.
    out << std::ifstream(a, std::ios::binary).rdbuf() << std::ifstream(b, std::ios::binary).rdbuf();
  }
  EXPECT_EQ(readWholeFile(both.string()), "first\nsecond\n");
  fs::remove(a);
  fs::remove(b);
  fs::remove(both);
}

TEST(Streams, WriteErrorOnFullDeviceIsReported) {
  // Writes to /dev/full fail for lack of space. The failure must come out as a write error by the
  // end of closeOutput at the latest.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(errorOf([] {
              auto out = openOutput("/dev/full");
              *out << bigText();
              closeOutput(*out);
            }),
            QVX_FILE_WRITE_ERROR);
}

}  // namespace
