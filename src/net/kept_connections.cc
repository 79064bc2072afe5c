/*
 * A process-wide pool of open sockets, each stored with its TLS state under a key made from
 * scheme, host token, TLS name and proxy. KeepConnection takes ownership of a connection's socket;
 * before adding it, the pool drops entries idle past the limit and trims by key and in total.
 * TakeKeptConnection looks through the entries newest first and hands the first usable one to the
 * connection; any stale entries of that key it meets on the way are removed. Sockets are closed
 * only after the mutex is released. A separate HostMemory records which hosts may keep
 * connections.
 */
#include "src/net/kept_connections.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "src/net/connection.h"
#include "src/net/host_memory.h"
#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

using Clock = std::chrono::steady_clock;

// Servers close idle connections after a few seconds (Apache after 5);
// one kept longer is more likely closed than not.
constexpr std::chrono::milliseconds kIdleLimit{2000};
// Up to 8 entries per key and 32 in total; keeping 12 under one key leaves the newest 8.
constexpr size_t kPerKeyLimit = 8;
constexpr size_t kTotalLimit = 32;

// socket -1 means no socket; a default Kept left unfilled is how TakeKeptConnection tells that
// nothing was found.
struct Kept {
  std::string key;
  int socket = -1;
  int family = 0;
  TlsSessionPtr tls;
  Clock::time_point since;
};

struct Store {
  std::mutex mutex;
  std::chrono::milliseconds idleLimit = kIdleLimit;
  HostMemory hosts;
  std::vector<Kept> kept;          // oldest first
};

// Deliberately leaked, so no exit-time destructor runs while other threads still use the store.
Store& TheStore() {
  static Store* store = new Store;  // never destroyed: threads may use it at exit
  return *store;
}

// The TLS layer is released before its socket is closed; setting -1 makes a second Close do
// nothing.
void Close(Kept& k) {
  k.tls.reset();
  if (k.socket >= 0) ::close(k.socket);
  k.socket = -1;
}

// True while nothing arrived on the socket: a close, a reset or stray bytes
// make it readable.
bool Quiet(int socket) {
  // A zero timeout makes this a check without waiting; a poll error also counts as not quiet.
  pollfd fd{socket, POLLIN, 0};
  return ::poll(&fd, 1, 0) == 0;
}

}  // namespace

bool HostKeepsConnections(std::u16string_view url) { return TheStore().hosts.Knows(url); }

void RememberKeepingHost(std::u16string_view url) { TheStore().hosts.Remember(url); }

// Proxied connections include the proxy host, port and authorization in the key, so the same host
// through another proxy or with other credentials gets a separate entry.
std::string KeptConnectionKey(const Connection& c, std::u16string_view connectUrl) {
  std::string key = IsHttpsUrl(connectUrl) ? "https " : "http ";
  key += ToUtf8(ToLowerAscii(GetUrlHost(connectUrl)));
  key += ' ';
  key += c.tlsName;
  if (!c.proxy.direct)
    key += " via " + c.proxy.host + ":" + std::to_string(c.proxy.port) + " " +
           c.proxy.authorization;
  return key;
}

bool TakeKeptConnection(Connection& c, const std::string& key) {
  Store& store = TheStore();
  std::vector<Kept> stale;
  Kept found;
  {
    std::lock_guard<std::mutex> lock(store.mutex);
    const Clock::time_point now = Clock::now();
    // The i-- > 0 form is safe on an empty vector, and erasing at i never moves the lower indices
    // still to be visited.
    for (size_t i = store.kept.size(); i-- > 0;) {  // the latest first
      Kept& k = store.kept[i];
      if (k.key != key) continue;
      // Both the idle time and quietness are judged before the entry is moved out.
      const bool usable = now - k.since < store.idleLimit && Quiet(k.socket);
      Kept taken = std::move(k);
      store.kept.erase(store.kept.begin() + static_cast<std::ptrdiff_t>(i));
      if (usable) {
        found = std::move(taken);
        break;
      }
      stale.push_back(std::move(taken));
    }
  }
  // The stale sockets are closed outside the lock, so other threads are not held up by close.
  for (Kept& k : stale) Close(k);
  // A socket of -1 means no usable entry was found.
  if (found.socket < 0) return false;
  // Any socket `c` already had is closed first, so it is not leaked when overwritten.
  CloseSocket(c);
  c.socket = found.socket;
  c.socketFamily = found.family;
  c.tls = std::move(found.tls);
  c.lastError = 0;
  c.awaitingAnswer = false;
  return true;
}

void KeepConnection(Connection& c, const std::string& key) {
  // A connection with no socket is neither kept nor closed.
  if (c.socket < 0) return;
  // Bytes past the answer belong to no request: such a connection is done.
  if (!Quiet(c.socket) || TlsHasBufferedBytes(c)) {
    CloseSocket(c);
    return;
  }
  Kept k;
  k.key = key;
  k.socket = c.socket;
  k.family = c.socketFamily;
  k.tls = std::move(c.tls);
  k.since = Clock::now();
  // The store now owns the socket, and `c` no longer refers to it.
  c.socket = -1;
  std::vector<Kept> dropped;
  {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    // Those idle too long go, whatever their host: nothing else would close
    // them before the program ends.
    for (size_t i = 0; i < store.kept.size();) {
      // k.since serves as "now", so the new entry itself is never counted as idle.
      if (k.since - store.kept[i].since < store.idleLimit) {
        ++i;
        continue;
      }
      dropped.push_back(std::move(store.kept[i]));
      store.kept.erase(store.kept.begin() + static_cast<std::ptrdiff_t>(i));
    }
    size_t same = 0;
    for (const Kept& other : store.kept) same += other.key == key ? 1 : 0;
    // Walks oldest first and stops as soon as both limits are met. An entry of the same key goes
    // while 8 or more share the key, and any entry goes while 32 or more are kept. Example: with 8
    // kept under the key, the oldest of them is dropped, `same` falls to 7, and the push brings it
    // back to 8.
    for (size_t i = 0; i < store.kept.size() && (same >= kPerKeyLimit ||
                                                  store.kept.size() >= kTotalLimit);) {
      if (store.kept[i].key == key || store.kept.size() >= kTotalLimit) {
        same -= store.kept[i].key == key ? 1 : 0;
        dropped.push_back(std::move(store.kept[i]));
        store.kept.erase(store.kept.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    store.kept.push_back(std::move(k));
  }
  // The dropped sockets are closed after the mutex is released.
  for (Kept& d : dropped) Close(d);
}

void SetKeptConnectionIdleLimitForTesting(std::chrono::milliseconds limit) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.idleLimit = limit;
}

size_t KeptConnectionCountForTesting() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.kept.size();
}

// The entries are swapped out under the lock and closed outside it; hosts are cleared last through
// HostMemory's own lock.
void ForgetKeptConnectionsForTesting() {
  Store& store = TheStore();
  std::vector<Kept> all;
  {
    std::lock_guard<std::mutex> lock(store.mutex);
    all.swap(store.kept);
    store.idleLimit = kIdleLimit;
  }
  for (Kept& k : all) Close(k);
  store.hosts.Forget();
}

}  // namespace vespar
