#include "src/engine/item_probe.h"

#include <chrono>
#include <string>

#include "src/engine/messages.h"
#include "src/net/connection.h"
#include "src/net/http_head.h"
#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "src/platform/wait_interrupt.h"

namespace vespar {

namespace {
constexpr size_t kProbeBufferSize = 4096;
constexpr int kTimedOutError = 10060;
}  // namespace

std::string BuildProbeRequest(std::u16string_view url, ProbeAsk ask, TargetEncoding encoding) {
  const std::string target = EncodeTarget(url, encoding);
  if (ask == ProbeAsk::kHead) return "HEAD " + target + " HTTP/1.0\r\n\r\n";
  return "GET " + target + " HTTP/1.0\r\nRange: bytes=0-0\r\n\r\n";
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
    size_t end = FindHeadEnd(std::string_view(buffer.data(), have));
    if (end != std::string_view::npos) {
      x.headRead = true;
      x.head = ParseRangeResponseHead(std::string_view(buffer.data(), end + kHeadEnd.size()));
      return x;
    }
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
