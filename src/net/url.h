#pragma once

// URL handling of the HTTP client over sockets. Pure functions of their input,
// safe on any thread, defined for any string.

#include <cstdint>
#include <string>
#include <string_view>

namespace vespar {

// Host, path and port of a URL as the configuration fetch needs them.
struct UrlParts {
  std::string host;  // wire code page; an IPv6 literal in its brackets
  std::string path;  // wire code page, always begins with "/", query included
  std::u16string pathText;  // the same path as text, for a request in UTF-8
  int32_t port = 0;
  bool secure = false;  // https: port 443 when the URL names none
};

// Whether the URL begins with "https://" (ASCII case ignored): the engine
// reaches it over TLS.
bool IsHttpsUrl(std::u16string_view url);

// Host token ("host" or "host:port") of a URL, "www." dropped; empty when
// the URL has no recognised prefix or no "/" after the host. An https URL
// keeps its host whole (the certificate names it) and its token always
// names the port: ":443" when the URL names none.
std::u16string GetUrlHost(std::u16string_view url);

// Lower-cased URL with every "http://" removed (a leading "https://" too),
// cut before the first "/"; "www." stays. Empty when no "/" remains.
std::u16string GetUrlHostLower(std::u16string_view url);

// A host token is "host", "host:port", "[v6]" or "[v6]:port": the colons of
// a bracketed IPv6 literal never start a port.

// Whether a host token names a port.
bool HostTokenHasPort(std::u16string_view host_token);

// Port of a host token: 80 without a port, else atoi of the rest, low 16 bits.
uint16_t GetUrlPort(std::u16string_view host_token);

// The host name of a host token: the text before its port's ":"; an IPv6
// literal without its brackets ("::1" of "[::1]:8080").
std::u16string HostNameOfToken(std::u16string_view host_token);

// Host field = the text between the second and third "/"; its ":" part gives
// the port (atoi; 80 when there is no port text). An IPv6 literal stays in
// its brackets in `host` ("[::1]"), as a URL writes it. Path = "/" followed by
// everything after the host field ("/" plus the host field when nothing
// follows it); an https URL without port text gets 443. A URL with no "/" at all has no host: host empty, port 80,
// path "/".
UrlParts SplitUrl(std::u16string_view url);

// Percent-encodes every byte but ASCII letters, digits and . / - _ : ( ).
std::string UrlEncode(std::string_view bytes);

// "%" and two hexadecimal digits give one byte, "+" gives a blank; a "%" not
// followed by two hexadecimal digits is kept literally.
std::string UrlDecode(std::string_view bytes);

// UTF-8 to the wire code page; characters the code page lacks become "?".
// At most 6999 bytes of output (the 7000-byte buffer holds the terminator
// too); a longer result is cut before the first character that does not fit
// whole, never inside a double-byte character. NUL bytes are kept, so a later
// name check sees them.
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace vespar
