/*
 * Implements the resolvers. SystemResolver answers Resolve with getaddrinfo and answers
 * LookupAddresses by asking the configured nameservers through resolver state private to each
 * call. DnsServerResolver sends both questions to one given IPv4 nameserver, and StaticResolver
 * serves fixed answers from memory. Each of them lets an IP literal answer itself. The system and
 * DNS-server paths refuse names that are empty, longer than 255 bytes or that hold a NUL before
 * any library call, and a blocking getaddrinfo becomes abandonable by running on its own thread
 * with its own copies.
 */
#include "src/platform/resolver.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "src/platform/dns_query.h"
#include "src/platform/text.h"
#include "src/platform/wait_interrupt.h"

namespace vespar {
namespace {

// Names longer than this are refused before getaddrinfo or the resolver library sees them: 255
// bytes pass, 256 do not.
constexpr size_t kMaxHostLength = 255;

// Names the resolver library can be handed: non-empty, no NUL, not too long.
bool UsableHost(const std::string& host) {
  return !host.empty() && host.size() <= kMaxHostLength &&
         host.find('\0') == std::string::npos;
}

// A host written as an IP literal answers itself.
bool LiteralAddress(const std::string& host, IpAddress* address) {
  // UsableHost runs first, so IpAddress::Parse never sees an over-long name or one that holds a
  // NUL.
  return UsableHost(host) && IpAddress::Parse(host, address);
}

// A private resolver state for one call, so concurrent look-ups share nothing.
class ResolverState {
 public:
  ResolverState() {
    std::memset(&state_, 0, sizeof state_);
    // The state is zeroed before res_ninit, and the destructor closes it only when res_ninit
    // succeeded.
    ok_ = res_ninit(&state_) == 0;
  }
  ~ResolverState() {
    if (ok_) res_nclose(&state_);
  }
  ResolverState(const ResolverState&) = delete;
  ResolverState& operator=(const ResolverState&) = delete;

  bool ok() const { return ok_; }
  res_state get() { return &state_; }

 private:
  struct __res_state state_;
  bool ok_ = false;
};

// Asks the system's nameservers, or `server` alone, with the system's waits
// unless `wait` sets its own.
LookupOutcome LookupWithServer(const std::string* server, uint16_t port, DnsWait wait,
                               const std::string& host, std::vector<IpAddress>* addresses,
                               const WaitInterrupt* interrupt) {
  // A literal is answered before any resolver state is set up, so no nameserver is asked about it.
  IpAddress literal;
  if (LiteralAddress(host, &literal)) {
    addresses->push_back(literal);
    return LookupOutcome::kAddresses;
  }
  if (!UsableHost(host)) return LookupOutcome::kFailed;
  ResolverState state;
  if (!state.ok()) return LookupOutcome::kFailed;
  if (server) {
    sockaddr_in ns{};
    ns.sin_family = AF_INET;
    ns.sin_port = htons(port);
    // Only a dotted IPv4 address is accepted for the server. Anything else fails the look-up
    // before a question is sent.
    if (inet_pton(AF_INET, server->c_str(), &ns.sin_addr) != 1)
      return LookupOutcome::kFailed;
    // A set IPv4 entry takes precedence over any IPv6 server read from
    // resolv.conf for the same slot.
    state.get()->nsaddr_list[0] = ns;
    // With nscount at 1 only this slot is asked, whatever else resolv.conf listed.
    state.get()->nscount = 1;
  }
  // Zero or negative values keep what res_ninit read, so DnsWait{} leaves the system's waits in
  // place.
  if (wait.seconds > 0) state.get()->retrans = wait.seconds;
  if (wait.rounds > 0) state.get()->retry = wait.rounds;
  // The AAAA question is asked even when the A question failed: a
  // nameserver may refuse to forward the one for a name it holds only the
  // other of.
  std::vector<IpAddress> found;
  // Both questions add to the local list. As a result an interrupted look-up appends nothing to
  // *addresses, and A records always come before AAAA records.
  LookupOutcome a = AskNameservers(state.get(), host, ns_t_a, &found, interrupt);
  // An interrupt during either question returns at once, and the remaining question is not asked.
  if (a == LookupOutcome::kInterrupted) return a;
  LookupOutcome aaaa = AskNameservers(state.get(), host, ns_t_aaaa, &found, interrupt);
  if (aaaa == LookupOutcome::kInterrupted) return aaaa;
  // With no address from either question, a failure of either one fails the whole look-up, and
  // only two kNone answers give kNone. For example, A kNone with AAAA kFailed gives kFailed. Any
  // address found gives kAddresses, even if the other question failed.
  if (found.empty()) {
    return a == LookupOutcome::kFailed || aaaa == LookupOutcome::kFailed ? LookupOutcome::kFailed
                                                                         : LookupOutcome::kNone;
  }
  addresses->insert(addresses->end(), found.begin(), found.end());
  return LookupOutcome::kAddresses;
}

// The system's host look-up, blocking.
LookupOutcome HostLookup(const std::string& host, std::vector<IpAddress>* addresses) {
  addrinfo hints{};
  // AF_UNSPEC asks for both families. The single socket type keeps getaddrinfo from listing each
  // address once for every socket type.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int error = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (error != 0 || !list) {
    // Only "no such name" and "no data" map to kNone. Every other getaddrinfo error, such as a
    // temporary failure, maps to kFailed.
    return error == EAI_NONAME || error == EAI_NODATA ? LookupOutcome::kNone
                                                      : LookupOutcome::kFailed;
  }
  LookupOutcome outcome = LookupOutcome::kNone;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    IpAddress a;
    // The length checks make sure ai_addr holds a whole address of that family before it is read
    // as one. Entries of other families are skipped.
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      a = IpAddress::V4(reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
    } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
      a.family = AF_INET6;
      std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    // An address already in *addresses, whether from this list or from before the call, is not
    // added again. Only an address that is actually added turns the outcome to kAddresses.
    if (std::find(addresses->begin(), addresses->end(), a) != addresses->end()) continue;
    addresses->push_back(a);
    outcome = LookupOutcome::kAddresses;
  }
  freeaddrinfo(list);
  return outcome;
}

