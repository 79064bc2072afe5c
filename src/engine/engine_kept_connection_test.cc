// Connections kept between requests, at the engine's level, against a server
// that keeps them: small files share connections, and a kept connection the
// server drops just as a request comes costs nothing but a new connection.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>
#include <thread>

#include "src/engine/engine_test_fixture.h"
#include "src/net/test_peer.h"

namespace vespar::engine_testing {
namespace {

// A server that keeps a connection open after an HTTP/1.1 request (or an
// HTTP/1.0 one asking for it) and closes it after any other. The first
// `drops` requests of `dropMethod` that come on a connection already used
// get a close instead of an answer, as when a server's idle time ran out
// just then.
class KeepingServer {
 public:
  struct Seen {
    int connection;
    std::string line;  // the request line
    bool dropped;
  };

  KeepingServer(std::map<std::string, std::string> files, std::string dropMethod, int drops)
      : listener_(16), files_(std::move(files)), dropMethod_(dropMethod + " "), drops_(drops) {
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~KeepingServer() {
    uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    acceptor_.join();
    for (std::thread& t : connections_) t.join();
    ::close(stop_);
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(listener_.port()) + path;
  }
  std::vector<Seen> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  // Waits for `fd` or the stop; false on the stop.
  bool WaitFor(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
    return ::poll(fds, 2, -1) > 0 && fds[1].revents == 0;
  }
  void Accept() {
    for (int number = 0; WaitFor(listener_.fd()); ++number) {
      int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_.emplace_back([this, fd, number] { Serve(fd, number); });
    }
  }
  void Serve(int fd, int number) {
    std::string buffer;
    for (int served = 0;; ++served) {
      size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        char chunk[4096];
        ssize_t n = WaitFor(fd) ? ::recv(fd, chunk, sizeof chunk, 0) : 0;
        if (n <= 0) return (void)::close(fd);
        buffer.append(chunk, static_cast<size_t>(n));
      }
      const std::string head = buffer.substr(0, end + 4);
      buffer.erase(0, end + 4);
      const std::string line = head.substr(0, head.find("\r\n"));
      bool drop = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        drop = served > 0 && drops_ > 0 && line.rfind(dropMethod_, 0) == 0;
        if (drop) --drops_;
        seen_.push_back({number, line, drop});
      }
      if (drop) return (void)::close(fd);
      const bool keep = line.find(" HTTP/1.1") != std::string::npos ||
                        head.find("Connection: keep-alive\r\n") != std::string::npos;
      std::string answer = Answer(line, head, keep);
      if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) !=
              static_cast<ssize_t>(answer.size()) ||
          !keep)
        return (void)::close(fd);
    }
  }
  std::string Answer(const std::string& line, const std::string& head, bool keep) const {
    const bool isHead = line.rfind("HEAD ", 0) == 0;
    const std::string path = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
    const std::string connection = keep ? "" : "Connection: close\r\n";
    auto file = files_.find(path);
    if (file == files_.end())
      return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n" + connection + "\r\n";
    const std::string& content = file->second;
    size_t first = 0, last = content.size() - 1;
    std::string status = "200 OK", range;
    if (size_t at = head.find("Range: bytes="); at != std::string::npos && !isHead) {
      first = std::stoul(head.substr(at + 13));
      last = std::stoul(head.substr(head.find('-', at + 13) + 1));
      status = "206 Partial Content";
      range = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
              "/" + std::to_string(content.size()) + "\r\n";
    }
    const std::string body = isHead ? "" : content.substr(first, last - first + 1);
    return "HTTP/1.1 " + status + "\r\nContent-Length: " +
           std::to_string(isHead ? content.size() : body.size()) + "\r\n" + range + connection +
           "\r\n" + body;
  }

  net_testing::BoundSocket listener_;
  const std::map<std::string, std::string> files_;
  const std::string dropMethod_;
  int stop_ = -1;
  std::mutex mutex_;
  int drops_;               // GUARDED_BY(mutex_)
  std::vector<Seen> seen_;  // GUARDED_BY(mutex_)
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // the acceptor's own
};

using KeptConnectionTest = EngineTest;

TEST_F(KeptConnectionTest, SmallFilesShareConnectionsAndADroppedOneIsAskedAgain) {
  static const struct {
    const char* label;
    const char* dropMethod;
    int drops;
  } kCases[] = {
      {"every kept connection answers", "GET", 0},
      {"kept connections dropped as HEADs come", "HEAD", 2},
      {"kept connections dropped as GETs come", "GET", 2},
  };
  std::map<std::string, std::string> files;
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    names.push_back("f" + std::to_string(i) + ".dat");
    files["/" + names.back()] = TestBytes(1000 + 97 * i, i);
  }
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    KeepingServer server(files, c.dropMethod, c.drops);
    StartManager();
    std::vector<std::string> urls;
    for (const std::string& name : names) urls.push_back(server.Url("/" + name));
    ASSERT_TRUE(Download(urls));
    for (const std::string& name : names)
      EXPECT_EQ(ReadFile(LocalPath(name)), files["/" + name]) << name;
    // A dropped request was sent again on a new connection at once: no
    // error, no part started over.
    EXPECT_EQ(sink_->Count(DLGN_ERROR), 0u);
    EXPECT_EQ(sink_->Count(DLGN_SOCKET_ERROR), 0u);
    EXPECT_EQ(Messages(DLGN_PART_STARTED).size(), names.size());

    const std::vector<KeepingServer::Seen> seen = server.Requests();
    std::set<int> connections;
    size_t dropped = 0, http10 = 0;
    for (const auto& s : seen) {
      connections.insert(s.connection);
      dropped += s.dropped ? 1 : 0;
      http10 += s.line.find(" HTTP/1.0") != std::string::npos ? 1 : 0;
      if (!s.dropped) continue;
      size_t answered = 0;
      for (const auto& again : seen) answered += again.line == s.line && !again.dropped ? 1 : 0;
      EXPECT_EQ(answered, 1u) << s.line;
    }
    EXPECT_EQ(dropped, static_cast<size_t>(c.drops));
    // Only the HEADs asked before the first answer went as HTTP/1.0; the
    // 24 answers came on far fewer connections.
    EXPECT_GE(http10, 1u);
    EXPECT_LE(http10, 4u);
    EXPECT_LE(connections.size(), seen.size() / 2) << seen.size() << " requests";
  }
}

}  // namespace
}  // namespace vespar::engine_testing
