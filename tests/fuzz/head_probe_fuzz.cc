// The item probe as players run it: whatever a server sends for the HEAD
// request, read by the probe's own exchange (from a local socket pair, so no
// network is touched) into its 4096-byte head buffer, and the verdict on it.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/engine/item_probe.h"
#include "src/engine/messages.h"
#include "src/net/connection.h"
#include "src/net/http_head.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr size_t kProbeBuffer = 4096;
constexpr std::string_view kRequest = "HEAD /a.bin HTTP/1.0\r\nHost: fuzz.test\r\n\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vespar;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // The whole answer waits in the socket, then the server closes its side.
  std::string_view bytes = FuzzBytes(data, size);
  ssize_t sent = bytes.empty() ? 0 : send(fds[1], bytes.data(), bytes.size(), MSG_DONTWAIT);
  bytes = bytes.substr(0, sent > 0 ? static_cast<size_t>(sent) : 0);
  shutdown(fds[1], SHUT_WR);

  Connection c;
  c.socket = fds[0];  // the connection closes it
  ProbeExchange x = ExchangeProbeHead(c, u"http://fuzz.test/a.bin", 10000);

  std::string request(kRequest.size() + 1, '\0');
  ssize_t got = recv(fds[1], request.data(), request.size(), MSG_DONTWAIT);
  FUZZ_CHECK(got == static_cast<ssize_t>(kRequest.size()));
  FUZZ_CHECK(request.substr(0, kRequest.size()) == kRequest);
  close(fds[1]);

  // The head ends at the first mark after the first byte, and only a mark
  // that lies wholly in the buffer counts.
  std::string_view window = bytes.substr(0, std::min(bytes.size(), kProbeBuffer));
  size_t end = FindHeadEnd(window);
  if (end != std::string_view::npos) {
    FUZZ_CHECK(end >= 1 && end + kHeadEnd.size() <= window.size());
    FUZZ_CHECK(window.substr(end, 4) == kHeadEnd);
    FUZZ_CHECK(window.substr(0, end + 3).find(kHeadEnd, 1) == std::string_view::npos);
  }
  FUZZ_CHECK(!x.interrupted);
  FUZZ_CHECK(x.headRead == (end != std::string_view::npos));
  if (x.headRead) {
    RangeResponseHead passive = ParseRangeResponseHead(window.substr(0, end + kHeadEnd.size()));
    FUZZ_CHECK(x.head.statusLine == passive.statusLine && x.head.status == passive.status);
    FUZZ_CHECK(x.head.hasContentLength == passive.hasContentLength &&
               x.head.contentLength == passive.contentLength &&
               x.head.conflicting == passive.conflicting);
  } else {
    FUZZ_CHECK(x.error == 0);  // closed early or a full buffer: no socket error
  }

  int64_t length = -1;
  int verdict = ProbeVerdict(x, &length);
  if (verdict == 0) {
    FUZZ_CHECK(x.headRead && x.head.status == 200 && x.head.hasContentLength &&
               !x.head.conflicting);
    FUZZ_CHECK(length == x.head.contentLength && length >= 0);
  } else {
    FUZZ_CHECK(length == -1);
    FUZZ_CHECK(verdict == kErrorProbeNoLength ||
               (verdict >= 100 && verdict <= 599 && verdict != 200));
  }
  return 0;
}
