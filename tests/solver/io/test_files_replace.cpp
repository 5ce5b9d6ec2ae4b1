// Writing a file over an existing one: the old file stays whole until the new one is complete, whatever the
// file kind, and a finished write keeps what the user set up (permissions, a symbolic link).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quorvex.h"

namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void putText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> folderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

class ReplaceFile : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_EQ(QVXloadenv(&env, ""), 0);
    ASSERT_EQ(QVXsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(QVXsetdblparam(env, "MaxTime", 123.5), 0);
    ASSERT_EQ(QVXnewmodel(env, &model, "replace", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // 300 columns in one row: every file of the model is some kilobytes long.
    const int n = 300;
    std::vector<int> beg(1, 0), ind(n);
    std::vector<double> val(n, 1.0), obj(n, -1.0), ub(n, 1.0);
    for (int j = 0; j < n; ++j) ind[j] = j;
    ASSERT_EQ(QVXaddvars(model, n, 0, nullptr, nullptr, nullptr, obj.data(), nullptr, ub.data(), nullptr, nullptr), 0);
    double lb = -QVX_INFINITY, rub = 100.0;
    ASSERT_EQ(QVXaddrangeconstrs(model, 1, n, beg.data(), ind.data(), val.data(), &lb, &rub, nullptr), 0);
    ASSERT_EQ(QVXoptimize(model), 0);
    folder = fs::temp_directory_path() / ("qvx_replace_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    target = folder / (std::string("model") + GetParam());
  }
  void TearDown() override {
    QVXfreemodel(model);
    QVXfreeenv(env);
    fs::remove_all(folder);
  }

  // Whether QVXwrite, in a child process whose files may not grow beyond `limit` bytes, reports a write error.
  bool writeFailsWithSizeLimit(rlim_t limit) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit cap{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &cap);
      _exit(QVXwrite(model, target.c_str()) == QVX_FILE_WRITE_ERROR ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "the writing process died";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  QVXenv* env = nullptr;
  QVXmodel* model = nullptr;
  fs::path folder, target;
};

TEST_P(ReplaceFile, FailedWriteLeavesTheOldFileAndNoScratchFile) {
  putText(target, "old contents\n");
  EXPECT_TRUE(writeFailsWithSizeLimit(40));
  EXPECT_EQ(fileText(target), "old contents\n");
  EXPECT_EQ(folderEntries(folder), std::vector<std::string>{target.filename().string()});
}

TEST_P(ReplaceFile, FinishedWriteKeepsPermissionsAndLinks) {
  putText(target, "old contents\n");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path link = folder / (std::string("link") + GetParam());
  fs::create_symlink(target.filename(), link);
  ASSERT_EQ(QVXwrite(model, link.c_str()), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(fileText(target), "old contents\n");
  EXPECT_GT(fs::file_size(target), 40u);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(folderEntries(folder).size(), 2u);
}

// A name as long as the folder takes (255 bytes), new or replacing a file, whatever the temporary name beside it.
TEST_P(ReplaceFile, NamesOfTheLongestLengthAreWritten) {
  const std::string suffix = GetParam();
  const std::string twoByte = "\xC3\xA9";  // a character the temporary name must not cut in half
  for (const std::string& unit : {std::string("n"), twoByte}) {
    std::string name;
    while (name.size() + unit.size() + suffix.size() <= 255) name += unit;
    name += std::string(255 - name.size() - suffix.size(), 'n') + suffix;
    ASSERT_EQ(name.size(), 255u);
    const fs::path longest = folder / name;
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(QVXwrite(model, longest.c_str()), 0) << QVXexplainerror(QVX_FILE_WRITE_ERROR);
      EXPECT_GT(fs::file_size(longest), 40u);
      EXPECT_EQ(folderEntries(folder), std::vector<std::string>{name});
    }
    fs::remove(longest);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReplaceFile,
                         ::testing::Values(".mps", ".lp", ".cbf", ".mps.gz", ".lp.bz2", ".sol", ".sol.gz", ".mst",
                                           ".bas", ".prm.bz2", ".prm"),
                         [](const auto& info) {
                           std::string name = info.param + 1;
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

// A new file gets the permissions any new file would (the umask decides); a file the caller may not write is
// refused as before rather than replaced.
TEST(ReplaceFileRules, NewFilesFollowTheUmaskAndReadOnlyFilesAreRefused) {
  QVXenv* env = nullptr;
  QVXmodel* model = nullptr;
  ASSERT_EQ(QVXloadenv(&env, ""), 0);
  ASSERT_EQ(QVXnewmodel(env, &model, "rules", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  const fs::path folder = fs::temp_directory_path() / ("qvx_rules_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const mode_t mask = ::umask(027);
  const fs::path fresh = folder / "fresh.lp";
  EXPECT_EQ(QVXwrite(model, fresh.c_str()), 0);
  ::umask(mask);
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, static_cast<fs::perms>(0640));
  if (::geteuid() != 0) {
    const fs::path locked = folder / "locked.lp";
    putText(locked, "keep\n");
    fs::permissions(locked, fs::perms::owner_read);
    EXPECT_EQ(QVXwrite(model, locked.c_str()), QVX_FILE_WRITE_ERROR);
    EXPECT_EQ(fileText(locked), "keep\n");
  }
  QVXfreemodel(model);
  QVXfreeenv(env);
  fs::remove_all(folder);
}

}  // namespace
