#pragma once

// The HEAD exchange of an item probe and the verdict on its answer. The
// verdict tells a missing length from an explicit "Content-Length: 0": only
// the latter is an empty file.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/engine/range_response.h"
#include "src/net/connection.h"
#include "src/net/target_encoding.h"

namespace vespar {

struct WaitInterrupt;

// What ProbeItem returns when a quit gave the probe up. Never posted: the
// item counts as probed without success, and no error is shown for it.
constexpr int kProbeInterrupted = -1;

struct ProbeExchange {
  bool headRead = false;  // a complete head arrived
  RangeResponseHead head;
  int error = 0;  // error number of a failed send or receive (10060 on time-out)
  bool interrupted = false;  // the interrupt gave the exchange up
};

// What a probe asks: the head of the file, or the first byte of it, whose
// answer names the size when a server answers a HEAD without a length.
enum class ProbeAsk { kHead, kFirstByte };

// "HEAD <path> HTTP/1.0", a Host line and a blank line, or a GET of bytes
// 0-0, with the URL's path percent-encoded in `encoding`. A HEAD to a host
// known to keep connections goes as HTTP/1.1 asking to keep it.
std::string BuildProbeRequest(std::u16string_view url, ProbeAsk ask, TargetEncoding encoding,
                              TargetText text = TargetText::kName);

// Sends `request` on a connected socket and reads the head of the answer into
// 4096 bytes (never the body after it), waiting at most timeoutMs for each
// receive. An `interrupt` (may be null) that gives up ends the exchange at
// once with `interrupted` set.
ProbeExchange ExchangeProbe(Connection& c, const std::string& request, int timeoutMs,
                            const WaitInterrupt* interrupt = nullptr);

// ExchangeProbe of the HEAD of `url` in the encoding its host is known to take.
ProbeExchange ExchangeProbeHead(Connection& c, std::u16string_view url, int timeoutMs,
                                const WaitInterrupt* interrupt = nullptr);

// The first HEAD of an item asked without waiting for it: the manager keeps
// a few of them in flight and drives them all with one poll (ProbeInFlight::
// Pump), while it takes the answers in list order. It goes as ExchangeProbe
// after a connect with the same limits: the connection in whole seconds of
// connectMs, each receive within headMs. To a host known to keep connections
// it goes on a kept one when there is one (asked again on a new connection
// when the server closed that one first), and the connection is kept after
// the answer when the server keeps it open.
class ProbeInFlight {
 public:
  using Clock = std::chrono::steady_clock;

  // `url` is the item's: an https one makes the connection over TLS.
  // `addresses` are the host's, tried in turn (see StartConnect). A TLS
  // handshake or a proxy's tunnel is given up when `interruptFd` (may be -1)
  // turns readable, here or in Pump.
  ProbeInFlight(std::string request, uint16_t port, const std::vector<IpAddress>& addresses,
                int connectMs, int headMs, std::u16string_view url = {},
                int interruptFd = -1);
  ProbeInFlight(const ProbeInFlight&) = delete;
  ProbeInFlight& operator=(const ProbeInFlight&) = delete;

  bool done() const { return phase_ == Phase::kDone; }
  // 0 when the request went out on a connection; kErrorOpenSocket when no
  // socket could be made; 3 or 4 as from ConnectTimeout.
  int connectResult() const { return connectResult_; }
  // The error number of the socket's last failed call.
  int lastError() const { return connection_.lastError; }
  const ProbeExchange& exchange() const { return exchange_; }
  const std::string& request() const { return request_; }

  // Drives every exchange in `all` until `target` (one of them) is done, or
  // until `interruptFd` (may be -1) turns readable: false then, and nothing
  // is asked any more. False as well when the target's handshake was given
  // up for its own interrupt.
  static bool Pump(ProbeInFlight& target, const std::vector<ProbeInFlight*>& all,
                   int interruptFd);

 private:
  enum class Phase { kConnecting, kReceiving, kDone };
  void Connect(Clock::time_point now);
  void Send(Clock::time_point now);
  void Advance(short revents, Clock::time_point now);
  void End();

  Connection connection_;
  std::string request_;
  std::u16string url_;
  uint16_t port_;
  std::vector<IpAddress> addresses_;
  // Where the connection is kept after the answer; empty when the host is
  // not known to keep connections.
  std::string key_;
  bool reused_ = false;  // the request went on a kept connection
  int connectMs_;
  int headMs_;
  int interruptFd_;
  Phase phase_ = Phase::kDone;
  Clock::time_point deadline_;
  int connectResult_ = 0;
  std::string buffer_;
  size_t have_ = 0;
  ProbeExchange exchange_;
};

// 0 with *size for a 200 with a usable Content-Length (0 included);
// kErrorProbeNoLength (21) when no status line was read or a 200 has no
// usable length; otherwise the status (404, ...).
int ProbeVerdict(const ProbeExchange& exchange, int64_t* size);

// True when a HEAD answer is a 200 that names no length at all (not one with
// a broken or doubled length): the first byte is then asked for.
bool NeedsFirstByteProbe(const ProbeExchange& head);

// The size from the answer to a first-byte GET: a 206 with
// "Content-Range: bytes 0-0/N", a 416 with "bytes */N" (an empty file) or a
// 200 with a Content-Length. 0 with *size, else kErrorProbeNoLength.
int FirstByteVerdict(const ProbeExchange& exchange, int64_t* size);

}  // namespace vespar
