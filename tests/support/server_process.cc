/*
 * Starts a server binary in its own process group with output captured to a file, waits for
 * processes to end, and stops them, signalling the whole group.
 */
#include "tests/support/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vespar::testing {

pid_t SpawnServer(std::vector<std::string> args, std::vector<std::string> env,
                  const std::string& output_path, std::string* error) {
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int output = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) {
    *error = std::string("output log: ") + std::strerror(errno);
    return -1;
  }
  // Recorded before fork so the child can tell whether its parent is already gone.
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test process
    // If the parent died before prctl took effect, the death signal would never come, so the child
    // exits with 126 instead of running alone.
    if (::getppid() != parent) ::_exit(126);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(output);
  if (pid < 0) *error = std::string("fork: ") + std::strerror(errno);
  return pid;
}

bool WaitForExit(pid_t pid, int timeout_ms) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int n;
    do {
      n = ::poll(&p, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    ::close(pidfd);
    // A timed-out wait returns without reaping. When pidfd_open fails, waitpid below blocks with
    // no limit.
    if (n == 0) return false;
  }
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

void StopServer(pid_t* pid, int timeout_ms) {
  if (*pid <= 0) return;
  ::kill(*pid, SIGTERM);
  if (!WaitForExit(*pid, timeout_ms)) {
    ::kill(-*pid, SIGKILL);
    WaitForExit(*pid, -1);
  }
  // Workers that outlive a master killed on the way go with its group.
  ::kill(-*pid, SIGKILL);
  *pid = -1;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace vespar::testing
