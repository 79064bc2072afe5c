#pragma once

// The file links of a stock web server's folder listing (nginx, Apache,
// lighttpd, Caddy, webfs, mini_httpd, Python's http.server and the like):
// anchors in any case whose href is quoted with " or ' or not at all, links
// absolute, relative or full URLs of the same server. Passive: bytes in,
// links and names out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vespar {

// Where a listing was fetched from.
struct ListingPlace {
  std::u16string_view hostToken;  // "host" or "host:port", as GetUrlHost gives it
  std::u16string_view folder;     // the requested folder path, beginning with "/"
  bool secure = false;            // fetched over https: its links are https ones
};

// "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#NN;" and "&#xHH;" decoded
// (a number as UTF-8); any other "&" is kept as it is.
std::string DecodeHtmlEntities(std::string_view text);

// The href value of every "<a" tag of the body, in order, entities decoded.
// A tag without an href gives nothing; an unclosed quote ends the scan.
std::vector<std::string> ScanAnchorHrefs(std::string_view body);

// The path of a link that is an absolute path ("/a/b") or a full "http://"
// URL of the same server (host and port; "//host/..." too), as written
// (percent-encoded); nullopt for a relative link or another server or scheme.
// For a listing fetched over https (`secure`) the scheme is "https" and a
// link without a port means 443.
std::optional<std::string> SameServerPath(std::string_view link, std::u16string_view host_token,
                                          bool secure = false);

// The file name `link` stands for when it names a file directly in
// `place.folder` on the same server (host and port): the last segment,
// percent-decoded ("+" stays "+") and read as UTF-8. Empty for links to other
// hosts or schemes, to the folder itself, its parents and sub-folders (a
// trailing "/") or files below or beside it, and for links with a query or a
// fragment. The name is not checked for safety here.
std::optional<std::u16string> StockLinkFileName(std::string_view link, const ListingPlace& place);

}  // namespace vespar
