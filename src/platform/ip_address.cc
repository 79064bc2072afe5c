/*
 * Converts IpAddress values between literal text, URL host form and sockaddr, using inet_pton and
 * inet_ntop. family decides how many of the 16 bytes count.
 */
#include "src/platform/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace vespar {

// The bytes are copied raw, so the value must already be in network order, as htonl gives it.
IpAddress IpAddress::V4(uint32_t address_net) {
  IpAddress a;
  a.family = AF_INET;
  std::memcpy(a.bytes.data(), &address_net, 4);
  return a;
}

bool IpAddress::Parse(std::string_view text, IpAddress* out) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
    // Only an IPv6 address goes in brackets.
    IpAddress a;
    if (!Parse(text, &a) || a.family != AF_INET6) return false;
    *out = a;
    return true;
  }
  // inet_pton needs a NUL-terminated copy, so a text with an embedded NUL is refused rather than
  // cut short.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN ||
      text.find('\0') != std::string_view::npos)
    return false;
  const std::string s(text);
  IpAddress a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) {
    a.family = AF_INET;
  } else if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) {
    a.family = AF_INET6;
  } else {
    return false;
  }
  *out = a;
  return true;
}

std::string IpAddress::ToText() const {
  if (empty()) return {};
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, bytes.data(), text, sizeof text);
  return text;
}

std::string IpAddress::ToUrlHost() const {
  std::string text = ToText();
  if (family == AF_INET6) {
    text.insert(text.begin(), '[');
    text.push_back(']');
  }
  return text;
}

// Zeroing the storage first leaves unset fields, such as the IPv6 scope id, at 0. Returns 0 and an
// all-zero *out for an empty address.
socklen_t IpAddress::ToSockaddr(uint16_t port, sockaddr_storage* out) const {
  std::memset(out, 0, sizeof *out);
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(out);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    std::memcpy(&in->sin_addr, bytes.data(), 4);
    return sizeof(sockaddr_in);
  }
  if (family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, bytes.data(), 16);
    return sizeof(sockaddr_in6);
  }
  return 0;
}

}  // namespace vespar
