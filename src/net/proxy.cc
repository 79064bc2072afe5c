#include "src/net/proxy.h"

#include <arpa/inet.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "src/net/url.h"
#include "src/platform/text.h"

namespace vespar {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view Unbracket(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

// The IP address of a literal (16 bytes, IPv4 mapped); false for a name.
bool ParseIp(std::string_view text, unsigned char out[16]) {
  std::string s(Unbracket(text));
  in_addr v4{};
  if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    std::memset(out, 0, 10);
    out[10] = out[11] = 0xFF;
    std::memcpy(out + 12, &v4, 4);
    return true;
  }
  return ::inet_pton(AF_INET6, s.c_str(), out) == 1;
}

bool IsLoopback(const unsigned char ip[16]) {
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(ip, kMapped, 12) == 0) return ip[12] == 127;
  static const unsigned char kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(ip, kOne, 16) == 0;
}

// Splits "host:port", "[v6]:port" or a bare host; *port 0 when none.
void SplitHostPort(std::string_view entry, std::string_view* host, int* port) {
  *port = 0;
  *host = entry;
  size_t colon = entry.rfind(':');
  if (colon == std::string_view::npos) return;
  if (entry.front() == '[') {
    size_t close = entry.find(']');
    if (close == std::string_view::npos || close > colon) return;  // a bare [v6]
  } else if (entry.find(':') != colon) {
    return;  // a bare IPv6 literal
  }
  *host = entry.substr(0, colon);
  *port = std::atoi(std::string(entry.substr(colon + 1)).c_str());
}

// Whether `ip` is in the block "address/length"; a length that is missing or
// not a number makes a block of nothing (not one of every address).
bool InBlock(std::string_view cidr, const unsigned char ip[16]) {
  size_t slash = cidr.find('/');
  unsigned char net[16];
  if (!ParseIp(cidr.substr(0, slash), net)) return false;
  const bool v4 = std::string(cidr.substr(0, slash)).find(':') == std::string::npos;
  int64_t length = 0;
  if (!ParseDecimal(cidr.substr(slash + 1), 0, v4 ? 32 : 128, &length)) return false;
  const int bits = static_cast<int>(length) + (v4 ? 96 : 0);
  for (int i = 0; i < bits; ++i) {
    const int mask = 0x80 >> (i % 8);
    if ((net[i / 8] & mask) != (ip[i / 8] & mask)) return false;
  }
  return true;
}

bool NoProxyMatches(std::string_view list, std::string_view host, uint16_t port) {
  const std::string name = ToLowerAscii(Unbracket(host));
  unsigned char ip[16];
  const bool literal = ParseIp(name, ip);
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view raw = Trim(list.substr(0, comma));
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    if (raw.empty()) continue;
    const std::string entry = ToLowerAscii(raw);
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (literal && InBlock(entry, ip)) return true;
      continue;
    }
    std::string_view entry_host;
    int entry_port = 0;
    SplitHostPort(entry, &entry_host, &entry_port);
    if (entry_host.empty()) continue;  // ":8080" names no host
    if (entry_port != 0 && entry_port != port) continue;
    unsigned char entry_ip[16];
    if (ParseIp(entry_host, entry_ip)) {
      if (literal && std::memcmp(ip, entry_ip, 16) == 0) return true;
      continue;
    }
    if (literal) continue;
    std::string_view domain = entry_host;
    if (domain.substr(0, 2) == "*.") domain.remove_prefix(1);
    if (domain.front() == '.') {
      // Sub-domains only.
      if (name.size() > domain.size() &&
          std::string_view(name).substr(name.size() - domain.size()) == domain)
        return true;
      continue;
    }
    if (name == domain) return true;
    if (name.size() > domain.size() + 1 &&
        std::string_view(name).substr(name.size() - domain.size()) == domain &&
        name[name.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

ProxyChoice ParseProxyUrl(std::string_view url) {
  ProxyChoice choice;
  url = Trim(url);
  uint16_t default_port = 80;
  size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    if (ToLowerAscii(url.substr(0, scheme)) == "https") default_port = 443;
    url.remove_prefix(scheme + 3);
  }
  url = url.substr(0, url.find('/'));
  size_t at = url.rfind('@');
  if (at != std::string_view::npos) {
    choice.authorization = "Basic " + Base64(PercentDecode(url.substr(0, at)));
    url.remove_prefix(at + 1);
  }
  std::string_view host;
  int port = 0;
  SplitHostPort(url, &host, &port);
  choice.host = std::string(Unbracket(host));
  choice.port = port > 0 && port < 65536 ? static_cast<uint16_t>(port) : default_port;
  choice.direct = choice.host.empty();
  if (choice.direct) choice.authorization.clear();
  return choice;
}

std::string FirstSet(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

ProxyEnvironment ProxyEnvironment::FromProcess() {
  return {FirstSet("http_proxy", "HTTP_PROXY"), FirstSet("https_proxy", "HTTPS_PROXY"),
          FirstSet("no_proxy", "NO_PROXY")};
}

ProxyChoice ChooseProxy(const ProxyEnvironment& env, bool secure, std::string_view host,
                        uint16_t port) {
  const std::string& proxy = secure ? env.https : env.http;
  if (Trim(proxy).empty()) return {};
  const std::string name = ToLowerAscii(Unbracket(host));
  unsigned char ip[16];
  if (name == "localhost" || (ParseIp(name, ip) && IsLoopback(ip))) return {};
  if (NoProxyMatches(env.noProxy, host, port)) return {};
  return ParseProxyUrl(proxy);
}

}  // namespace vespar
