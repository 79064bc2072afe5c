#pragma once

// What a run has learnt about hosts (names taken in UTF-8, ranges only in
// HTTP/1.1, connections kept): a set of hosts, each known by the lower-cased
// host token ("host" or "host:port") of a URL on it. Safe on any thread.

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vespar {

class HostMemory {
 public:
  // Whether the host of `url` was remembered.
  bool Knows(std::u16string_view url) const;
  // Remembers the host of `url` (a URL without a host is ignored).
  void Remember(std::u16string_view url);
  void Forget();

 private:
  mutable std::mutex mutex_;
  std::set<std::u16string> hosts_;  // guarded by mutex_
};

}  // namespace vespar
