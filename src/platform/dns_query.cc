/*
 * Sends one DNS query, built with res_nmkquery from a resolver state, to the state's nameservers
 * one after another and collects addresses of the requested type. Each round walks the servers.
 * Each exchange runs over UDP, or over TCP when the state sets RES_USEVC or a UDP answer is
 * truncated. An exchange ends as an answer, silence, an unreachable server or an interruption
 * through WaitInterrupt. A silent server is asked again in a later round with a longer wait. A
 * server that fails or refuses is given up for the rest of the call. Sockets are nonblocking, and
 * every wait is bounded by a per-exchange deadline.
 */
#include "src/platform/dns_query.h"

#include <arpa/nameser.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "src/platform/wait_interrupt.h"

namespace vespar {
namespace {

using Clock = std::chrono::steady_clock;

// A query must be longer than this header. AnswersQuery compares the question bytes that follow
// it.
constexpr size_t kHeaderSize = 12;
// Sizes the UDP receive buffer. It is also the largest length that a two-byte TCP prefix can
// state.
constexpr size_t kMaxMessage = 65535;  // a TCP answer may be this long
// Bounds retrans before it is doubled, and bounds the final wait again.
constexpr int kMaxWaitSeconds = 3600;

// The address is copied out of the state, so no exchange reads the state's server lists.
struct Server {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// How one exchange with one server ended.
enum class Exchange { kAnswer, kSilent, kUnreachable, kInterrupted };

// Closes the socket on every return path of an exchange. Copying is deleted so no descriptor is
// closed twice, and a negative descriptor is never closed.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The state's servers in order. An IPv4 entry of a slot wins over an IPv6
// one, so a server set by hand in nsaddr_list is the one asked.
std::vector<Server> ServersOf(res_state state) {
  std::vector<Server> servers;
  // Bounded by MAXNS as well as nscount. A slot with neither entry is skipped, so positions in the
  // result may not match slot numbers.
  for (int i = 0; i < state->nscount && i < MAXNS; ++i) {
    Server s;
    if (state->nsaddr_list[i].sin_family == AF_INET) {
      std::memcpy(&s.address, &state->nsaddr_list[i], sizeof(sockaddr_in));
      s.length = sizeof(sockaddr_in);
    } else if (state->_u._ext.nsaddrs[i] != nullptr) {
      std::memcpy(&s.address, state->_u._ext.nsaddrs[i], sizeof(sockaddr_in6));
      s.length = sizeof(sockaddr_in6);
    } else {
      continue;
    }
    servers.push_back(s);
  }
  return servers;
}

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Never negative: a passed deadline gives 0.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

unsigned char Lower(unsigned char c) {
  // Changes only ASCII capitals, so label-length bytes and non-letters compare unchanged.
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// An answer to `query`: its id, the response bit, and the same question (the
// name without regard to ASCII case; label lengths are below 64 and so never
// letters). Anything else on the socket is a stray datagram.
bool AnswersQuery(const std::vector<unsigned char>& query, const unsigned char* answer,
                  size_t length) {
  if (length < query.size()) return false;
  // Checks the id in bytes 0 and 1, the response bit 0x80 of byte 2, and the question count in
  // bytes 4 and 5.
  if (answer[0] != query[0] || answer[1] != query[1] || !(answer[2] & 0x80)) return false;
  if (answer[4] != query[4] || answer[5] != query[5]) return false;  // question count
  for (size_t i = kHeaderSize; i < query.size(); ++i) {
    if (Lower(answer[i]) != Lower(query[i])) return false;
  }
  return true;
}

// kAnswer here means only that the descriptor is ready, not that a reply arrived.
Exchange Waited(WaitOutcome outcome) {
  switch (outcome) {
    case WaitOutcome::kInterrupted: return Exchange::kInterrupted;
    case WaitOutcome::kTimedOut: return Exchange::kSilent;
    case WaitOutcome::kFailed: return Exchange::kUnreachable;
    case WaitOutcome::kReady: break;
  }
  return Exchange::kAnswer;
}

Exchange AskOverUdp(const Server& server, const std::vector<unsigned char>& query,
                    Clock::time_point deadline, const WaitInterrupt* interrupt,
                    std::vector<unsigned char>* answer) {
  // The socket family follows the server address, so IPv4 and IPv6 servers each get a matching
  // socket.
  ScopedFd fd(socket(server.address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Exchange::kUnreachable;
  // Connected, so only the server's own datagrams arrive, and a port where
  // nothing listens is reported (ECONNREFUSED) instead of waited for.
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&server.address), server.length) != 0)
    return Exchange::kUnreachable;
  // A partial send counts as unreachable.
  if (send(fd.get(), query.data(), query.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(query.size()))
    return Exchange::kUnreachable;
  answer->resize(kMaxMessage);
  for (;;) {
    // The remaining time is recomputed on each pass, so stray datagrams never extend the deadline.
    Exchange waited = Waited(WaitForFd(fd.get(), POLLIN, MsLeft(deadline), interrupt));
    if (waited != Exchange::kAnswer) return waited;
    ssize_t n = recv(fd.get(), answer->data(), answer->size(), 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Exchange::kUnreachable;
    }
    // A datagram that does not match is dropped, and waiting resumes until the deadline.
    if (!AnswersQuery(query, answer->data(), static_cast<size_t>(n))) continue;
    answer->resize(static_cast<size_t>(n));
    return Exchange::kAnswer;
  }
}

// Sends or receives exactly `size` bytes on a stream socket by the deadline.
Exchange Transfer(int fd, unsigned char* data, size_t size, short direction,
                  Clock::time_point deadline, const WaitInterrupt* interrupt) {
  // Loops over partial sends and receives. EAGAIN after readiness simply waits again.
  size_t done = 0;
  while (done < size) {
    Exchange waited = Waited(WaitForFd(fd, direction, MsLeft(deadline), interrupt));
    if (waited != Exchange::kAnswer) return waited;
    ssize_t n = direction == POLLOUT ? send(fd, data + done, size - done, MSG_NOSIGNAL)
                                     : recv(fd, data + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Exchange::kUnreachable;
    }
    // A receive of 0 means the peer closed the connection before all bytes arrived.
    if (n == 0 && direction == POLLIN) return Exchange::kUnreachable;  // closed early
    done += static_cast<size_t>(n);
  }
  return Exchange::kAnswer;
}

// The same question over TCP: each message preceded by its length.
Exchange AskOverTcp(const Server& server, const std::vector<unsigned char>& query,
                    Clock::time_point deadline, const WaitInterrupt* interrupt,
                    std::vector<unsigned char>* answer) {
  ScopedFd fd(socket(server.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Exchange::kUnreachable;
  // A nonblocking connect normally reports EINPROGRESS. Completion is learned from writability and
  // then SO_ERROR.
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&server.address), server.length) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return Exchange::kUnreachable;
    Exchange waited = Waited(WaitForFd(fd.get(), POLLOUT, MsLeft(deadline), interrupt));
    if (waited != Exchange::kAnswer) return waited;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
      return Exchange::kUnreachable;
  }
  // Two-byte big-endian length first: a 40-byte query is sent after 0x00 0x28.
  std::vector<unsigned char> framed(2 + query.size());
  framed[0] = static_cast<unsigned char>(query.size() >> 8);
  framed[1] = static_cast<unsigned char>(query.size());
  std::copy(query.begin(), query.end(), framed.begin() + 2);
  Exchange e = Transfer(fd.get(), framed.data(), framed.size(), POLLOUT, deadline, interrupt);
  if (e != Exchange::kAnswer) return e;
  unsigned char prefix[2];
  e = Transfer(fd.get(), prefix, sizeof prefix, POLLIN, deadline, interrupt);
  if (e != Exchange::kAnswer) return e;
  // A zero length leaves an empty answer, which AnswersQuery then rejects.
  answer->resize(static_cast<size_t>(prefix[0] << 8 | prefix[1]));
  e = Transfer(fd.get(), answer->data(), answer->size(), POLLIN, deadline, interrupt);
  if (e != Exchange::kAnswer) return e;
  // Unlike UDP, a reply that does not match is not skipped: the server counts as unreachable.
  return AnswersQuery(query, answer->data(), answer->size()) ? Exchange::kAnswer
                                                             : Exchange::kUnreachable;
}

}  // namespace

LookupOutcome AskNameservers(res_state state, const std::string& host, int type,
                             std::vector<IpAddress>* addresses,
                             const WaitInterrupt* interrupt) {
  unsigned char packet[NS_PACKETSZ];
  int length = res_nmkquery(state, ns_o_query, host.c_str(), ns_c_in, type, nullptr, 0,
                            nullptr, packet, sizeof packet);
  // Rejects a build failure (a negative length) and a packet holding no more than a header.
  if (length <= static_cast<int>(kHeaderSize)) return LookupOutcome::kFailed;
  const std::vector<unsigned char> query(packet, packet + length);
  const std::vector<Server> servers = ServersOf(state);
  std::vector<bool> givenUp(servers.size(), false);
  const bool tcpOnly = (state->options & RES_USEVC) != 0;
  // A retry of zero or less still gives one round.
  const int rounds = std::max(1, state->retry);
  std::vector<unsigned char> answer;
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < servers.size(); ++i) {
      if (givenUp[i]) continue;
      // Retrans is clamped to 1..3600 seconds and doubled per round, at most four times. From
      // round one on it is divided by the server count, then clamped again. With retrans 5 and two
      // servers, the waits are 5 s, then 10/2 = 5 s, then 20/2 = 10 s.
      int seconds = std::clamp(state->retrans, 1, kMaxWaitSeconds) << std::min(round, 4);
      if (round > 0) seconds /= static_cast<int>(servers.size());
      const auto wait = std::chrono::seconds(std::clamp(seconds, 1, kMaxWaitSeconds));
      Exchange e = tcpOnly ? AskOverTcp(servers[i], query, Clock::now() + wait, interrupt, &answer)
                           : AskOverUdp(servers[i], query, Clock::now() + wait, interrupt, &answer);
      // The answer did not fit a datagram: ask again over TCP.
      if (e == Exchange::kAnswer && !tcpOnly && (answer[2] & 0x02))
        e = AskOverTcp(servers[i], query, Clock::now() + wait, interrupt, &answer);
      // An interruption ends the whole lookup at once.
      if (e == Exchange::kInterrupted) return LookupOutcome::kInterrupted;
      // A silent server stays eligible for the next round.
      if (e == Exchange::kSilent) continue;
      if (e == Exchange::kUnreachable) {
        givenUp[i] = true;
        continue;
      }
      // The response code is the low four bits of byte 3. NXDOMAIN from any one server ends the
      // lookup without asking the others.
      const int rcode = answer[3] & 0x0F;
      if (rcode == ns_r_nxdomain) return LookupOutcome::kNone;
      std::vector<IpAddress> found;
      if (rcode != ns_r_noerror ||
          !ParseDnsAnswer(answer.data(), static_cast<int>(answer.size()), &found)) {
        givenUp[i] = true;  // refused, failed, or not understood
        continue;
      }
      // Only the records asked for: a nameserver may add others.
      std::erase_if(found, [type](const IpAddress& a) {
        // AAAA keeps IPv6 addresses, and every other type keeps IPv4.
        return a.family != (type == ns_t_aaaa ? AF_INET6 : AF_INET);
      });
      // A successful reply with none of the requested records also counts as no addresses.
      if (found.empty()) return LookupOutcome::kNone;
      // Appends; entries already in `addresses` stay.
      addresses->insert(addresses->end(), found.begin(), found.end());
      return LookupOutcome::kAddresses;
    }
    // Stops early once every server is given up. With no servers at all, this ends the loop after
    // the first round.
    if (std::all_of(givenUp.begin(), givenUp.end(), [](bool g) { return g; })) break;
  }
  // Reached when every server was given up or every round passed in silence.
  return LookupOutcome::kFailed;
}

}  // namespace vespar
