/*
 * Runs a private nginx for tests. Start makes a temporary prefix folder and binds a listening
 * socket on a loopback port the kernel picks. It fills the config template with that port, the
 * document root and any TLS or extra directives, then spawns nginx, handing it the socket through
 * the NGINX variable. Start succeeds once nginx answers a request for the readiness path. Each
 * request is logged as one line of access.log, which WaitForRequests reads back. The destructor
 * stops the process group and removes the prefix folder.
 */
#include "tests/support/nginx.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/server_process.h"

namespace vespar::testing {

namespace {

namespace fs = std::filesystem;

constexpr int kStartLimitMs = 20000;
constexpr int kStopLimitMs = 10000;
// The readiness location logs nothing, so the probe from AnswersFirstRequest never appears among
// the lines WaitForRequests returns.
constexpr const char* kReadyPath = "/.vespar-nginx-ready";

// A single master with a single worker: the master forwards the inherited
// socket to the worker and ends it on SIGTERM.
constexpr const char* kConfigTemplate = R"(daemon off;
master_process on;
worker_processes 1;
@USER@
pid @PREFIX@/nginx.pid;
lock_file @PREFIX@/nginx.lock;
error_log @PREFIX@/error.log notice;
events { worker_connections 64; }
http {
  log_format request_line '$request@FIELDS@';
  access_log @PREFIX@/access.log request_line;
  client_body_temp_path @PREFIX@/client_body;
  proxy_temp_path @PREFIX@/proxy;
  fastcgi_temp_path @PREFIX@/fastcgi;
  uwsgi_temp_path @PREFIX@/uwsgi;
  scgi_temp_path @PREFIX@/scgi;
  default_type application/octet-stream;
  server_tokens off;
  server {
    listen @ADDRESS@:@PORT@@SSL@;
    root @ROOT@;
    location / { }
@EXTRA@
    location = @READY@ { access_log off; return 204; }
  }
}
)";

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The loopback address of the family with `port`; its length.
socklen_t Loopback(bool ipv6, uint16_t port, sockaddr_storage* out) {
  // Zeroing leaves flow info, scope id and padding at 0.
  std::memset(out, 0, sizeof *out);
  if (ipv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    in6->sin6_addr = in6addr_loopback;
    return sizeof *in6;
  }
  auto* in = reinterpret_cast<sockaddr_in*>(out);
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sizeof *in;
}

}  // namespace

NginxServer::NginxServer(std::string root) : root_(std::move(root)) {}

NginxServer::~NginxServer() {
  Stop();
  if (!prefix_.empty()) {
    std::error_code ignored;
    fs::remove_all(prefix_, ignored);
  }
}

