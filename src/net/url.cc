/*
 * Turns URL text into host tokens, ports and paths, percent-encodes and decodes bytes, and
 * converts UTF-8 into the wire code page under a byte limit. A host token from GetUrlHost feeds
 * HostTokenHasPort, GetUrlPort and HostNameOfToken. All three find the port colon through
 * PortColon, which skips the colons of a bracketed IPv6 literal. SplitUrl reads the same URL both
 * as wire bytes and as UTF-16 text, cutting each at the same slashes so that path and pathText
 * stay parallel. No function keeps state between calls.
 */
#include "src/net/url.h"

#include <array>

#include "src/platform/code_page.h"
#include "src/platform/text.h"

namespace vespar {

namespace {

constexpr size_t kUtf8ToAnsiLimit = 6999;  // 7000 bytes with the terminator

// Text that starts with "/" and text with no "/" both give an empty result: "h/a" gives "h", "h"
// gives "". So a URL with nothing after its host yields no host token.
std::u16string BeforeFirstSlash(std::u16string_view text) {
  size_t slash = text.find(u'/');
  if (slash == std::u16string_view::npos) return std::u16string();
  return std::u16string(text.substr(0, slash));
}

// Field `index` of `text` split at `separator`; empty when there are fewer.
std::u16string_view Field(std::u16string_view text, char16_t separator,
                          size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    size_t next = text.find(separator, start);
    if (next == std::u16string_view::npos) return std::u16string_view();
    start = next + 1;
  }
  size_t end = text.find(separator, start);
  if (end == std::u16string_view::npos) end = text.size();
  return text.substr(start, end - start);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and "+" are not kept, so UrlDecode can restore every byte that UrlEncode produced.
bool IsKeptByEncode(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return true;
  switch (c) {
    case '.': case '/': case '-': case '_': case ':': case '(': case ')':
      return true;
    default:
      return false;
  }
}

// Length of the longest prefix of `bytes` (wire code page) that is at most
// `limit` bytes and ends on a character boundary: a byte from 0x81 up opens
// a double-byte character.
size_t WholeCharacterPrefix(std::string_view bytes, size_t limit) {
  size_t i = 0;
  while (i < bytes.size()) {
    // Only the lead byte sets the width. With a limit of 6999 and 3500 double-byte characters, the
    // loop stops at 6998, because 6998 + 2 > 6999.
    size_t width = static_cast<unsigned char>(bytes[i]) >= 0x81 ? 2 : 1;
    if (i + width > limit) break;
    i += width;
  }
  return i;
}

constexpr std::u16string_view kHttpsScheme = u"https://";

// Where the port of a host token begins (its ":"), npos when it names none.
// The colons inside a bracketed IPv6 literal are the address's own.
size_t PortColon(std::u16string_view token) {
  size_t from = 0;
  // For "[::1]:8080" the search starts at the "]" at index 4, so it finds the colon at index 5. An
  // unclosed "[" counts as naming no port.
  if (!token.empty() && token.front() == u'[') {
    from = token.find(u']');
    if (from == std::u16string_view::npos) return std::u16string_view::npos;
  }
  return token.find(u':', from);
}

}  // namespace

bool IsHttpsUrl(std::u16string_view url) {
  return url.size() >= kHttpsScheme.size() &&
         ToLowerAscii(url.substr(0, kHttpsScheme.size())) == kHttpsScheme;
}

std::u16string GetUrlHost(std::u16string_view url) {
  if (IsHttpsUrl(url)) {
    std::u16string token = BeforeFirstSlash(url.substr(kHttpsScheme.size()));
    if (!token.empty() && !HostTokenHasPort(token)) token += u":443";
    return token;
  }
  static constexpr std::array<std::u16string_view, 4> kPrefixes = {
      u"http://www.", u"http://", u"http:www.", u"www."};
  std::u16string lower = ToLowerAscii(url);
  for (std::u16string_view prefix : kPrefixes) {
    if (lower.find(prefix) == std::u16string::npos) continue;
    std::u16string rest(url);
    ReplaceAllNoCase(rest, prefix, u"");
    return BeforeFirstSlash(rest);
  }
  return std::u16string();
}

std::u16string GetUrlHostLower(std::u16string_view url) {
  std::u16string lower = ToLowerAscii(url);
  if (IsHttpsUrl(lower)) lower.erase(0, kHttpsScheme.size());
  ReplaceAll(lower, u"http://", u"");
  return BeforeFirstSlash(lower);
}

bool HostTokenHasPort(std::u16string_view host_token) {
  return PortColon(host_token) != std::u16string_view::npos;
}

uint16_t GetUrlPort(std::u16string_view host_token) {
  size_t colon = PortColon(host_token);
  if (colon == std::u16string_view::npos) return 80;
  int32_t value = AtoI(ToWire(host_token.substr(colon + 1)));
  // A negative value wraps through the mask: "-1" gives 65535, and "65617" gives 81.
  return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
}

std::u16string HostNameOfToken(std::u16string_view host_token) {
  size_t close = host_token.find(u']');
  if (!host_token.empty() && host_token.front() == u'[' && close != std::u16string_view::npos)
    return std::u16string(host_token.substr(1, close - 1));
  return std::u16string(host_token.substr(0, host_token.find(u':')));
}

UrlParts SplitUrl(std::u16string_view url) {
  UrlParts parts;
  std::string wire = ToWire(url);
  size_t first_slash = wire.find('/');
  // With no "/" at all, `secure` stays false even for text beginning "https:".
  if (first_slash == std::string::npos) {
    parts.port = 80;
    parts.path = "/";
    parts.pathText = u"/";
    return parts;
  }

  std::u16string_view host_field = Field(url, u'/', 2);
  parts.secure = IsHttpsUrl(url);
  if (!host_field.empty() && host_field.front() == u'[' &&
      host_field.find(u']') != std::u16string_view::npos) {
    // An IPv6 literal keeps its brackets; its port follows them.
    size_t close = host_field.find(u']');
    parts.host = ToWire(host_field.substr(0, close + 1));
    std::u16string_view after = host_field.substr(close + 1);
    std::u16string_view port_text =
        after.empty() || after.front() != u':' ? std::u16string_view() : after.substr(1);
    parts.port = port_text.empty() ? (parts.secure ? 443 : 80) : AtoI(ToWire(port_text));
  } else if (std::u16string_view port_text = Field(host_field, u':', 1); port_text.empty()) {
    parts.host = ToWire(host_field);
    parts.port = parts.secure ? 443 : 80;
  } else {
    parts.host = ToWire(Field(host_field, u':', 0));
    parts.port = AtoI(ToWire(port_text));
  }

  // The wire code page never uses "/" as the second byte of a character, so
  // cutting the bytes at "/" is safe.
  std::string_view rest = std::string_view(wire).substr(first_slash);
  for (int i = 0; i < 3; ++i) {
    size_t slash = rest.find('/');
    if (slash != std::string_view::npos) rest.remove_prefix(slash + 1);
  }
  parts.path = "/";
  parts.path.append(rest);
  // The same cut repeated on the text, so pathText converts to the same bytes as path.
  std::u16string_view text_rest = url.substr(url.find(u'/'));
  for (int i = 0; i < 3; ++i) {
    size_t slash = text_rest.find(u'/');
    if (slash != std::u16string_view::npos) text_rest.remove_prefix(slash + 1);
  }
  parts.pathText = u"/";
  parts.pathText.append(text_rest);
  return parts;
}

std::string UrlEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (IsKeptByEncode(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string UrlDecode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    // Both digits must be present and valid, else the "%" is copied. "%4" stays as it is, and
    // "%%41" gives "%A".
    if (c == '%' && i + 2 < bytes.size() && HexValue(bytes[i + 1]) >= 0 &&
        HexValue(bytes[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(bytes[i + 1]) * 16 +
                                      HexValue(bytes[i + 2])));
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  if (utf8.empty()) return std::string();
  std::string wire = ToWire(FromUtf8(utf8));
  // Output is cut only when it is over the limit: 7000 "a" bytes give 6999. WholeCharacterPrefix
  // is reached only when size exceeds the limit, so the cut never passes the end.
  if (wire.size() > kUtf8ToAnsiLimit)
    wire.resize(WholeCharacterPrefix(wire, kUtf8ToAnsiLimit));
  return wire;
}

}  // namespace vespar
