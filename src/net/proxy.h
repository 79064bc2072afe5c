#pragma once

// Which proxy, if any, an engine connection goes through, decided from the
// environment as command-line clients do: http_proxy (HTTP_PROXY) for http
// URLs, https_proxy (HTTPS_PROXY) for https URLs, no_proxy (NO_PROXY) for
// the hosts reached directly. Pure functions of their input but
// ProxyEnvironment::FromProcess.

#include <cstdint>
#include <string>
#include <string_view>

namespace vespar {

struct ProxyEnvironment {
  std::string http;     // proxy URL for http URLs; empty: none
  std::string https;    // proxy URL for https URLs; empty: none
  std::string noProxy;  // comma-separated hosts reached directly

  // The lower-case variable, else the upper-case one, of each.
  static ProxyEnvironment FromProcess();
};

struct ProxyChoice {
  bool direct = true;  // no proxy: the fields below are empty
  std::string host;    // the proxy's host (wire bytes, brackets of an IPv6 literal dropped)
  uint16_t port = 0;   // 80 when its URL names none (443 for an https:// proxy URL)
  // "Basic <base64 of user:password>" when the proxy URL has credentials
  // (percent-decoded first); empty otherwise.
  std::string authorization;
};

// The proxy for a connection to `host` (a name or an IP literal, IPv6 with or
// without brackets) at `port`, over TLS when `secure`. Direct when no proxy is
// set for the scheme, for "localhost" and loopback literals (always), and for
// a host no_proxy names: "*" (every host); an IP literal or a CIDR block
// (10.0.0.0/8); a name, which also covers its sub-domains ("example.com":
// example.com and a.example.com); ".example.com" or "*.example.com" (the
// sub-domains only); any of these with ":port" to name one port only. Names
// are compared without ASCII case. Other names are proxied even when they
// resolve to loopback.
ProxyChoice ChooseProxy(const ProxyEnvironment& env, bool secure, std::string_view host,
                        uint16_t port);

}  // namespace vespar