bool NginxServer::Start(std::string* error) {
  if (::access(kBinary, X_OK) != 0) {
    *error = std::string(kBinary) + " is missing: run scripts/deps";
    return false;
  }
  std::string pattern = (fs::temp_directory_path() / "vespar-nginx-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    *error = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  // Recorded at once, so the destructor removes the folder even when a later step fails.
  prefix_ = pattern;

  // Inherited by nginx, so no close-on-exec.
  int fd = ::socket(ipv6_ ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  sockaddr_storage addr;
  // Port 0 lets the kernel pick a free port; getsockname then reads back which one.
  socklen_t length = Loopback(ipv6_, 0, &addr);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
      ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    *error = std::string("listening socket: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  // The port sits at the same place in both families' addresses.
  port_ = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);

  // WriteConfig needs port_, so it runs after getsockname. Spawn runs only when the config was
  // written.
  bool spawned = WriteConfig(error) && Spawn(fd, error);
  ::close(fd);  // nginx holds it now; if nginx dies, the port refuses
  if (!spawned) return false;
  // A started but unresponsive nginx is stopped, and its logs are appended to the error.
  if (!AnswersFirstRequest(error)) {
    Stop();
    *error += "\n" + NginxOutput();
    return false;
  }
  return true;
}

bool NginxServer::WriteConfig(std::string* error) {
  std::string config = kConfigTemplate;
  // As root, nginx would run its worker as "nobody", which cannot enter the
  // private folders of a test.
  ReplaceAll(config, "@USER@", ::geteuid() == 0 ? "user root;" : "");
  ReplaceAll(config, "@PREFIX@", prefix_);
  ReplaceAll(config, "@FIELDS@", log_fields_);
  ReplaceAll(config, "@ADDRESS@", ipv6_ ? "[::1]" : "127.0.0.1");
  ReplaceAll(config, "@PORT@", std::to_string(port_));
  ReplaceAll(config, "@ROOT@", root_);
  ReplaceAll(config, "@READY@", kReadyPath);
  // Extra directives, then the certificate lines when a certificate is set, go inside the server
  // block before the readiness location.
  std::string extra = server_directives_;
  if (!certificate_.empty()) {
    extra += "    ssl_certificate " + certificate_ + ";\n    ssl_certificate_key " + key_ + ";\n";
  }
  ReplaceAll(config, "@SSL@", certificate_.empty() ? "" : " ssl");
  ReplaceAll(config, "@EXTRA@", extra);
  std::ofstream out(prefix_ + "/nginx.conf", std::ios::binary);
  out << config;
  out.close();
  // Checked after close, so a failed final flush counts as a failure.
  if (!out) *error = "cannot write " + prefix_ + "/nginx.conf";
  return static_cast<bool>(out);
}

bool NginxServer::Spawn(int listen_fd, std::string* error) {
  std::string conf = prefix_ + "/nginx.conf";
  std::string error_log = prefix_ + "/error.log";
  // -p and -e put nginx's prefix and startup error log in the private folder, and HOME and the XDG
  // variables point there too. NGINX names the inherited listening descriptor in nginx's "fd;"
  // form.
  pid_ = SpawnServer({kBinary, "-p", prefix_ + "/", "-c", conf, "-e", error_log},
                     {
                         "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                         "HOME=" + prefix_,
                         "XDG_DOCUMENTS_DIR=" + prefix_,
                         "XDG_STATE_HOME=" + prefix_,
                         "XDG_RUNTIME_DIR=" + prefix_,
                         "NGINX=" + std::to_string(listen_fd) + ";",  // the inherited socket
                     },
                     prefix_ + "/output.log", error);
  return pid_ > 0;
}

bool NginxServer::AnswersFirstRequest(std::string* error) {
  // Unlike the listening socket, this one is close-on-exec, as no child needs it.
  int fd = ::socket(ipv6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage addr;
  const socklen_t length = Loopback(ipv6_, port_, &addr);
  // HTTP/1.0 makes nginx close after answering, so end of stream marks the end of the answer.
  std::string request = std::string("GET ") + kReadyPath + " HTTP/1.0\r\n\r\n";
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    // Read the answer to its end; nginx closes after an HTTP/1.0 answer.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      // Each round waits only for the time left. The loop ends at the deadline, at end of stream
      // or on an error.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[512];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  // The readiness location answers 204; only the start of the status line is compared.
  if (answer.rfind("HTTP/1.1 204", 0) == 0) return true;
  // A TLS port answers a plain request with its own 400: it is listening.
  if (!certificate_.empty() && answer.rfind("HTTP/1.1 400", 0) == 0 &&
      answer.find("HTTPS port") != std::string::npos)
    return true;
  *error = "nginx did not answer on port " + std::to_string(port_) +
           (answer.empty() ? std::string() : ": " + answer.substr(0, 80));
  return false;
}

void NginxServer::Stop() {
  // nginx runs in a process group of its own: its master and its worker.
  StopServer(&pid_, kStopLimitMs);
}

std::string NginxServer::NginxOutput() const {
  return "nginx output:\n" + ReadWholeFile(prefix_ + "/output.log") + "nginx error log:\n" +
         ReadWholeFile(prefix_ + "/error.log");
}

// Rereads the whole access log on each wake and returns every line, possibly fewer than count when
// time runs out. Without inotify it reads once and returns.
std::vector<std::string> NginxServer::WaitForRequests(size_t count, int timeout_ms) {
  const std::string path = prefix_ + "/access.log";
  int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch >= 0) ::inotify_add_watch(watch, path.c_str(), IN_MODIFY);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<std::string> lines;
  for (;;) {
    // Read after arming the watch, so no write slips between.
    lines.clear();
    std::istringstream in(ReadWholeFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (lines.size() >= count || left.count() <= 0 || watch < 0) break;
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char events[4096];
    // Drains the non-blocking watch; the events only wake the loop.
    while (::read(watch, events, sizeof events) > 0) {
    }
  }
  if (watch >= 0) ::close(watch);
  return lines;
}

}  // namespace vespar::testing
