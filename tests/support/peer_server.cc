/*
 * Runs one stock web server per PeerServer as a child process and waits until it answers HTTP.
 * Start makes a private prefix folder, takes a free loopback port, writes the configuration from
 * Config (only nginx, Apache and lighttpd use one), starts the binary through Spawn and
 * SpawnServer, then probes the port in Answers. The prefix holds the configuration, pid file, logs
 * and the child's captured output; Output gathers the logs into start errors. Stop and the
 * destructor end the process group through StopServer, and the destructor then removes the prefix.
 */
#include "tests/support/peer_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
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
#include <vector>

#include "tests/support/server_process.h"

namespace vespar::testing {

namespace {

namespace fs = std::filesystem;

// Bounds the whole Answers loop, across all the probes it makes.
constexpr int kStartLimitMs = 20000;
// Passed to StopServer: how long to wait after SIGTERM before the whole group gets SIGKILL.
constexpr int kStopLimitMs = 10000;
// The pause between probes, spent polling the server's pidfd so an early exit is noticed.
constexpr int kRetryMs = 10;
// The folder from which Config loads every Apache module it names.
constexpr const char* kApacheModules = "/usr/lib/apache2/modules";

// A port no one listens on right now. The server binds it itself a moment
// later; a clash shows as a failed start with the server's own message.
uint16_t FreePort() {
  // Binding to port 0 lets the kernel choose the port; on any failure the result stays 0, which
  // Start reports as having no free port.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// One HTTP/1.0 exchange; the answer read to the server's close.
std::string Exchange(uint16_t port, const std::string& request, int timeout_ms) {
  // The answer is empty when connect or send fails. Reading stops when a single poll waits
  // timeout_ms without data, when the server closes, or when recv fails.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    pollfd p{fd, POLLIN, 0};
    char buffer[512];
    ssize_t n;
    while (::poll(&p, 1, timeout_ms) > 0 && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
      answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace

// Only stores its arguments; nothing is created or started until Start.
PeerServer::PeerServer(PeerKind kind, std::string root) : kind_(kind), root_(std::move(root)) {}

// Stop runs first, so the server no longer writes into the prefix while it is removed; a prefix
// left by a failed Start is removed too.
PeerServer::~PeerServer() {
  Stop();
  if (!prefix_.empty()) {
    std::error_code ignored;
    fs::remove_all(prefix_, ignored);
  }
}

// "?" only for a value outside the listed enumerators.
const char* PeerServer::Name(PeerKind kind) {
  switch (kind) {
    case PeerKind::kNginx: return "nginx";
    case PeerKind::kApache: return "Apache httpd";
    case PeerKind::kLighttpd: return "lighttpd";
    case PeerKind::kCaddy: return "Caddy";
    case PeerKind::kBusybox: return "BusyBox httpd";
    case PeerKind::kWebfs: return "webfs";
    case PeerKind::kMiniHttpd: return "mini_httpd";
    case PeerKind::kPython: return "Python http.server";
  }
  return "?";
}

// An empty path for an unknown kind makes the access check in Start fail.
const char* PeerServer::Binary(PeerKind kind) {
  switch (kind) {
    case PeerKind::kNginx: return "/usr/sbin/nginx";
    case PeerKind::kApache: return "/usr/sbin/apache2";
    case PeerKind::kLighttpd: return "/usr/sbin/lighttpd";
    case PeerKind::kCaddy: return "/usr/bin/caddy";
    case PeerKind::kBusybox: return "/bin/busybox";
    case PeerKind::kWebfs: return "/usr/bin/webfsd";
    case PeerKind::kMiniHttpd: return "/usr/sbin/mini_httpd";
    case PeerKind::kPython: return "/usr/bin/python3";
  }
  return "";
}

// Always IPv4 loopback, matching the address every kind is told to listen on in Config or Spawn.
std::string PeerServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Only nginx, Apache and lighttpd get a configuration text; every other kind gets an empty one and
// takes its settings from the command line in Spawn. Every file path points into prefix_, so the
// runs never share state.
std::string PeerServer::Config() const {
  const std::string port = std::to_string(port_);
  std::ostringstream c;
  if (kind_ == PeerKind::kNginx) {
    // As root, nginx would run its worker as "nobody", which cannot enter
    // the private folders of a test.
    c << (::geteuid() == 0 ? "user root;\n" : "") << "daemon off;\nworker_processes 1;\n"
      << "pid " << prefix_ << "/nginx.pid;\nerror_log " << prefix_ << "/error.log;\n"
      << "events { worker_connections 64; }\n"
      << "http {\n  include /etc/nginx/mime.types;\n"
      << "  access_log " << prefix_ << "/access.log;\n"
      << "  client_body_temp_path " << prefix_ << "/tmp;\n  proxy_temp_path " << prefix_
      << "/tmp;\n  fastcgi_temp_path " << prefix_ << "/tmp;\n  uwsgi_temp_path " << prefix_
      << "/tmp;\n  scgi_temp_path " << prefix_ << "/tmp;\n"
      << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root_ << ";\n"
      << (listing_ ? "    autoindex on;\n" : "")
      << (rate_kib_ > 0 ? "    limit_rate " + std::to_string(rate_kib_) + "k;\n" : "")
      << "  }\n}\n";
  } else if (kind_ == PeerKind::kApache) {
    // As root, Apache serves through an unprivileged user; it refuses to
    // serve as root.
    const std::string m = kApacheModules;
    // mod_ratelimit reads its rate from the rate-limit environment variable, which is why mod_env
    // is loaded alongside it. The "%r" log format writes just the request line for each request.
    c << "ServerRoot " << prefix_ << "\n"
      << "ServerName 127.0.0.1\n"
      << "Listen 127.0.0.1:" << port << "\n"
      << "LoadModule mpm_event_module " << m << "/mod_mpm_event.so\n"
      << "LoadModule authz_core_module " << m << "/mod_authz_core.so\n"
      << "LoadModule dir_module " << m << "/mod_dir.so\n"
      << "LoadModule mime_module " << m << "/mod_mime.so\n"
      << (listing_ ? "LoadModule autoindex_module " + m + "/mod_autoindex.so\n" : "")
      << (rate_kib_ > 0 ? "LoadModule ratelimit_module " + m + "/mod_ratelimit.so\nLoadModule env_module " + m + "/mod_env.so\n" : "")
      << (::geteuid() == 0 ? "User www-data\nGroup www-data\n" : "")
      << "PidFile " << prefix_ << "/httpd.pid\n"
      << "ErrorLog " << prefix_ << "/error.log\n"
      << "LogFormat \"%r\" request_line\n"
      << "CustomLog " << prefix_ << "/access.log request_line\n"
      << "TypesConfig /etc/mime.types\n"
      << "DirectoryIndex index.html\n"
      << "DocumentRoot \"" << root_ << "\"\n"
      << "<Directory \"" << root_ << "\">\n  Require all granted\n"
      << (listing_ ? "  Options +Indexes\n" : "");
    // For example a rate of 64 adds "SetEnv rate-limit 64"; being inside the Directory block, it
    // applies to everything served from root_.
    if (rate_kib_ > 0)
      c << "  SetOutputFilter RATE_LIMIT\n  SetEnv rate-limit " << rate_kib_ << "\n";
    c << "</Directory>\n";
  } else if (kind_ == PeerKind::kLighttpd) {
    // include_shell runs the listed script when lighttpd reads its configuration, to obtain its
    // MIME type table.
    c << "server.document-root = \"" << root_ << "\"\n"
      << "server.bind = \"127.0.0.1\"\n"
      << "server.port = " << port << "\n"
      << "server.pid-file = \"" << prefix_ << "/lighttpd.pid\"\n"
      << "server.errorlog = \"" << prefix_ << "/error.log\"\n"
      << "server.modules = ( \"mod_accesslog\"" << (listing_ ? ", \"mod_dirlisting\"" : "")
      << " )\n"
      << (listing_ ? "dir-listing.activate = \"enable\"\n" : "")
      << "accesslog.filename = \"" << prefix_ << "/access.log\"\n"
      << "accesslog.format = \"%r\"\n"
      << "index-file.names = ( \"index.html\" )\n"
      << "include_shell \"/usr/share/lighttpd/create-mime.conf.pl\"\n";
    // The same rate_kib_ value, now taken by lighttpd as a per-connection limit.
    if (rate_kib_ > 0) c << "connection.kbytes-per-second = " << rate_kib_ << "\n";
  }
  return c.str();
}

// Steps run in a fixed order: binary check, prefix, port, configuration, spawn, probe. An early
// failure leaves prefix_ set, so the destructor still removes the folder.
bool PeerServer::Start(std::string* error) {
  if (::access(Binary(kind_), X_OK) != 0) {
    *error = std::string(Binary(kind_)) + " is missing: run scripts/deps";
    return false;
  }
  // mkdtemp replaces the trailing XXXXXX inside the buffer itself, so pattern then holds the
  // created folder's path.
  std::string pattern = (fs::temp_directory_path() / "vespar-peer-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    *error = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  prefix_ = pattern;
  // The port is only known free at this moment; the server binds it itself later, after Spawn.
  port_ = FreePort();
  if (port_ == 0) {
    *error = "no free port on 127.0.0.1";
    return false;
  }
  // The file is written for every kind, even when Config returns an empty text.
  std::ofstream out(prefix_ + "/server.conf", std::ios::binary);
  out << Config();
  out.close();
  // Testing the stream after close also catches a write error that only shows when the buffer is
  // flushed.
  if (!out) {
    *error = "cannot write " + prefix_ + "/server.conf";
    return false;
  }
  if (!Spawn(error)) return false;
  // Stopping the process here keeps a half-started server from living on; its logs are then added
  // to the reason.
  if (!Answers(error)) {
    Stop();
    *error += "\n" + Output();
    return false;
  }
  return true;
}

// Turns kind_ into a command line and starts it with a fixed environment, its standard output and
// error going to output.log in the prefix.
bool PeerServer::Spawn(std::string* error) {
  const std::string conf = prefix_ + "/server.conf";
  const std::string port = std::to_string(port_);
  std::vector<std::string> args;
  switch (kind_) {
    case PeerKind::kNginx:
      // -p gives nginx the prefix for relative paths, and -e sends its error log into the prefix
      // even before the configuration is read.
      args = {Binary(kind_), "-p", prefix_ + "/", "-c", conf, "-e", prefix_ + "/error.log"};
      // The configuration points nginx's temporary paths at this folder; this overload throws
      // std::filesystem::filesystem_error when it cannot be made.
      fs::create_directories(prefix_ + "/tmp");
      break;
    case PeerKind::kApache: args = {Binary(kind_), "-f", conf, "-DFOREGROUND"}; break;
    case PeerKind::kLighttpd: args = {Binary(kind_), "-D", "-f", conf}; break;
    // Caddy browses folders in any case; listing_ is not consulted.
    case PeerKind::kCaddy:
      args = {Binary(kind_), "file-server", "--browse", "--listen", "127.0.0.1:" + port,
              "--root", root_};
      break;
    case PeerKind::kBusybox:
      args = {Binary(kind_), "httpd", "-f", "-p", "127.0.0.1:" + port, "-h", root_};
      break;
    case PeerKind::kWebfs:
      args = {Binary(kind_), "-F", "-4", "-i", "127.0.0.1", "-p", port, "-r", root_,
              "-L", prefix_ + "/access.log"};
      break;
    case PeerKind::kMiniHttpd:
      args = {Binary(kind_), "-D", "-h", "127.0.0.1", "-p", port, "-d", root_,
              "-l", prefix_ + "/access.log"};
      break;
    case PeerKind::kPython:
      args = {Binary(kind_), "-m", "http.server", "--bind", "127.0.0.1", "--directory", root_,
              port};
      break;
  }
  // Caddy keeps its state below HOME and the XDG folders.
  pid_ = SpawnServer(std::move(args),
                     {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + prefix_,
                      "XDG_DATA_HOME=" + prefix_, "XDG_CONFIG_HOME=" + prefix_,
                      "APACHE_RUN_DIR=" + prefix_, "APACHE_LOCK_DIR=" + prefix_},
                     prefix_ + "/output.log", error);
  // SpawnServer returns -1 on failure, with the reason already in *error.
  return pid_ > 0;
}

// Probes up to kStartLimitMs; ends early with false when the child process ends in between.
bool PeerServer::Answers(std::string* error) {
  // The server binds its port on its own schedule; nothing announces it, so
  // the port is tried until it answers or the server ends.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // Any HTTP status line counts as ready, so a 404 for this probe path passes too.
    std::string answer = Exchange(port_, "GET /.vespar-ready HTTP/1.0\r\n\r\n", 2000);
    if (answer.rfind("HTTP/1.", 0) == 0) return true;
    // A pidfd becomes readable once the process has ended. When pidfd_open fails, the next probe
    // follows at once, without the kRetryMs pause.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      int ended = ::poll(&p, 1, kRetryMs);
      ::close(pidfd);
      if (ended > 0) break;
    }
  }
  *error = std::string(Name(kind_)) + " did not answer on port " + std::to_string(port_);
  return false;
}

// Does nothing when pid_ is not positive, as before Start or after an earlier Stop, because
// StopServer returns at once in that case and otherwise leaves pid_ at -1.
void PeerServer::Stop() { StopServer(&pid_, kStopLimitMs); }

// A log file that is missing, as with kinds that write no error.log, reads as empty.
std::string PeerServer::Output() const {
  return std::string(Name(kind_)) + " output:\n" + ReadWholeFile(prefix_ + "/output.log") +
         "error log:\n" + ReadWholeFile(prefix_ + "/error.log");
}

// Adds bits and never removes any, ignoring every error.
void OpenToAll(const std::string& path) {
  std::error_code ignored;
  // For example "/tmp/t-1/site" gives site, t-1 and tmp read and enter bits for group and others;
  // the loop stops before "/", and for a relative path once parent_path is empty.
  for (fs::path p = fs::path(path); !p.empty() && p != p.root_path(); p = p.parent_path())
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add, ignored);
  // Everything below gets read bits; folders also get enter bits, so a server running as another
  // user can list and open their contents.
  for (const auto& entry : fs::recursive_directory_iterator(path, ignored)) {
    fs::perms add = fs::perms::group_read | fs::perms::others_read;
    if (entry.is_directory()) add |= fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(entry.path(), add, fs::perm_options::add, ignored);
  }
}

}  // namespace vespar::testing
