/*
 * Tests the crash report writer by running a separate crash program that faults on a worker
 * thread, in a child process with its own home, XDG and instance folders, then reading the report
 * it leaves in a temporary folder. Further tests check that an installed CMiniDump puts SA_ONSTACK
 * handlers in place and lets only one instance install at a time. They also check that destroying
 * it puts back the earlier handlers, and that it keeps its dump path when given null or a
 * PATH_MAX-character path.
 */
#include "src/app/mini_dump.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vespar {
namespace {

// A missing file reads as an empty string, which then fails every find below.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The crash program sits beside this test binary.
std::string CrashProgram() {
  // readlink puts no terminating null on its result, so at most PATH_MAX - 1 bytes are read and
  // the string is built from the length n.
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, static_cast<size_t>(n));
  // Replaces the test binary's own name with "crash_on_worker" in the same folder.
  return path.substr(0, path.rfind('/')) + "/crash_on_worker";
}

struct CrashRun {
  int status = 0;
  std::string out;  // standard output
};

class MiniDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    root_ = temp_.str();
    report_ = root_ + "/RiVizaVudiduve.dmp";
  }

  // Runs the crash program in its own home and XDG folders, without a core
  // file, with the sanitizer's own fault handlers out of the way.
  CrashRun Run(const char* mode) {
    // Left at status 0 and no output when the pipe cannot be made, which fails the WIFSIGNALED
    // assertion.
    CrashRun run;
    std::string program = CrashProgram();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return run;
    std::string asan = "ASAN_OPTIONS=";
    if (const char* old = std::getenv("ASAN_OPTIONS")) asan += std::string(old) + ":";
    // Keeps the sanitizer from catching these signals first, so the crash program's own handlers
    // run; options already set are kept ahead of these.
    asan += "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
    // This is the child's whole environment, so none of the test's own variables reach it.
    std::vector<std::string> env = {
        "HOME=" + root_, "XDG_DOCUMENTS_DIR=" + root_ + "/Documents",
        "XDG_STATE_HOME=" + root_ + "/state", "XDG_RUNTIME_DIR=" + root_ + "/run",
        "VESPAR_INSTANCE_DIR=" + root_ + "/run",
        "PATH=/usr/bin:/bin", asan};
    pid_t child = ::fork();
    if (child == 0) {
      ::dup2(pipeFds[1], STDOUT_FILENO);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      // No core file is written, so the crash leaves only the report.
      struct rlimit noCore = {0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      // The child gets the report path and the crash mode as its two arguments.
      const char* argv[] = {program.c_str(), report_.c_str(), mode, nullptr};
      ::execve(program.c_str(), const_cast<char* const*>(argv), envp.data());
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent closed its own write end before reading; while it held it open, read would never
    // see end of file.
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, n);
    ::close(pipeFds[0]);
    ::waitpid(child, &run.status, 0);
    return run;
  }

  testing::TempDir temp_{"vespar-crash"};
  std::string root_;
  std::string report_;
};

