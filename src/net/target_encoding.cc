#include "src/net/target_encoding.h"

#include <mutex>
#include <set>

#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "src/platform/text.h"

namespace vespar {

namespace {

std::mutex& HostsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Lower-cased host tokens ("host" or "host:port") that accepted UTF-8.
std::set<std::u16string>& Utf8Hosts() {  // guarded by HostsMutex()
  static std::set<std::u16string> hosts;
  return hosts;
}

std::u16string HostKey(std::u16string_view url) { return ToLowerAscii(GetUrlHost(url)); }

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
  std::u16string key = HostKey(url);
  std::lock_guard<std::mutex> lock(HostsMutex());
  return Utf8Hosts().count(key) != 0 ? TargetEncoding::kUtf8 : TargetEncoding::kWireCodePage;
}

void RememberUtf8Host(std::u16string_view url) {
  std::u16string key = HostKey(url);
  std::lock_guard<std::mutex> lock(HostsMutex());
  Utf8Hosts().insert(std::move(key));
}

bool ShouldRetryInUtf8(int status, std::u16string_view target, TargetEncoding encoding) {
  // 404: the name is not there in these bytes; 400: the server refuses bytes
  // that are not UTF-8 in a target at all.
  return (status == 404 || status == 400) && encoding == TargetEncoding::kWireCodePage &&
         HasNonAscii(target);
}

void ForgetTargetEncodingsForTesting() {
  std::lock_guard<std::mutex> lock(HostsMutex());
  Utf8Hosts().clear();
}

}  // namespace vespar
