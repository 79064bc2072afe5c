// Where a redirect points and what the probe and the ranges then send: the
// first line is the URL asked (a listed URL, so without control characters),
// the rest the Location value as a server sent it. And the proxy chosen for a
// host from the environment's variables, taken from the same bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/engine/item_probe.h"
#include "src/engine/probe_redirect.h"
#include "src/engine/range_worker.h"
#include "src/net/proxy.h"
#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "tests/fuzz/fuzz_check.h"

namespace vespar {
namespace {

bool HasControl(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// A request line of exactly three fields, its target beginning with "/", and
// nothing that would end the line or the head early.
void CheckRequest(const std::string& request) {
  const size_t end = request.find("\r\n");
  FUZZ_CHECK(end != std::string::npos);
  const std::string_view line(request.data(), end);
  FUZZ_CHECK(!HasControl(line));
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  FUZZ_CHECK(first != std::string_view::npos && last != first);
  FUZZ_CHECK(line.substr(first + 1, last - first - 1).find(' ') == std::string_view::npos);
  FUZZ_CHECK(line[first + 1] == '/');
  const size_t head_end = request.find("\r\n\r\n");
  FUZZ_CHECK(head_end != std::string::npos);
  for (size_t i = 0; i < head_end; ++i) {
    if (request[i] == '\r') FUZZ_CHECK(request[i + 1] == '\n');
    if (request[i] == '\n') FUZZ_CHECK(i > 0 && request[i - 1] == '\r');
  }
}

void CheckRedirect(std::string_view base, std::string_view location) {
  const std::u16string to = ResolveLocation(FromUtf8(base), location);
  if (to.empty()) return;
  const std::u16string_view view(to);
  FUZZ_CHECK(view.starts_with(u"http://") || view.starts_with(u"https://"));
  const size_t host = view.find(u"://") + 3;
  FUZZ_CHECK(view.find(u'/', host) != std::u16string_view::npos);
  for (char16_t c : view) FUZZ_CHECK(c >= 0x20 && c != 0x7f);
  if (GetUrlHost(to).empty()) return;  // nothing would be asked
  for (TargetEncoding encoding : {TargetEncoding::kWireCodePage, TargetEncoding::kUtf8})
    CheckRequest(BuildProbeRequest(to, ProbeAsk::kHead, encoding, TargetText::kAsSent));
  CheckRequest(BuildRangeRequest(to, to, 0, 99, RangeVersion::kHttp10, {}, TargetText::kAsSent));
}

void CheckProxy(std::string_view bytes) {
  // proxy URL, no_proxy, host: separated by tabs.
  const size_t a = bytes.find('\t');
  const size_t b = a == std::string_view::npos ? a : bytes.find('\t', a + 1);
  if (b == std::string_view::npos) return;
  const std::string proxy(bytes.substr(0, a));
  const std::string noProxy(bytes.substr(a + 1, b - a - 1));
  const std::string host(bytes.substr(b + 1));
  const uint16_t port = static_cast<uint16_t>(bytes.size() * 257);
  for (bool secure : {false, true}) {
    ProxyEnvironment env{proxy, proxy, noProxy};
    ProxyChoice choice = ChooseProxy(env, secure, host, port);
    if (!choice.direct) {
      FUZZ_CHECK(!choice.host.empty());
      FUZZ_CHECK(choice.port != 0);
    }
    if (noProxy == "*") FUZZ_CHECK(choice.direct);
    if (host == "localhost" || host == "127.0.0.1" || host == "[::1]") FUZZ_CHECK(choice.direct);
  }
}

}  // namespace
}  // namespace vespar

// The requests go direct whatever the machine's environment says.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"})
    unsetenv(name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vespar;
  const std::string_view bytes = FuzzBytes(data, size);
  const size_t line = bytes.find('\n');
  if (line != std::string_view::npos && !HasControl(bytes.substr(0, line)))
    CheckRedirect(bytes.substr(0, line), bytes.substr(line + 1));
  CheckProxy(bytes);
  return 0;
}
