#include "src/net/target_encoding.h"

#include "src/net/host_memory.h"
#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "src/platform/text.h"

namespace vespar {

namespace {

// The hosts that accepted UTF-8.
HostMemory& Utf8Hosts() {
  static HostMemory* hosts = new HostMemory;  // never destroyed: threads may use it at exit
  return *hosts;
}

}  // namespace

bool HasNonAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return true;
  }
  return false;
}

std::string EncodeTarget(std::u16string_view target, TargetEncoding encoding, TargetText text) {
  auto encode = [encoding](std::u16string_view part) {
    return UrlEncode(encoding == TargetEncoding::kUtf8 ? ToUtf8(part) : ToWire(part));
  };
  if (text == TargetText::kName) return encode(target);
  auto sentAsIs = [](char16_t c) { return c > 0x20 && c < 0x7F; };
  std::string out;
  for (size_t i = 0; i < target.size();) {
    size_t end = i;
    const bool asIs = sentAsIs(target[i]);
    while (end < target.size() && sentAsIs(target[end]) == asIs) ++end;
    if (asIs) {
      for (size_t k = i; k < end; ++k) out += static_cast<char>(target[k]);
    } else {
      out += encode(target.substr(i, end - i));
    }
    i = end;
  }
  return out;
}

TargetEncoding TargetEncodingForUrl(std::u16string_view url) {
  return Utf8Hosts().Knows(url) ? TargetEncoding::kUtf8 : TargetEncoding::kWireCodePage;
}

void RememberUtf8Host(std::u16string_view url) { Utf8Hosts().Remember(url); }

bool ShouldRetryInUtf8(int status, std::u16string_view target, TargetEncoding encoding) {
  // 404: the name is not there in these bytes; 400: the server refuses bytes
  // that are not UTF-8 in a target at all.
  return (status == 404 || status == 400) && encoding == TargetEncoding::kWireCodePage &&
         HasNonAscii(target);
}

void ForgetTargetEncodingsForTesting() { Utf8Hosts().Forget(); }

}  // namespace vespar
