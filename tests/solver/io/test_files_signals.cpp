// Reads and writes of pipes that signals interrupt while they wait: the signal check the caller registered decides
// whether they go on, whole and in order, or end with QVX_ABORT_INTERRUPTED.
#include "files_support.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "quorvex.h"

using namespace files_test;

namespace {

std::atomic<int> checks{0};
std::atomic<int> answer{0};

int countingCheck(void*) {
  ++checks;
  return answer.load();
}

void ignore(int) {}

// SIGUSR1 gets a handler that returns and no SA_RESTART, as a program's signal handlers often have: a wait it
// arrives in fails with EINTR. A thread sends it to the test's thread every few milliseconds.
class PipeSignals : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    struct sigaction action {};
    action.sa_handler = ignore;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous_), 0);
    // A failed read closes the pipe under the writer; its writes then fail rather than end the test.
    previousPipe_ = ::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(QVXsetsignalcheck(countingCheck, nullptr), 0);
    checks = 0;
    answer = 0;
    pipe_ = scratch(std::string("pipe") + GetParam()).string();
    ::unlink(pipe_.c_str());
    ASSERT_EQ(::mkfifo(pipe_.c_str(), 0600), 0);
    ASSERT_EQ(QVXloadenv(&env_, ""), 0);
    ASSERT_EQ(QVXsetintparam(env_, "OutputFlag", 0), 0);
    const pthread_t target = ::pthread_self();
    pester_ = std::thread([this, target] {
      while (!stop_) {
        ::pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  void TearDown() override {
    stop_ = true;
    pester_.join();
    QVXsetsignalcheck(nullptr, nullptr);
    sigaction(SIGUSR1, &previous_, nullptr);
    ::signal(SIGPIPE, previousPipe_);
    QVXfreeenv(env_);
    ::unlink(pipe_.c_str());
  }

  // A model whose files are larger than a pipe holds.
  QVXmodel* largeModel() {
    QVXmodel* m = nullptr;
    EXPECT_EQ(QVXnewmodel(env_, &m, "large", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const int n = 20000;
    std::vector<int> beg{0}, ind(n);
    std::vector<double> val(n, 1.5), obj(n, 1.0);
    for (int j = 0; j < n; ++j) ind[j] = j;
    EXPECT_EQ(QVXaddvars(m, n, 0, nullptr, nullptr, nullptr, obj.data(), nullptr, nullptr, nullptr, nullptr), 0);
    double lb = 1.0, ub = 1e20;
    EXPECT_EQ(QVXaddrangeconstrs(m, 1, n, beg.data(), ind.data(), val.data(), &lb, &ub, nullptr), 0);
    return m;
  }

  std::string pipe_;
  QVXenv* env_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread pester_;
  struct sigaction previous_ {};
  void (*previousPipe_)(int) = SIG_DFL;
};

// Once the library is done with the pipe: opens and closes the end it used until the helper thread has opened the
// other, so that a helper that would wait for the library's end (its call having failed early) goes on and ends.
void release(const std::string& pipe, int flags, const std::atomic<bool>& opened) {
  while (!opened) {
    const int fd = ::open(pipe.c_str(), flags | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The writer opens the pipe late and sends the text in two parts with a pause between: the open and the reads wait,
// and the signals that interrupt them are answered by the check, which lets them go on.
TEST_P(PipeSignals, ReadsGoOnThroughSignals) {
  QVXmodel* source = largeModel();
  const std::string file = scratch(std::string("source") + GetParam()).string();
  ASSERT_EQ(QVXwrite(source, file.c_str()), 0);
  QVXfreemodel(source);
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::atomic<bool> opened{false};
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int fd = ::open(pipe_.c_str(), O_WRONLY);
    opened = true;
    const std::size_t half = bytes.size() / 2;
    EXPECT_EQ(::write(fd, bytes.data(), half), static_cast<ssize_t>(half));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (std::size_t at = half; at < bytes.size();) {
      const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    ::close(fd);
  });
  QVXmodel* m = nullptr;
  const int code = QVXreadmodel(env_, pipe_.c_str(), &m);
  release(pipe_, O_RDONLY, opened);
  writer.join();
  ASSERT_EQ(code, 0) << QVXexplainerror(code);
  int cols = 0;
  EXPECT_EQ(QVXgetintattr(m, "NumVars", &cols), 0);
  EXPECT_EQ(cols, 20000);
  EXPECT_GT(checks.load(), 0);
  QVXfreemodel(m);
}

// The reader opens the pipe late and takes the text slowly: the writes wait on a full pipe, go on through the
// signals, and what arrives is the file that a plain write makes.
TEST_P(PipeSignals, WritesGoOnThroughSignalsWholeAndInOrder) {
  QVXmodel* m = largeModel();
  std::string got;
  std::atomic<bool> opened{false};
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int fd = ::open(pipe_.c_str(), O_RDONLY);
    opened = true;
    char buf[8192];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
      if (n < 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(fd);
  });
  const int code = QVXwrite(m, pipe_.c_str());
  release(pipe_, O_WRONLY, opened);
  reader.join();
  ASSERT_EQ(code, 0) << QVXexplainerror(code);
  EXPECT_GT(checks.load(), 0);
  const std::string arrived = scratch(std::string("arrived") + GetParam()).string();
  const std::string plain = scratch(std::string("plain") + GetParam()).string();
  std::ofstream(arrived, std::ios::binary) << got;
  ASSERT_EQ(QVXwrite(m, plain.c_str()), 0);
  EXPECT_EQ(readWholeFile(arrived), readWholeFile(plain));
  QVXfreemodel(m);
}

// A check that answers "stop" ends a read or write that waits for the pipe's other end, which never comes, and
// changes nothing.
TEST_P(PipeSignals, ACheckThatSaysStopEndsTheWait) {
  answer = 1;
  QVXmodel* m = nullptr;
  EXPECT_EQ(QVXreadmodel(env_, pipe_.c_str(), &m), QVX_ABORT_INTERRUPTED);
  EXPECT_EQ(m, nullptr);
  EXPECT_NE(std::string(QVXexplainerror(QVX_ABORT_INTERRUPTED)).find("interrupted by a signal"), std::string::npos);
  m = largeModel();
  EXPECT_EQ(QVXwrite(m, pipe_.c_str()), QVX_ABORT_INTERRUPTED);
  EXPECT_TRUE(fs::is_fifo(pipe_));
  QVXfreemodel(m);
}

INSTANTIATE_TEST_SUITE_P(Codecs, PipeSignals, ::testing::Values(".lp", ".mps.gz", ".lp.bz2"), [](const auto& info) {
  std::string name = info.param + 1;
  for (char& c : name)
    if (c == '.') c = '_';
  return name;
});

}  // namespace
