/*
 * Picks the listing format and extracts its file names. ListingFileNames checks once for the
 * publisher's exact opener. If that opener appears anywhere, only ScanListingLinks and
 * LinkFileName are used, and every followed name is kept, repeats included. Otherwise the stock
 * helpers run, and a set drops any name already seen while keeping first-seen order.
 */
#include "src/bootstrap/listing_scanner.h"

#include <set>

#include "src/net/url.h"
#include "src/platform/code_page.h"

namespace vespar {
namespace {

constexpr std::string_view kOpener = "<A HREF=\"";
constexpr std::string_view kCloser = "\">";

}  // namespace

std::vector<std::string> ScanListingLinks(std::string_view body) {
  std::vector<std::string> links;
  size_t from = 0;
  while (true) {
    size_t open = body.find(kOpener, from);
    if (open == std::string_view::npos) break;
    size_t start = open + kOpener.size();
    size_t close = body.find(kCloser, start);
    if (close == std::string_view::npos) break;
    links.emplace_back(body.substr(start, close - start));
    // The next search starts at the closer, so a link's text may hold an opener but never a
    // closer.
    from = close;
  }
  return links;
}

std::optional<std::u16string> LinkFileName(std::string_view link) {
  size_t slash = link.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == link.size()) return std::nullopt;
  // Names arrive as percent-encoded UTF-8; the program's own name text goes
  // through the wire code page, so a character it lacks reads as "?".
  return FromWire(Utf8ToAnsi(UrlDecode(link.substr(slash + 1))));
}

std::vector<std::u16string> ListingFileNames(std::string_view body, const ListingPlace& place) {
  std::vector<std::u16string> names;
  if (body.find(kOpener) != std::string_view::npos) {
    for (const std::string& link : ScanListingLinks(body)) {
      if (std::optional<std::u16string> name = LinkFileName(link)) names.push_back(std::move(*name));
    }
    return names;
  }
  std::set<std::u16string> seen;
  for (const std::string& link : ScanAnchorHrefs(body)) {
    std::optional<std::u16string> name = StockLinkFileName(link, place);
    if (name && seen.insert(*name).second) names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace vespar