// Created on first use and kept for the life of the process.
SystemResolver& SystemInstance() {
  static SystemResolver instance;
  return instance;
}

std::atomic<Resolver*> g_installed{nullptr};

// Reads a big-endian 16-bit field.
uint16_t Read16(const unsigned char* p) {
  // For example, the bytes 0x01 0x02 give 258.
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Moves *pos past the (possibly compressed) name that starts there. A
// compression pointer ends the name; it must point back to an earlier byte
// of the message. False when the name runs past the end or is malformed.
bool SkipName(const unsigned char* message, int length, int* pos) {
  int p = *pos;
  for (;;) {
    if (p >= length) return false;
    unsigned char label = message[p];
    if (label == 0) {
      *pos = p + 1;
      return true;
    }
    // When the top two bits are set, this is a pointer whose 14-bit offset is made from the rest
    // of this byte and the next one. The pointer is passed, not followed. A pointer that does not
    // lead strictly backward is refused, which rules out loops such as a pointer to itself.
    if ((label & 0xC0) == 0xC0) {
      if (p + 1 >= length) return false;
      int target = ((label & 0x3F) << 8) | message[p + 1];
      if (target >= p) return false;
      *pos = p + 2;
      return true;
    }
    if ((label & 0xC0) != 0) return false;  // reserved label types
    // A plain label is its length byte plus that many bytes, so a label of length 4 moves p on by
    // 5.
    p += 1 + label;
  }
}

}  // namespace

bool ParseDnsAnswer(const unsigned char* message, int length,
                    std::vector<IpAddress>* addresses) {
  constexpr int kHeaderSize = 12;
  constexpr int kFixedRecordPart = 10;  // type, class, TTL, data length
  // A null message is refused, and so is anything shorter than the 12-byte header.
  if (!message || length < kHeaderSize) return false;
  // The question and answer counts sit at offsets 4 and 6 of the header. The sections after the
  // answers are never read.
  int questions = Read16(message + 4);
  int answers = Read16(message + 6);
  int pos = kHeaderSize;
  for (int i = 0; i < questions; ++i) {
    // Each question is its name followed by a 2-byte type and a 2-byte class. A question cut short
    // fails the whole message.
    if (!SkipName(message, length, &pos) || length - pos < 4) return false;
    pos += 4;  // type, class
  }
  // Records gather here and are appended only after the whole answer section has parsed, so a
  // malformed message leaves *addresses as it was.
  std::vector<IpAddress> found;
  for (int i = 0; i < answers; ++i) {
    if (!SkipName(message, length, &pos) || length - pos < kFixedRecordPart)
      return false;
    uint16_t type = Read16(message + pos);
    uint16_t klass = Read16(message + pos + 2);
    // The TTL, at offsets 4 to 7 of the fixed part, is not needed.
    uint16_t data_length = Read16(message + pos + 8);
    pos += kFixedRecordPart;
    // The record data must fit in what is left of the message before its bytes are read or
    // skipped.
    if (length - pos < data_length) return false;
    // Only class IN records of exactly the address size are taken. An alias record, or an A record
    // of 5 bytes, is passed over by its data length, and the walk goes on.
    if (klass == ns_c_in && ((type == ns_t_a && data_length == 4) ||
                             (type == ns_t_aaaa && data_length == 16))) {
      IpAddress address;
      address.family = type == ns_t_a ? AF_INET : AF_INET6;
      std::memcpy(address.bytes.data(), message + pos, data_length);  // network order
      found.push_back(address);
    }
    pos += data_length;
  }
  addresses->insert(addresses->end(), found.begin(), found.end());
  return true;
}

