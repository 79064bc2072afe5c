#pragma once

// The first lines of every request the engine's own client sends (the item
// probe and the range workers): the request line and, in the origin form, the
// Host line. This is the one place that decides how a request names its
// target.

#include <cstdint>
#include <string>
#include <string_view>

#include "src/net/target_encoding.h"

namespace vespar {

enum class RequestForm : uint8_t {
  // "HEAD /path HTTP/1.0" and "Host: host[:port]": what origin servers take
  // (and what browsers send).
  kOrigin,
  // "HEAD http://host[:port]/path HTTP/1.0" with no Host line, the form a
  // proxy takes; kept for requests that go through one.
  kAbsolute,
};

// The path of `url` as a request target: from the first "/" after the host,
// query included, its leading run of "/" made one ("http://h//a/b" gives
// "/a/b": a target beginning with "//" reads as a host to some servers).
// "/" when the URL has no path.
std::u16string_view UrlTargetPath(std::u16string_view url);

// For an http URL whose host the environment sends through a proxy (see
// ChooseProxy): true, with the URL's "http://host[:port]" (lower-cased) in
// *origin and the "Proxy-Authorization: ...\r\n" line (empty without
// credentials) in *authorization. False for a direct host or an https URL
// (that one goes through the proxy's tunnel in the origin form).
bool HttpProxyFor(std::u16string_view url, std::string* origin, std::string* authorization);

// "<method> <target> <version>\r\n", then in the origin form "Host: <host>\r\n"
// with the URL's lower-cased host and port as the URL writes them, or as
// `hostUrl` writes them when given (a part that connects to one of its host's
// addresses names the host it was listed under).
// The target is percent-encoded in `encoding` as `text` says; the host goes
// in the wire code page. Further header lines and the blank line are the
// caller's. An http URL whose host goes through a proxy gets the absolute
// form with its Host line and the proxy's Proxy-Authorization line, whatever
// `form` says.
std::string RequestStart(std::string_view method, std::u16string_view url,
                         TargetEncoding encoding, std::string_view version,
                         RequestForm form = RequestForm::kOrigin,
                         std::u16string_view hostUrl = {},
                         TargetText text = TargetText::kName);

}  // namespace vespar
