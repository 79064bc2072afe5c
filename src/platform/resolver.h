#pragma once

// Name resolution seam. Two questions are asked of it: the addresses of a
// host to connect to, in the order to try them (connections), and every A
// and AAAA record of a host in the order of the DNS answers (rotation over a
// host's addresses). Tests install their own resolver, or point the DNS one
// at a local nameserver (one that never answers, too).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/platform/ip_address.h"

namespace vespar {

struct WaitInterrupt;

// kInterrupted: the caller's interrupt gave the look-up up.
enum class LookupOutcome { kAddresses, kNone, kFailed, kInterrupted };

// Both questions take an interrupt (may be null): a thread that must answer
// a quit or a cancel while a nameserver keeps silent passes its queue's
// descriptor, and the look-up gives up as soon as the interrupt says so.
class Resolver {
 public:
  virtual ~Resolver() = default;
  // Addresses of `host`, both families, appended to *addresses in the order
  // a connection tries them: kAddresses, else kNone or kFailed (the callers
  // need not tell them apart). An IP literal answers itself. Thread-safe:
  // range workers resolve concurrently.
  virtual LookupOutcome Resolve(const std::string& host, std::vector<IpAddress>* addresses,
                                const WaitInterrupt* interrupt = nullptr) = 0;
  // The A records of `host` in answer order, then its AAAA records in
  // theirs, alias records skipped. kNone when the name does not exist or has
  // no address record, kFailed when the question got no usable answer. An IP
  // literal answers itself.
  virtual LookupOutcome LookupAddresses(const std::string& host,
                                        std::vector<IpAddress>* addresses,
                                        const WaitInterrupt* interrupt = nullptr) = 0;
};

// The system's host look-up (getaddrinfo, both families, in the order it
// sorts them: the hosts file, DNS and whatever else the system is set up
// with) for Resolve; with an interrupt it runs where a quit can abandon it.
// LookupAddresses asks the system's nameservers (resolv.conf) on sockets of
// the calling thread.
class SystemResolver : public Resolver {
 public:
  LookupOutcome Resolve(const std::string& host, std::vector<IpAddress>* addresses,
                        const WaitInterrupt* interrupt = nullptr) override;
  LookupOutcome LookupAddresses(const std::string& host, std::vector<IpAddress>* addresses,
                                const WaitInterrupt* interrupt = nullptr) override;
};

// How long a nameserver is waited for; 0 keeps the system's setting
// (resolv.conf, else 5 seconds and 2 rounds).
struct DnsWait {
  int seconds = 0;  // the first round's wait for an answer
  int rounds = 0;
};

// Asks one given nameserver (for example dnsmasq on a loopback port) both
// questions; Resolve gives what LookupAddresses gives.
class DnsServerResolver : public Resolver {
 public:
  DnsServerResolver(std::string nameserver_ipv4, uint16_t port, DnsWait wait = {});
  LookupOutcome Resolve(const std::string& host, std::vector<IpAddress>* addresses,
                        const WaitInterrupt* interrupt = nullptr) override;
  LookupOutcome LookupAddresses(const std::string& host, std::vector<IpAddress>* addresses,
                                const WaitInterrupt* interrupt = nullptr) override;

 private:
  std::string nameserver_;
  uint16_t port_;
  DnsWait wait_;
};

// Fixed answers for tests: host -> addresses (host names match without regard
// to ASCII case). IP literals answer themselves; unknown hosts give kNone.
// FailLookups makes LookupAddresses fail while Resolve keeps answering, as when
// the DNS query fails but the system's host look-up still works. Answers at
// once, so the interrupt is never asked. Thread-safe.
class StaticResolver : public Resolver {
 public:
  void Add(const std::string& host, std::vector<IpAddress> addresses);
  void FailLookups(bool fail);
  LookupOutcome Resolve(const std::string& host, std::vector<IpAddress>* addresses,
                        const WaitInterrupt* interrupt = nullptr) override;
  LookupOutcome LookupAddresses(const std::string& host, std::vector<IpAddress>* addresses,
                                const WaitInterrupt* interrupt = nullptr) override;

 private:
  // Null when the host is unknown. REQUIRES: mutex_ is held.
  const std::vector<IpAddress>* Find(const std::string& host) const;

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::vector<IpAddress>>> hosts_;  // GUARDED_BY(mutex_)
  bool fail_ = false;  // GUARDED_BY(mutex_)
};

// Process-wide resolver; never null (a SystemResolver until one is installed).
Resolver& CurrentResolver();
// Installs `resolver` (borrowed) or, with null, the system one.
void SetResolver(Resolver* resolver);

// Parses a DNS answer message and appends the A and AAAA records of the
// answer section in order. Returns false on a malformed message. Passive, so
// it can be tested and fuzzed from bytes.
bool ParseDnsAnswer(const unsigned char* message, int length,
                    std::vector<IpAddress>* addresses);

}  // namespace vespar