LookupOutcome SystemResolver::Resolve(const std::string& host,
                                      std::vector<IpAddress>* addresses,
                                      const WaitInterrupt* interrupt) {
  // The check comes before getaddrinfo, which receives c_str() and would stop at an embedded NUL,
  // so it would ask about a shorter name.
  if (!UsableHost(host)) return LookupOutcome::kFailed;
  IpAddress literal;
  if (LiteralAddress(host, &literal)) {
    addresses->push_back(literal);
    return LookupOutcome::kAddresses;
  }
  // Without an interrupt, or with one whose descriptor is -1 (as a QueueWatch on a null queue
  // gives), the look-up blocks on the calling thread.
  if (!interrupt || interrupt->fd < 0) return HostLookup(host, addresses);
  // The system's look-up cannot be cancelled: it runs on a thread of its
  // own, with its own copy of the name and its own place for the answer.
  struct Answer {
    LookupOutcome outcome = LookupOutcome::kFailed;
    std::vector<IpAddress> addresses;
  };
  // An abandoned look-up outlives this call. For that reason the work holds the shared answer and
  // its own copy of the name, not references into this frame.
  auto answer = std::make_shared<Answer>();
  const std::string name = host;
  if (!RunAbandonable([answer, name] { answer->outcome = HostLookup(name, &answer->addresses); },
                      *interrupt))
    return LookupOutcome::kInterrupted;
  addresses->insert(addresses->end(), answer->addresses.begin(), answer->addresses.end());
  return answer->outcome;
}

LookupOutcome SystemResolver::LookupAddresses(const std::string& host,
                                              std::vector<IpAddress>* addresses,
                                              const WaitInterrupt* interrupt) {
  // There is no server, so the port is unused, and the default DnsWait keeps resolv.conf's waits.
  return LookupWithServer(nullptr, 0, DnsWait{}, host, addresses, interrupt);
}

DnsServerResolver::DnsServerResolver(std::string nameserver_ipv4, uint16_t port,
                                     DnsWait wait)
    : nameserver_(std::move(nameserver_ipv4)), port_(port), wait_(wait) {}

LookupOutcome DnsServerResolver::Resolve(const std::string& host,
                                         std::vector<IpAddress>* addresses,
                                         const WaitInterrupt* interrupt) {
  // Resolve gives the LookupAddresses order, A records before AAAA, not an order sorted by the
  // system.
  return LookupAddresses(host, addresses, interrupt);
}

LookupOutcome DnsServerResolver::LookupAddresses(const std::string& host,
                                                 std::vector<IpAddress>* addresses,
                                                 const WaitInterrupt* interrupt) {
  return LookupWithServer(&nameserver_, port_, wait_, host, addresses, interrupt);
}

void StaticResolver::Add(const std::string& host, std::vector<IpAddress> addresses) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The name is lower-cased once here and appended. A later Add of the same host shadows the
  // earlier entry instead of replacing it.
  hosts_.emplace_back(ToLowerAscii(host), std::move(addresses));
}

void StaticResolver::FailLookups(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_ = fail;
}

const std::vector<IpAddress>* StaticResolver::Find(const std::string& host) const {
  // The query is lower-cased the same way, so "MULTI.test" finds an entry added as "Multi.Test".
  std::string key = ToLowerAscii(host);
  // The latest entry for a host wins.
  for (auto it = hosts_.rbegin(); it != hosts_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

LookupOutcome StaticResolver::Resolve(const std::string& host,
                                      std::vector<IpAddress>* addresses,
                                      const WaitInterrupt*) {
  IpAddress literal;
  // Literals are answered before the lock is taken, and they are answered even while fail_ is set.
  if (LiteralAddress(host, &literal)) {
    addresses->push_back(literal);
    return LookupOutcome::kAddresses;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<IpAddress>* found = Find(host);
  // A host added with an empty list answers the same way as an unknown host.
  if (!found || found->empty()) return LookupOutcome::kNone;
  addresses->insert(addresses->end(), found->begin(), found->end());
  return LookupOutcome::kAddresses;
}

LookupOutcome StaticResolver::LookupAddresses(const std::string& host,
                                              std::vector<IpAddress>* addresses,
                                              const WaitInterrupt*) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // fail_ is read under the lock. The lock is released before Resolve because Resolve takes the
    // same mutex, and a std::mutex is not recursive.
    if (fail_) return LookupOutcome::kFailed;
  }
  return Resolve(host, addresses, nullptr);
}

Resolver& CurrentResolver() {
  // The acquire here pairs with SetResolver's release, so a resolver set up before it was
  // installed is seen whole.
  Resolver* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : SystemInstance();
}

void SetResolver(Resolver* resolver) {
  // Storing null brings back the system instance, because CurrentResolver falls back to it.
  g_installed.store(resolver, std::memory_order_release);
}

}  // namespace vespar
