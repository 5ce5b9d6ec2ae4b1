// Plain, gzip and bzip2 text streams chosen by suffix, and the text windows the model readers read through.
#include "files_support.hpp"

#include <sstream>

#include "io/compressed_stream.hpp"
#include "io/formats.hpp"

using namespace files_test;
using qvx::io::closeOutput;
using qvx::io::openInput;
using qvx::io::openOutput;

namespace {

// Builds 200000 numbered lines of several megabytes, so a round trip spans many reads and writes;
// the lines differ only in their numbers, which is what lets the compressed files shrink below a
// quarter in CompressedFilesAreReallyCompressed.
std::string bigText() {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "line " + std::to_string(i) + " with some payload\n";
  return text;
}

// The parameter is a suffix added to each file name, and openOutput and openInput choose the codec
// by it: "" is plain text, and ".GZ" checks that an upper-case suffix still round-trips.
class StreamSuffix : public ::testing::TestWithParam<const char*> {};

TEST_P(StreamSuffix, WritesAndReadsBackLargeText) {
  fs::path path = scratch(std::string("data.txt") + GetParam());
  const std::string text = bigText();
  {
    auto out = openOutput(path.string());
    *out << text;
    // The file is read back only after closeOutput, because, as the next test shows, closeOutput
    // is what puts the file in place.
    closeOutput(*out);
  }
  EXPECT_EQ(readWholeFile(path.string()), text);

  // Reads the file a second time, line by line through the stream, so streamed reading is tested
  // apart from readWholeFile. getline drops each newline, and the final newline adds no empty
  // line, so the count is exactly 200000.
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
  const fs::path folder = scratch(std::string("dropped") + GetParam());
  fs::create_directories(folder);
  const fs::path path = folder / (std::string("short.txt") + GetParam());
  {
    auto out = openOutput(path.string());
    *out << "old\n";
    closeOutput(*out);
  }
  { *openOutput(path.string()) << "x y z\n"; }
  EXPECT_EQ(readWholeFile(path.string()), "old\n");
  // Exactly one entry is allowed: the old file, with no scratch file left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

TEST_P(StreamSuffix, MissingFileAndBadDirectoryGiveFileErrors) {
  // The parent folder does not exist, so opening for reading and opening for writing must both
  // fail with file errors rather than format errors.
  fs::path missing = scratch("no_such_dir") / (std::string("f") + GetParam());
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

TEST(Streams, CompressedFilesAreReallyCompressed) {
    const std::string text = bigText();
  for (const char* suffix : {".gz", ".bz2"}) {
    fs::path path = scratch(std::string("c.txt") + suffix);
    auto out = openOutput(path.string());
    *out << text;
    closeOutput(*out);
    // The text is highly repetitive, so a real codec easily reaches a quarter of its size; a
    // stream that passed the bytes through unchanged would fail here.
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
    // Cuts the archive in half and then flips the bits of one byte at a quarter of the original
    // length, so it has both a corrupt body and a missing end.
    bytes.resize(bytes.size() / 2);
    bytes[bytes.size() / 2] ^= 0x55;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(errorOf([&] { readWholeFile(path.string()); }), QVX_FILE_READ_ERROR) << suffix;
    // The empty loop drains the stream; the damage must throw while reading instead of just ending
    // the lines early.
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

// Two bzip2 files written separately and joined byte for byte: the reader has to go on past the
// first stream's end marker and return both texts.
TEST(Streams, ConcatenatedBzip2StreamsReadAsOne) {
    fs::path a = scratch("a.bz2"), b = scratch("b.bz2"), both = scratch("both.txt.bz2");
  for (const auto& [path, text] : {std::pair{a, "first\n"}, std::pair{b, "second\n"}}) {
    auto out = openOutput(path.string());
    *out << text;
    closeOutput(*out);
  }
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
  // Writes to /dev/full always fail with no space left. The failure has to surface as
  // QVX_FILE_WRITE_ERROR by closeOutput at the latest, and the test is skipped where the device
  // does not exist.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(errorOf([] {
              auto out = openOutput("/dev/full");
              *out << bigText();
              closeOutput(*out);
            }),
            QVX_FILE_WRITE_ERROR);
}

}  // namespace

namespace {

using qvx::io::TextWindow;

// Reads text as the file name's format through a window of chunk bytes; the library error's code and text when
// the reader refuses it, else "".
std::string readThrough(const std::string& name, const std::string& text, std::size_t chunk, qvx::Problem& p) {
  // The format is the suffix from the last dot, so "x.lp.bz2" would give ".bz2". Any suffix not
  // listed here falls through to the MPS reader.
  const std::string format = name.substr(name.rfind('.'));
  std::string message;
  const int code = errorOf(
      [&] {
        // The window hands the reader the text chunk bytes at a time. A chunk larger than the text
        // gives the reader everything in one piece.
        TextWindow window(text, name, chunk);
        p = format == ".lp"      ? qvx::io::readLp(window)
            : format == ".cbf"   ? qvx::io::readCbf(window)
            : format == ".dat-s" ? qvx::io::readSdpa(window)
                                 : qvx::io::readMps(window);
      },
      &message);
  // Joining code and message means two reads match only when both of them agree.
  return code ? std::to_string(code) + " " + message : "";
}

// Every model of the test data, in each format that holds it, and an LP of comments and blank runs; each also cut
// in the middle, for the error paths.
std::vector<std::pair<std::string, std::string>> windowCases() {
  std::vector<std::pair<std::string, std::string>> cases;
  // A 200000-space comment with one 'x' inside: it is longer than every chunk size, and the 'x'
  // keeps it from being only blank.
  std::string comment(200000, ' ');
  comment[150000] = 'x';
  // Covers a line comment, blank lines that contain a tab, a block comment that spans lines, and
  // comment text after End.
  cases.emplace_back("comments.lp", "\\Problem name: commented\n\\" + comment + "\n\n\n  \t\nMinimize\n obj: x + 2 y\n\\* a\nblock "
                                    "*\\\nSubject To\n c1: x + y >= 1e+0\n\\*" + comment + "*\\ c2: x - y <= 3\nEnd\n" + comment);
  for (const char* folder : {"sample", "netlib", "miplib3"}) {
    for (const auto& entry : fs::directory_iterator(testdata(folder))) {
      std::string name = entry.path().filename().string();
      // Drops ".gz" so the name ends in the model format; readWholeFile returns the text already
      // decompressed.
      if (name.size() > 3 && name.substr(name.size() - 3) == ".gz") name.resize(name.size() - 3);
      cases.emplace_back(name, readWholeFile(entry.path().string()));
      if (name.find(".mps") == std::string::npos) continue;
      const qvx::Problem p = qvx::io::readModelFile(entry.path().string());
      for (const char* format : {".lp", ".cbf"}) {
        const fs::path written = scratch(name + format);
        // A format that cannot hold the model throws while writing, and that format is skipped for
        // this model.
        if (errorOf([&] { qvx::io::writeModelFile(p, written.string()); })) continue;
        cases.emplace_back(written.filename().string(), readWholeFile(written.string()));
      }
    }
  }
  // The count is taken before halves are added, so the loop cuts only the original texts and
  // stops.
  const std::size_t whole = cases.size();
  for (std::size_t k = 0; k < whole; ++k) cases.emplace_back(cases[k].first, cases[k].second.substr(0, cases[k].second.size() / 2));
  return cases;
}

TEST(TextWindows, ReadersEndAlikeWhereverTheWindowCutsTheText) {
  for (const auto& [name, text] : windowCases()) {
    qvx::Problem whole;
    // The reference read takes the whole text at once, and each chunked read must end with the
    // same error string or, if there is no error, the same problem.
    const std::string error = readThrough(name, text, text.size() + 1, whole);
    // Chunks of 1, 2, 3 and 7 bytes make window edges fall inside almost every token and line
    // break.
    for (std::size_t chunk : {1, 2, 3, 7, 4096}) {
      qvx::Problem cut;
      ASSERT_EQ(readThrough(name, text, chunk, cut), error) << name << " in pieces of " << chunk;
      if (!error.empty()) continue;
      expectSameProblem(cut, whole);
      EXPECT_EQ(cut.name, whole.name) << name;
    }
  }
}

// A number longer than the readers' look-ahead, its exponent anywhere against the window's end, reads as the same
// value as its short form in every format.
TEST(TextWindows, LongNumbersReadWholeWhereverTheWindowCutsThem) {
  // Both are long spellings of short numbers: "ten" has the value 10 and "two" has the value 2,
  // each with 400 digits, so a 300-byte window cuts through them.
  const std::string ten = "1." + std::string(400, '0') + "e+1", two = "0.2" + std::string(400, '0') + "E1";
  const std::pair<const char*, std::string> cases[] = {
      {"long.lp", "Minimize\n obj: 2 x + @ y\nSubject To\n c1: x + y >= @\nBounds\n x <= #\nEnd\n"},
      {"long.mps", "NAME t\nROWS\n N obj\n G c1\nCOLUMNS\n x obj 2 c1 1\n y obj @ c1 1\nRHS\n RHS c1 @\n"
                   "BOUNDS\n UP BND x #\nENDATA\n"},
      {"long.cbf", "VER\n3\nOBJSENSE\nMIN\nVAR\n2 1\nL+ 2\nCON\n1 1\nL+ 1\nOBJACOORD\n2\n0 #\n1 @\n"
                   "ACOORD\n2\n0 0 1\n0 1 1\nBCOORD\n1\n0 -@\n"},
      {"long.dat-s", "1\n1\n-2\n@\n0 1 1 1 #\n0 1 2 2 @\n1 1 1 1 1\n1 1 2 2 1\n"}};
  // Replaces each '@' with a and each '#' with b, so one template gives both the short text and
  // the long text.
  auto spelled = [](std::string text, const std::string& a, const std::string& b) {
    for (std::size_t at; (at = text.find_first_of("@#")) != std::string::npos;)
      text.replace(at, 1, text[at] == '@' ? a : b);
    return text;
  };
  for (const auto& [name, form] : cases) {
    qvx::Problem expected;
    // A 1 MiB window holds the short text whole, which gives the expected problem.
    ASSERT_EQ(readThrough(name, spelled(form, "10", "2"), 1 << 20, expected), "") << name;
    const std::string text = spelled(form, ten, two);
    for (std::size_t chunk : {1, 2, 5, 64, 300, 4096}) {
      qvx::Problem p;
      ASSERT_EQ(readThrough(name, text, chunk, p), "") << name << " in pieces of " << chunk;
      expectSameProblem(p, expected);
    }
  }
}

TEST(TextWindows, RefuseTextsNoModelFileHas) {
  std::string message;
  static constexpr char kWithNul[] = "NAME a\0b\nROWS\n";
  // The explicit length keeps the NUL inside the string, where a plain C string would end, and
  // leaves out the final terminator.
  const std::string nul = writeText("nul.mps", std::string(kWithNul, sizeof kWithNul - 1));
  EXPECT_EQ(errorOf([&] { qvx::io::readModelFile(nul); }, &message), QVX_FORMAT_ERROR);
  EXPECT_NE(message.find("NUL byte"), std::string::npos) << message;
  // The name is 2 MiB longer than TextWindow::kLongest on a single MPS line. The LP case below
  // puts an equally long token between ordinary short lines.
  const std::string line = writeText("line.mps", "NAME " + std::string(TextWindow::kLongest + (2 << 20), 'x') + "\nROWS\n");
  EXPECT_EQ(errorOf([&] { qvx::io::readModelFile(line); }, &message), QVX_FORMAT_ERROR);
  EXPECT_NE(message.find("a line or token longer than 16 MiB"), std::string::npos) << message;
  const std::string token = writeText("token.lp", "Minimize\n " + std::string(TextWindow::kLongest + (2 << 20), 'x') + "\nEnd\n");
  EXPECT_EQ(errorOf([&] { qvx::io::readModelFile(token); }, &message), QVX_FORMAT_ERROR);
  EXPECT_NE(message.find("a line or token longer than 16 MiB"), std::string::npos) << message;
}

}  // namespace
