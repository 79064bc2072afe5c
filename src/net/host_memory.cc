/*
 * Keeps a mutex-guarded set of lower-cased URL host tokens. Each key is computed before the lock
 * is taken, so the lock covers only the set operation. URLs with no host are never stored, and
 * Forget empties the set.
 */
#include "src/net/host_memory.h"

#include "src/net/url.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

std::u16string HostKey(std::u16string_view url) { return ToLowerAscii(GetUrlHost(url)); }

}  // namespace

bool HostMemory::Knows(std::u16string_view url) const {
  const std::u16string key = HostKey(url);
  std::lock_guard<std::mutex> lock(mutex_);
  return hosts_.count(key) != 0;
}

void HostMemory::Remember(std::u16string_view url) {
  std::u16string key = HostKey(url);
  if (key.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  hosts_.insert(std::move(key));
}

void HostMemory::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  hosts_.clear();
}

}  // namespace vespar
