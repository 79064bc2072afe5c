#include "src/app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace vespar {
namespace {

namespace fs = std::filesystem;

using testing::ScopedEnv;

// A process started with posix_spawn, killed and reaped at the end. Its
// standard output is a pipe the test can wait on.
class Process {
 public:
  explicit Process(std::vector<std::string> argv) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool started() const { return pid_ > 0; }
  // Waits (bounded) until the process has written a line.
  bool WaitForOutput() {
    pollfd p{out_, POLLIN, 0};
    char c;
    return poll(&p, 1, 30000) == 1 && read(out_, &c, 1) == 1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    root_ = temp_.path();
    lock_path_ = (root_ / "run" / "Vespar Downloader.lock").string();
  }

  testing::TempDir temp_{"vespar-lock"};
  fs::path root_;
  std::string lock_path_;
};

// A start from the desktop and one from cron, su or ssh have different
// session variables; they must still find the same lock.
TEST_F(SingleInstanceTest, LockIsTheUsersWhateverTheSessionVariables) {
  const std::string user_folder = "/tmp/vespar-downloader-" + std::to_string(geteuid());
  const std::string runtime = (root_ / "runtime").string();
  const std::string chosen = (root_ / "chosen").string();
  static const struct {
    const char* runtime;  // XDG_RUNTIME_DIR, null: unset
    const char* home;     // HOME and below it the state folder
    const char* instance_dir;  // VESPAR_INSTANCE_DIR, null: unset
    std::u16string_view title;
    std::string expected;
  } kCases[] = {
      {runtime.c_str(), "/home/a", nullptr, u"Vespar Downloader",
       user_folder + "/Vespar Downloader.lock"},
      {nullptr, "/home/a", nullptr, u"Vespar Downloader", user_folder + "/Vespar Downloader.lock"},
      {nullptr, "/root", nullptr, u"Vespar Downloader", user_folder + "/Vespar Downloader.lock"},
      {"relative/run", nullptr, nullptr, u"Vespar Downloader",
       user_folder + "/Vespar Downloader.lock"},
      // Only an absolute choice counts.
      {runtime.c_str(), "/home/a", chosen.c_str(), u"Vespar Downloader",
       chosen + "/Vespar Downloader.lock"},
      {runtime.c_str(), "/home/a", "relative", u"Vespar Downloader",
       user_folder + "/Vespar Downloader.lock"},
      {nullptr, "/home/a", chosen.c_str(), u"a/b\x01" u"c", chosen + "/a_b_c.lock"},
      {nullptr, "/home/a", chosen.c_str(), u"..", chosen + "/vespar-downloader.lock"},
      {nullptr, "/home/a", chosen.c_str(), u"", chosen + "/vespar-downloader.lock"},
      {nullptr, "/home/a", chosen.c_str(), u"바람", chosen + "/바람.lock"},
  };
  ScopedEnv state_env("XDG_STATE_HOME", nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    ScopedEnv runtime_env("XDG_RUNTIME_DIR", c.runtime);
    ScopedEnv home_env("HOME", c.home);
    ScopedEnv instance_env("VESPAR_INSTANCE_DIR", c.instance_dir);
    EXPECT_EQ(InstanceLockPath(c.title), c.expected);
  }
}

// The lock folder sits in a folder everyone can write to: another user must
// not be able to hold the lock for us or send it elsewhere through a link.
TEST_F(SingleInstanceTest, LockFolderMustBeThisUsersAlone) {
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "linked");
  fs::create_directories(root_ / "open");
  fs::permissions(root_ / "open", fs::perms::all);
  fs::create_directories(root_ / "theirs");
  const bool root = geteuid() == 0;
  if (root) ASSERT_EQ(chown((root_ / "theirs").c_str(), 65534, 65534), 0);
  static const struct {
    const char* folder;
    const char* why;
  } kCases[] = {
      {"linked", "not a real folder"},
      {"open", "others may write"},
      {"theirs", "another user"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    if (std::string(c.folder) == "theirs" && !root) continue;  // only root can give it away
    const std::string path = (root_ / c.folder / "Vespar Downloader.lock").string();
    SingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire(path), SingleInstanceLock::Result::kUnavailable);
    EXPECT_NE(lock.error().find(c.why), std::string::npos) << lock.error();
    EXPECT_NE(lock.error().find(path), std::string::npos) << lock.error();
  }
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "Vespar Downloader.lock"));
  // A folder the lock makes is the user's alone.
  SingleInstanceLock lock;
  ASSERT_EQ(lock.Acquire(lock_path_), SingleInstanceLock::Result::kAcquired) << lock.error();
  struct stat st;
  ASSERT_EQ(lstat((root_ / "run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, SecondLockIsRefusedUntilTheFirstIsReleased) {
  SingleInstanceLock first;
  ASSERT_EQ(first.Acquire(lock_path_), SingleInstanceLock::Result::kAcquired) << first.error();
  EXPECT_TRUE(first.held());
  EXPECT_TRUE(fs::exists(lock_path_));  // its folder was made

  SingleInstanceLock second;
  EXPECT_EQ(second.Acquire(lock_path_), SingleInstanceLock::Result::kHeldElsewhere);
  EXPECT_FALSE(second.held());

  first.Release();
  EXPECT_FALSE(first.held());
  EXPECT_EQ(second.Acquire(lock_path_), SingleInstanceLock::Result::kAcquired);
}

TEST_F(SingleInstanceTest, DestroyingTheHolderReleasesTheLock) {
  auto holder = std::make_unique<SingleInstanceLock>();
  ASSERT_EQ(holder->Acquire(lock_path_), SingleInstanceLock::Result::kAcquired);
  SingleInstanceLock other;
  EXPECT_EQ(other.Acquire(lock_path_), SingleInstanceLock::Result::kHeldElsewhere);
  holder.reset();
  EXPECT_EQ(other.Acquire(lock_path_), SingleInstanceLock::Result::kAcquired);
}

TEST_F(SingleInstanceTest, LockHeldByAnotherProcessIsSeen) {
  fs::create_directories(fs::path(lock_path_).parent_path());
  // util-linux flock(1) takes the same kind of lock on the same file.
  Process holder({"flock", "--exclusive", lock_path_, "sh", "-c", "echo locked; exec sleep 60"});
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(holder.WaitForOutput());
  SingleInstanceLock lock;
  EXPECT_EQ(lock.Acquire(lock_path_), SingleInstanceLock::Result::kHeldElsewhere);
}

TEST_F(SingleInstanceTest, ProgramsStartedByTheHolderDoNotKeepTheLock) {
  SingleInstanceLock lock;
  ASSERT_EQ(lock.Acquire(lock_path_), SingleInstanceLock::Result::kAcquired);
  // A launched program outlives the downloader; it must not inherit the lock.
  Process child({"sh", "-c", "echo started; exec sleep 60"});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.WaitForOutput());
  lock.Release();
  SingleInstanceLock next;
  EXPECT_EQ(next.Acquire(lock_path_), SingleInstanceLock::Result::kAcquired);
}

TEST_F(SingleInstanceTest, UnusableLockFolderIsReportedNotFatal) {
  // A regular file where the folder should be: nothing can be created below.
  std::ofstream(root_ / "file") << "x";
  SingleInstanceLock lock;
  EXPECT_EQ(lock.Acquire((root_ / "file" / "sub" / "x.lock").string()),
            SingleInstanceLock::Result::kUnavailable);
  EXPECT_FALSE(lock.held());
  EXPECT_NE(lock.error().find("file/sub/x.lock"), std::string::npos) << lock.error();
}

}  // namespace
}  // namespace vespar
