#include "src/engine/item_probe.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "src/engine/messages.h"
#include "src/net/connection.h"
#include "src/net/http_head.h"
#include "src/net/kept_connections.h"
#include "src/net/request_line.h"
#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "src/platform/wait_interrupt.h"

namespace vespar {

namespace {
constexpr size_t kProbeBufferSize = 4096;
constexpr int kTimedOutError = 10060;

// Takes the head once the bytes received so far hold all of it.
bool TakeHead(std::string_view received, ProbeExchange* x) {
  size_t end = FindHeadEnd(received);
  if (end == std::string_view::npos) return false;
  x->headRead = true;
  x->head = ParseRangeResponseHead(received.substr(0, end + kHeadEnd.size()));
  return true;
}
}  // namespace

std::string BuildProbeRequest(std::u16string_view url, ProbeAsk ask, TargetEncoding encoding,
                              TargetText text) {
  if (ask == ProbeAsk::kHead && HostKeepsConnections(url))
    return RequestStart("HEAD", url, encoding, "HTTP/1.1", RequestForm::kOrigin, {}, text) +
           "Connection: keep-alive\r\n\r\n";
  const std::string start = RequestStart(ask == ProbeAsk::kHead ? "HEAD" : "GET", url, encoding,
                                         "HTTP/1.0", RequestForm::kOrigin, {}, text);
  return ask == ProbeAsk::kHead ? start + "\r\n" : start + "Range: bytes=0-0\r\n\r\n";
}

ProbeInFlight::ProbeInFlight(std::string request, uint16_t port,
                             const std::vector<IpAddress>& addresses, int connectMs, int headMs,
                             std::u16string_view url, int interruptFd)
    : request_(std::move(request)), url_(url), port_(port), addresses_(addresses),
      connectMs_(connectMs), headMs_(headMs), interruptFd_(interruptFd) {
  ConnectionForUrl(connection_, url);
  const Clock::time_point now = Clock::now();
  if (!url_.empty() && HostKeepsConnections(url_)) {
    key_ = KeptConnectionKey(connection_, url_);
    reused_ = TakeKeptConnection(connection_, key_);
  }
  if (reused_) {
    Send(now);
  } else {
    Connect(now);
  }
}

void ProbeInFlight::Connect(Clock::time_point now) {
  reused_ = false;
  if (OpenSocket(connection_) != 0) {
    connectResult_ = kErrorOpenSocket;
    End();
    return;
  }
  int started = StartConnect(connection_, port_, addresses_, interruptFd_);
  if (started == 0) {
    Send(now);
  } else if (started == kConnectInProgress) {
    phase_ = Phase::kConnecting;
    deadline_ = now + std::chrono::milliseconds(ConnectWaitMs(connectMs_));
  } else {
    connectResult_ = started;
    End();
  }
}

void ProbeInFlight::Send(Clock::time_point now) {
  if (int error = SendAll(connection_, request_)) {
    if (reused_) return Connect(now);  // the server closed the kept connection
    exchange_.error = error;
    End();
    return;
  }
  phase_ = Phase::kReceiving;
  deadline_ = now + std::chrono::milliseconds(headMs_);
  buffer_.resize(kProbeBufferSize);
}

void ProbeInFlight::End() {
  phase_ = Phase::kDone;
  // A head read to its end on a connection the server keeps open is kept
  // for the next request to the host; any other socket is closed (the
  // server ends its answer with a close, or it never connected in time).
  if (exchange_.headRead && !key_.empty() &&
      have_ == FindHeadEnd(std::string_view(buffer_.data(), have_)) + kHeadEnd.size() &&
      AnswerKeepsConnection(exchange_.head, true)) {
    KeepConnection(connection_, key_);
  }
  CloseSocket(connection_);
}

void ProbeInFlight::Advance(short revents, Clock::time_point now) {
  if (phase_ == Phase::kConnecting) {
    if (revents == 0 && now < deadline_) return;
    // Connected, failed or out of time; either of the last two goes on with
    // the host's next address when it has one.
    connectResult_ = revents != 0 ? FinishConnect(connection_, revents, interruptFd_)
                                  : ConnectTimedOut(connection_, interruptFd_);
    if (connectResult_ == 0) {
      Send(now);
    } else if (connectResult_ == kConnectInProgress) {
      deadline_ = now + std::chrono::milliseconds(ConnectWaitMs(connectMs_));
    } else {
      End();
    }
    return;
  }
  if (phase_ != Phase::kReceiving) return;
  if (revents == 0) {
    if (now >= deadline_) {
      exchange_.error = kTimedOutError;
      End();
    }
    return;
  }
  connection_.awaitingAnswer = false;  // the poll said it is there
  int n = ReceiveSome(connection_, buffer_.data() + have_, buffer_.size() - have_, 0);
  if (n == kReceiveTimedOut) return;  // nothing after all: wait on
  // A kept connection the server closed before it read the request: asked
  // again on a new one.
  if (reused_ && have_ == 0 && (n == 0 || n == -1)) return Connect(now);
  if (n < 0) {
    exchange_.error = connection_.lastError;
  } else if (n > 0) {
    have_ += static_cast<size_t>(n);
    const bool complete = TakeHead(std::string_view(buffer_.data(), have_), &exchange_);
    if (complete && exchange_.head.http11 && !url_.empty()) RememberKeepingHost(url_);
    if (!complete && have_ < buffer_.size()) {
      deadline_ = now + std::chrono::milliseconds(headMs_);  // each receive has the whole limit
      return;
    }
  }
  End();  // 0: closed before the head was complete; or 4096 bytes without its end
}

bool ProbeInFlight::Pump(ProbeInFlight& target, const std::vector<ProbeInFlight*>& all,
                         int interruptFd) {
  std::vector<pollfd> fds;
  std::vector<ProbeInFlight*> polled;
  while (!target.done()) {
    fds.clear();
    polled.clear();
    const Clock::time_point now = Clock::now();
    int waitMs = -1;
    for (ProbeInFlight* p : all) {
      if (p->done()) continue;
      auto left = std::chrono::ceil<std::chrono::milliseconds>(p->deadline_ - now).count();
      int ms = static_cast<int>(std::max<int64_t>(0, left));
      waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
      fds.push_back({p->connection_.socket,
                     static_cast<short>(p->phase_ == Phase::kConnecting ? POLLOUT : POLLIN), 0});
      polled.push_back(p);
    }
    if (interruptFd >= 0) fds.push_back({interruptFd, POLLIN, 0});
    int n = ::poll(fds.data(), fds.size(), waitMs);
    if (n < 0 && errno != EINTR) {
      // Nothing can be waited for: every exchange still open ends as failed.
      const int error = errno;
      for (ProbeInFlight* p : polled) {
        p->exchange_.error = error;
        p->End();
      }
      return true;
    }
    if (interruptFd >= 0 && n > 0 && fds.back().revents != 0) return false;
    const Clock::time_point after = Clock::now();
    for (size_t i = 0; i < polled.size(); ++i) polled[i]->Advance(n > 0 ? fds[i].revents : 0, after);
  }
  return target.connectResult_ != kConnectInterrupted;
}

ProbeExchange ExchangeProbeHead(Connection& c, std::u16string_view url, int timeoutMs,
                                const WaitInterrupt* interrupt) {
  return ExchangeProbe(c, BuildProbeRequest(url, ProbeAsk::kHead, TargetEncodingForUrl(url)),
                       timeoutMs, interrupt);
}

ProbeExchange ExchangeProbe(Connection& c, const std::string& request, int timeoutMs,
                            const WaitInterrupt* interrupt) {
  using Clock = std::chrono::steady_clock;
  ProbeExchange x;
  if (int error = SendAll(c, request)) {
    x.error = error;
    return x;
  }
  const int interruptFd = interrupt ? interrupt->fd : -1;
  std::string buffer(kProbeBufferSize, '\0');
  size_t have = 0;
  while (have < buffer.size()) {
    // Each receive has the whole limit; an interrupt that does not give up
    // leaves the receive the time it had left.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int n;
    for (;;) {
      int waitMs = timeoutMs;
      if (timeoutMs >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
      }
      n = ReceiveSome(c, buffer.data() + have, buffer.size() - have, waitMs, interruptFd);
      if (n != kReceiveInterrupted) break;
      if (interrupt->Abandon()) {
        x.interrupted = true;
        return x;
      }
    }
    if (n == kReceiveTimedOut) {
      x.error = kTimedOutError;
      return x;
    }
    if (n < 0) {
      x.error = c.lastError;
      return x;
    }
    if (n == 0) return x;  // closed before the head was complete
    have += static_cast<size_t>(n);
    if (TakeHead(std::string_view(buffer.data(), have), &x)) return x;
  }
  return x;  // 4096 bytes without the end of the head
}

bool NeedsFirstByteProbe(const ProbeExchange& head) {
  return head.headRead && head.head.statusLine && head.head.status == 200 &&
         !head.head.hasContentLength && !head.head.conflicting;
}

int FirstByteVerdict(const ProbeExchange& exchange, int64_t* size) {
  const RangeResponseHead& h = exchange.head;
  if (!exchange.headRead || !h.statusLine || h.conflicting) return kErrorProbeNoLength;
  if (h.status == 206 && h.hasContentRange && h.rangeFirst == 0 && h.rangeLast == 0 &&
      h.rangeTotal > 0) {
    *size = h.rangeTotal;
    return 0;
  }
  if (h.status == 416 && h.hasContentRange && h.rangeFirst < 0 && h.rangeTotal == 0) {
    *size = 0;
    return 0;
  }
  if (h.status == 200 && h.hasContentLength) {
    *size = h.contentLength;
    return 0;
  }
  return kErrorProbeNoLength;
}

int ProbeVerdict(const ProbeExchange& exchange, int64_t* size) {
  if (!exchange.headRead || !exchange.head.statusLine || exchange.head.status < 100 ||
      exchange.head.status > 599)
    return kErrorProbeNoLength;
  if (exchange.head.status != 200) return exchange.head.status;
  if (!exchange.head.hasContentLength || exchange.head.conflicting)
    return kErrorProbeNoLength;
  *size = exchange.head.contentLength;
  return 0;
}

}  // namespace vespar
