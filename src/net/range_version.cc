#include "src/net/range_version.h"

#include "src/net/host_memory.h"

namespace vespar {
namespace {

// The hosts that get HTTP/1.1 ranges.
HostMemory& Http11Hosts() {
  static HostMemory* hosts = new HostMemory;  // never destroyed: threads may use it at exit
  return *hosts;
}

}  // namespace

RangeVersion RangeVersionForUrl(std::u16string_view url) {
  return Http11Hosts().Knows(url) ? RangeVersion::kHttp11 : RangeVersion::kHttp10;
}

void RememberHttp11RangeHost(std::u16string_view url) { Http11Hosts().Remember(url); }

void ForgetRangeVersionsForTesting() { Http11Hosts().Forget(); }

}  // namespace vespar
