/*
 * Builds an isolated setting for running the console in tests. EnterPrivateNetwork moves the
 * calling thread into a new network namespace with loopback up. NameServer::Start then runs
 * dnsmasq there and writes a resolv.conf into the scratch folder, and Wrap returns a command that
 * bind-mounts that file and a generated hosts file over the system ones. Wrap relies on scratch_
 * and the resolv.conf that Start leaves behind, so Start comes first. WaitForFileSize re-checks a
 * file's size whenever inotify reports activity in its folder.
 */
#include "tests/support/console_runner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "src/platform/resolver.h"

namespace vespar::testing {
namespace {

constexpr char kDnsmasq[] = "/usr/sbin/dnsmasq";
constexpr char kUnshare[] = "/usr/bin/unshare";

using Clock = std::chrono::steady_clock;

// Clamps to zero once the deadline has passed, since poll treats a negative timeout as waiting
// forever. A zero timeout makes poll return 0 at once, which callers take as timing out.
int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

std::string EnterPrivateNetwork() {
  if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::string("socket: ") + strerror(errno);
  ifreq request{};
  strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::string error;
  if (ioctl(s, SIOCGIFFLAGS, &request) != 0) {
    error = std::string("SIOCGIFFLAGS lo: ") + strerror(errno);
  } else {
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (ioctl(s, SIOCSIFFLAGS, &request) != 0)
      error = std::string("SIOCSIFFLAGS lo: ") + strerror(errno);
  }
  close(s);
  return error;
}

// Reaps dnsmasq after SIGTERM so no zombie remains. The log pipe is closed only after the wait, so
// dnsmasq never writes into a pipe with no reader while it shuts down.
NameServer::~NameServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (log_fd_ >= 0) close(log_fd_);
}

bool NameServer::Start(const std::vector<std::string>& records, const std::string& scratch,
                       std::string* error) {
  if (access(kDnsmasq, X_OK) != 0) {
    *error = std::string(kDnsmasq) + " is missing (package dnsmasq-base)";
    return false;
  }
  scratch_ = scratch;
  // With no config file, no resolv.conf and no hosts file, dnsmasq answers only from the host
  // records added below. --no-round-robin keeps their order, --no-daemon keeps pid_ the server
  // itself so SIGTERM reaches it, and --log-facility=- sends the log to stderr, where the pipe
  // captures it.
  std::vector<std::string> args = {kDnsmasq,         "--no-daemon",       "--conf-file=/dev/null",
                                   "--pid-file=",    "--log-facility=-",  "--no-resolv",
                                   "--no-hosts",     "--no-round-robin",  "--bind-interfaces",
                                   "--listen-address=127.0.0.1", "--port=53"};
  // As root dnsmasq would switch to "nobody"; staying root needs neither
  // that account nor the right to change users.
  if (geteuid() == 0) args.push_back("--user=root");
  for (const std::string& r : records) args.push_back("--host-record=" + r);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* envp[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};

  int log[2];
  if (pipe2(log, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log[1], 1);
  posix_spawn_file_actions_adddup2(&actions, log[1], 2);
  const int rc = posix_spawn(&pid_, kDnsmasq, &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets read return 0 once dnsmasq exits, so the wait below ends
  // early on a crash instead of running to its deadline.
  close(log[1]);
  log_fd_ = log[0];  // kept open: dnsmasq logs here until it stops
  if (rc != 0) {
    pid_ = -1;
    *error = std::string("cannot start dnsmasq: ") + strerror(rc);
    return false;
  }
  // dnsmasq binds its sockets before it reports "started"; a failed bind
  // ends it with a message instead.
  std::string output;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  // Output is gathered across reads because the startup line may arrive split. A poll timeout or
  // end of file fails with everything logged so far. pid_ is kept, so the destructor still stops
  // the process.
  while (output.find("started, version") == std::string::npos) {
    pollfd p{log_fd_, POLLIN, 0};
    char buffer[4096];
    ssize_t n = 0;
    if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0 ||
        (n = read(log_fd_, buffer, sizeof buffer)) <= 0) {
      *error = "dnsmasq did not start: " + output;
      return false;
    }
    output.append(buffer, static_cast<size_t>(n));
  }
  if (!WriteText(scratch_ + "/resolv.conf", "nameserver 127.0.0.1\noptions attempts:1\n")) {
    *error = "cannot write " + scratch_ + "/resolv.conf";
    return false;
  }
  return true;
}

std::vector<std::string> NameServer::LookUp(const std::string& host) const {
  // Asks the server directly rather than through the system resolver. Any outcome other than
  // addresses gives an empty list.
  DnsServerResolver resolver("127.0.0.1", 53);
  std::vector<IpAddress> addresses;
  std::vector<std::string> texts;
  if (resolver.LookupAddresses(host, &addresses) != LookupOutcome::kAddresses) return texts;
  for (const IpAddress& a : addresses) texts.push_back(a.ToText());
  return texts;
}

std::vector<std::string> NameServer::Wrap(const std::vector<std::string>& argv,
                                          const std::vector<std::string>& hosts_lines) const {
  std::string hosts = "127.0.0.1 localhost\n";
  for (const std::string& line : hosts_lines) hosts += line + "\n";
  WriteText(scratch_ + "/hosts", hosts);
  // A private mount namespace: the bind mounts vanish with the program.
  std::vector<std::string> wrapped = {
      kUnshare, "--mount", "--propagation", "private", "/bin/sh", "-c",
      "mount --bind \"$1\" /etc/resolv.conf && mount --bind \"$2\" /etc/hosts && "
      "shift 2 && exec \"$@\"",
      "sh", scratch_ + "/resolv.conf", scratch_ + "/hosts"};
  // The program's arguments follow the two file paths. In the script "sh" becomes $0 and the paths
  // become $1 and $2, so after shift 2 the program is "$@" and exec runs it in the shell's place.
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

bool WaitForFileSize(const std::string& file, long long size, int limit_ms) {
  auto big_enough = [&] {
    struct stat st;
    return stat(file.c_str(), &st) == 0 && st.st_size >= size;
  };
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return big_enough();
  const std::string folder = file.substr(0, file.rfind('/'));
  // The folder, the text before the last '/', is watched rather than the file, so the file's
  // creation also wakes the wait.
  inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  bool reached = false;
  // The size is tested before each wait, so a file already large enough returns at once. The
  // events are drained unread; they serve only to wake the loop.
  while (!(reached = big_enough())) {
    pollfd p{watch, POLLIN, 0};
    const int left = MillisecondsLeft(deadline);
    if (left == 0 || poll(&p, 1, left) <= 0) break;
    char events[4096];
    while (read(watch, events, sizeof events) > 0) {
    }
  }
  close(watch);
  // A last check catches a write that landed just as the deadline passed.
  return reached || big_enough();
}

}  // namespace vespar::testing
