#pragma once

// One IP address of either family, as it travels from a look-up to a
// connect. Plain value: copy it freely.

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vespar {

struct IpAddress {
  int family = 0;  // AF_INET or AF_INET6; 0 for no address
  // Network byte order: the first 4 bytes for AF_INET, all 16 for AF_INET6.
  std::array<unsigned char, 16> bytes{};

  // An IPv4 address in network byte order (as in_addr.s_addr holds it).
  static IpAddress V4(uint32_t address_net);
  // The address a literal writes: dotted IPv4, or IPv6 with or without its
  // brackets ("::1", "[::1]"). False, *out untouched, for anything else.
  static bool Parse(std::string_view text, IpAddress* out);

  bool empty() const { return family == 0; }
  // Dotted IPv4 or IPv6 in its short form, never bracketed; empty when empty().
  std::string ToText() const;
  // As a URL writes the address in its host: an IPv6 one in brackets.
  std::string ToUrlHost() const;
  // Fills *out for a connect to `port`; its length, 0 when empty().
  socklen_t ToSockaddr(uint16_t port, sockaddr_storage* out) const;

  bool operator==(const IpAddress&) const = default;
};

}  // namespace vespar