// Each mode must kill the child by the expected signal after it has printed the faulting thread's
// id. The report must name the signal by number and name, that thread, a backtrace and the program
// in its module list. "overflow" faults on a worker's exhausted stack, so its handler needs the
// thread's own signal stack.
TEST_F(MiniDumpTest, CrashOnWorkerThreadLeavesAReportAndDiesBySignal) {
  // An older report is replaced, not appended to.
  std::ofstream(report_) << std::string(100000, 'o') << "OLD REPORT";
  static const struct {
    const char* mode;
    int signo;
    const char* name;
  } kCases[] = {
      {"segv", SIGSEGV, "SIGSEGV"},
      {"abort", SIGABRT, "SIGABRT"},
      {"overflow", SIGSEGV, "SIGSEGV"},  // needs the worker's own signal stack
      {"chained", SIGSEGV, "SIGSEGV"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    CrashRun run = Run(c.mode);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status << ", output " << run.out;
    EXPECT_EQ(c.signo, WTERMSIG(run.status));
    // atol reads the leading number of the output; 0 means nothing usable was printed.
    long tid = std::atol(run.out.c_str());
    ASSERT_GT(tid, 0) << run.out;

    std::string report = ReadAll(report_);
    // The 100000-byte old report left no trace, so the file was replaced, not appended to.
    EXPECT_EQ(std::string::npos, report.find("OLD REPORT"));
    EXPECT_NE(std::string::npos,
              report.find("signal " + std::to_string(c.signo) + " (" + c.name + ")"))
        << report.substr(0, 400);
    EXPECT_NE(std::string::npos, report.find("\nthread " + std::to_string(tid) + " ("))
        << report.substr(0, 400);
    EXPECT_NE(std::string::npos, report.find("\nbacktrace\n  0x"));
    // The module list names the program itself.
    size_t modules = report.find("\nmodules\n");
    ASSERT_NE(std::string::npos, modules);
    EXPECT_NE(std::string::npos, report.find("crash_on_worker", modules));
    if (std::strcmp(c.mode, "segv") == 0) {
      // The segv mode faults at address zero, written with 16 hex digits.
      EXPECT_NE(std::string::npos, report.find("\naddress 0x0000000000000000\n"));
    }
    if (std::strcmp(c.mode, "chained") == 0) {
      // In chained mode the crash program's own filter must also have run, shown by its line on
      // standard output.
      EXPECT_NE(std::string::npos, run.out.find("chained filter ran"));
    }
    // Puts an old report back so the next mode is also checked for replacing it.
    std::ofstream(report_) << "OLD REPORT";
  }
}

// SIGBUS gets a handler of the test's own first, so putting it back can be told apart from a reset
// to the default.
TEST_F(MiniDumpTest, DestructionPutsBackThePreviousHandlers) {
  struct sigaction mine = {};
  mine.sa_handler = [](int) {};
  sigemptyset(&mine.sa_mask);
  struct sigaction saved;
  ASSERT_EQ(0, ::sigaction(SIGBUS, &mine, &saved));
  {
    CMiniDump dump(report_.c_str());
    ASSERT_TRUE(dump.Install(nullptr));
    struct sigaction now;
    ASSERT_EQ(0, ::sigaction(SIGBUS, nullptr, &now));
    // Install replaced that handler, with SA_ONSTACK so it can run on an alternate stack.
    EXPECT_NE(mine.sa_handler, now.sa_handler);
    EXPECT_TRUE(now.sa_flags & SA_ONSTACK);

    // Only one writer at a time.
    CMiniDump second(report_.c_str());
    // A second instance cannot install while the first is installed.
    EXPECT_FALSE(second.Install(nullptr));
  }
  struct sigaction after;
  ASSERT_EQ(0, ::sigaction(SIGBUS, nullptr, &after));
  // The destructor put the test's handler back; `saved` then restores whatever the process had
  // before.
  EXPECT_EQ(mine.sa_handler, after.sa_handler);
  ::sigaction(SIGBUS, &saved, nullptr);

  // With the first gone, another may install.
  CMiniDump third(nullptr);
  // With the first instance destroyed, installing works again, even with a null dump path.
  EXPECT_TRUE(third.Install(nullptr));
}

TEST_F(MiniDumpTest, DumpPath) {
  // SetDumpPath ignores null and a PATH_MAX-character path and keeps the path it had; a valid path
  // replaces it.
  CMiniDump dump("/first/RiVizaVudiduve.dmp");
  dump.SetDumpPath(nullptr);
  EXPECT_STREQ("/first/RiVizaVudiduve.dmp", dump.dumpPath());
  std::string tooLong(PATH_MAX, 'x');
  dump.SetDumpPath(tooLong.c_str());
  EXPECT_STREQ("/first/RiVizaVudiduve.dmp", dump.dumpPath());
  dump.SetDumpPath("/second/RiVizaVudiduve.dmp");
  EXPECT_STREQ("/second/RiVizaVudiduve.dmp", dump.dumpPath());
}

}  // namespace
}  // namespace vespar
