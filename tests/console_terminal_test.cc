// vespar-console on a terminal: the real binary with its standard input,
// output and error on a pseudo-terminal, the test typing the answers.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console_e2e.h"
#include "tools/serving/test_server.h"

namespace vespar {
namespace {

using namespace e2e;
using serving::TestServer;

// A child whose standard input, output and error are one pseudo-terminal.
class TerminalChild {
 public:
  TerminalChild(std::vector<std::string> argv, std::vector<std::string> env) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string terminal = ptsname(master_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TerminalChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads until `text` has been seen `times` times after `from`, or the
  // limit; true when it was.
  bool WaitFor(const std::string& text, size_t from = 0, int times = 1, int limit_ms = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (Count(text, from) < times) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadFor(static_cast<int>(left.count()))) return false;
    }
    return true;
  }

  // Everything that arrives within `ms` (a bound for what must not come).
  void ReadAll(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      ReadFor(static_cast<int>(left.count()));
    }
  }

  int Wait(int limit_ms = kRunLimitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      ReadFor(50);  // the terminal must be drained or the child blocks
    }
    return pid_ > 0 ? -1 : status_;
  }

  const std::string& seen() const { return seen_; }

 private:
  int Count(const std::string& text, size_t from) const {
    int n = 0;
    for (size_t at = seen_.find(text, from); at != std::string::npos; at = seen_.find(text, at + 1))
      ++n;
    return n;
  }
  bool ReadFor(int ms) {
    pollfd fd = {master_, POLLIN, 0};
    if (poll(&fd, 1, ms) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string seen_;
};

// The question about an existing file stays readable while it is open (the
// progress line, redrawn every second, waits), an answer that is neither
// yes nor no asks again, and the yes is carried out; in the locale's language.
TEST(ConsoleTerminalTest, TheQuestionIsNotPaintedOverAndAsksAgainUntilAnswered) {
  static const struct {
    const char* lang;
    std::string question;
    std::string again;
    const char* yes;
  } kCases[] = {
      {"C.UTF-8", "Notice: A file of the same name is already there. Overwrite it? [y/N] ",
       "Please answer y (yes) or n (no).", "y\n"},
      {"ko_KR.UTF-8", "알림: 동일한 파일이 있습니다. 덮어쓰시겠습니까? [y/N] ",
       "y(예) 또는 n(아니요)로 답하세요.", "예\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lang);
    TempDir temp;
    TestServer server;
    ASSERT_TRUE(server.Start());
    const std::string content(5000, 'n');
    server.AddFile("/files/a.dat", content);
    server.AddFile("/vespar.ini", "r\r\n" + server.Url("/") + "\r\nfiles/a.dat\r\n\r\n");
    const fs::path folder = temp.path() / "download";
    WriteFile(folder / "files" / "a.dat", "the user's own file");

    TerminalChild console({ConsoleBinary(), "--config-url", server.Url("/vespar.ini"),
                           "--folder", folder.string(), "--no-launch"},
                          ChildEnvironment(temp.path() / "home", {{"LANG", c.lang}}));
    ASSERT_TRUE(console.started());
    ASSERT_TRUE(console.WaitFor(c.question)) << console.seen();
    const size_t asked = console.seen().find(c.question) + c.question.size();
    // Two ticks of the progress line would come in this time.
    console.ReadAll(2500);
    EXPECT_EQ(console.seen().substr(asked), "") << "drawn over the open question";

    console.Type("maybe\n");
    ASSERT_TRUE(console.WaitFor(c.question, asked)) << console.seen();
    EXPECT_NE(console.seen().find(c.again, asked), std::string::npos) << console.seen();
    console.Type(c.yes);
    EXPECT_EQ(console.Wait(), 0) << console.seen();
    EXPECT_EQ(ReadFile(folder / "files" / "a.dat"), content);
  }
}

}  // namespace
}  // namespace vespar
