#pragma once

// Stock web servers as real peers for tests (nginx, Apache httpd, lighttpd,
// Caddy, BusyBox httpd, webfs, mini_httpd, Python's http.server), in
// configurations close to their stock Debian ones (the modules a default
// install enables for static files, no tuning; folder listings on where the
// server writes its own, see SetFolderListing).
//
// Each PeerServer runs its own server process in the foreground from a
// generated configuration in a private temporary prefix (configuration, pid
// and logs inside it), serving one folder on a free port of 127.0.0.1, with
// `index.html` as a folder's index. The destructor stops the server by its
// process id and removes the prefix.
//
// Apache hands its requests to an unprivileged user when started as root, so
// the served folder and every folder above it must be readable by all; use
// OpenToAll() on the test's own folders.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vespar::testing {

enum class PeerKind {
  kNginx,
  kApache,
  kLighttpd,
  kCaddy,
  kBusybox,
  kWebfs,
  kMiniHttpd,
  kPython,
};

class PeerServer {
 public:
  // `root`: the folder served at "/"; it must exist while the server runs.
  PeerServer(PeerKind kind, std::string root);
  ~PeerServer();
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  static const char* Name(PeerKind kind);
  static const char* Binary(PeerKind kind);

  // Limits what the server sends to each connection to `kib_per_second`, so a
  // test can stop a client in the middle of a file (Apache and lighttpd
  // only). Set before Start.
  void SetRateLimit(int kib_per_second) { rate_kib_ = kib_per_second; }

  // Turns on the server's own folder listing where it is a setting (nginx
  // autoindex, Apache mod_autoindex, lighttpd mod_dirlisting); Caddy's
  // browse, webfs, mini_httpd and Python list folders in any case, BusyBox
  // httpd never. A folder's index.html still wins. Set before Start.
  void SetFolderListing(bool on) { listing_ = on; }

  // Starts the server and waits (bounded) until it answers a first request.
  // False, with the reason and the server's own output in *error, when it
  // cannot be started.
  bool Start(std::string* error);
  void Stop();

  uint16_t port() const { return port_; }
  std::string Url(const std::string& path) const;

 private:
  std::string Config() const;
  bool Spawn(std::string* error);
  bool Answers(std::string* error);
  std::string Output() const;

  PeerKind kind_;
  std::string root_;
  std::string prefix_;
  int rate_kib_ = 0;
  bool listing_ = false;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// Makes `path` and every folder from it up to the root readable and
// enterable by all users, and everything below it readable.
void OpenToAll(const std::string& path);

}  // namespace vespar::testing
