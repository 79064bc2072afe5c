#include "src/net/range_version.h"

#include <mutex>
#include <set>
#include <string>

#include "src/net/url.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

std::mutex& HostsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Lower-cased host tokens ("host" or "host:port") that get HTTP/1.1.
std::set<std::u16string>& Http11Hosts() {  // guarded by HostsMutex()
  static std::set<std::u16string> hosts;
  return hosts;
}

std::u16string HostKey(std::u16string_view url) { return ToLowerAscii(GetUrlHost(url)); }

}  // namespace

RangeVersion RangeVersionForUrl(std::u16string_view url) {
  std::u16string key = HostKey(url);
  std::lock_guard<std::mutex> lock(HostsMutex());
  return Http11Hosts().count(key) != 0 ? RangeVersion::kHttp11 : RangeVersion::kHttp10;
}

void RememberHttp11RangeHost(std::u16string_view url) {
  std::u16string key = HostKey(url);
  std::lock_guard<std::mutex> lock(HostsMutex());
  Http11Hosts().insert(std::move(key));
}

void ForgetRangeVersionsForTesting() {
  std::lock_guard<std::mutex> lock(HostsMutex());
  Http11Hosts().clear();
}

}  // namespace vespar
