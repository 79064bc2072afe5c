/*
 * Turns the anchors of a stock server's folder listing into the names of the files directly in
 * that folder. ScanAnchorHrefs walks each "<a" tag and yields its first href, with entities
 * decoded by DecodeHtmlEntities. StockLinkFileName trims such a link and resolves it to a path on
 * the listing's own server: either through SameServerPath, or as the folder text plus the link
 * when the link is relative. Segments splits both that path and the folder. The link is kept only
 * when it has as many segments as the folder (whose last one is empty) and the same segments
 * before the last.
 */
#include "src/bootstrap/listing_links.h"

#include <cstdint>

#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// ASCII-only lower-casing, so the bytes of a UTF-8 sequence pass through unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Writes a code point as 1 to 4 UTF-8 bytes, chosen by its range. For example, 0xD55C becomes
// 0xE0|0xD, 0x80|0x15, 0x80|0x1C, that is ED 95 9C.
void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The code point of a numeric reference body ("#39", "#x27"); nullopt when
// it is not one or names no character.
std::optional<uint32_t> NumericReference(std::string_view body) {
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  const bool hex = body[1] == 'x' || body[1] == 'X';
  std::string_view digits = body.substr(hex ? 2 : 1);
  // At most eight digits keeps the sum inside uint32_t: eight hex digits top out at 0xFFFFFFFF and
  // eight decimal ones at 99999999.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t code = 0;
  for (char c : digits) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (hex && Lower(c) >= 'a' && Lower(c) <= 'f') value = Lower(c) - 'a' + 10;
    if (value < 0) return std::nullopt;
    code = code * (hex ? 16 : 10) + static_cast<uint32_t>(value);
  }
  // Zero, values past the Unicode range and surrogate halves name no character, so "&#0;",
  // "&#x110000;" and "&#xD800;" stay undecoded.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return code;
}

// Percent-decoding of a path segment: unlike a form value, "+" is a "+".
std::string PercentDecode(std::string_view bytes) {
  // UrlDecode turns "+" into a blank, as LinkFileName's names show. Each "+" is therefore first
  // rewritten as "%2B" so that it comes back as "+".
  std::string plus_kept;
  for (char c : bytes) {
    if (c == '+') plus_kept += "%2B";
    else plus_kept.push_back(c);
  }
  return UrlDecode(plus_kept);
}

// "host[:port]" of a link against the listing's host token: the same host
// name (ASCII case ignored, "www." dropped as GetUrlHost drops it) and port.
// Over https the host is compared whole (its certificate names it) and a
// link without a port means 443.
bool SameServer(std::string_view authority, std::u16string_view host_token, bool secure) {
  std::u16string link_token = ToLowerAscii(FromUtf8(authority));
  if (!secure && link_token.rfind(u"www.", 0) == 0) link_token.erase(0, 4);
  std::u16string own = ToLowerAscii(host_token);
  // Over https an authority without a port means 443, so "files.example" matches the token
  // "files.example:443". Over http, GetUrlPort gives the port of both sides.
  const uint16_t link_port =
      secure && !HostTokenHasPort(link_token) ? 443 : GetUrlPort(link_token);
  return HostNameOfToken(link_token) == HostNameOfToken(own) && link_port == GetUrlPort(own);
}

// Splits a path on "/" into its segments, resolving "." and ".." and merging
// runs of "/". nullopt when ".." climbs above the root. A path ending in "/"
// (or in "." or "..") gets an empty last segment: it names a folder.
std::optional<std::vector<std::string_view>> Segments(std::string_view path) {
  // The views point into `path`, so the caller must keep that string alive while it uses them.
  std::vector<std::string_view> out;
  bool folder = true;
  size_t from = 0;
  // Looping while from <= size also visits the empty piece after a final "/", which marks a
  // folder. For "/client//a.bin" the pieces "", "client", "", "a.bin" give {"client","a.bin"}. For
  // "/client/" they give {"client",""}.
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view segment = path.substr(from, slash - from);
    from = slash + 1;
    if (segment.empty() || segment == ".") {
      folder = true;
      continue;
    }
    if (segment == "..") {
      if (out.empty()) return std::nullopt;
      out.pop_back();
      folder = true;
      continue;
    }
    out.push_back(segment);
    folder = false;
  }
  if (folder) out.emplace_back();
  return out;
}

// The folder as a listing's links write it: UTF-8, percent-encoded.
std::string FolderAsLink(std::u16string_view folder) { return UrlEncode(ToUtf8(folder)); }

// A scheme ("http:", "mailto:"...): a ":" before any "/".
bool HasScheme(std::string_view link) {
  size_t colon = link.find(':');
  // With no "/" at all the find gives npos, so any colon counts and "mailto:a@b" has a scheme.
  return colon != std::string_view::npos && colon < link.find('/');
}

}  // namespace

std::optional<std::string> SameServerPath(std::string_view link, std::u16string_view host_token,
                                          bool secure) {
  if (HasScheme(link)) {
    size_t colon = link.find(':');
    // The scheme must be the listing's own, in any case, and must be followed by "//". So "ftp:",
    // "mailto:" or an https link on an http listing give nullopt.
    if (!EqualsNoCase(link.substr(0, colon), secure ? "https" : "http")) return std::nullopt;
    link.remove_prefix(colon + 1);
    if (link.rfind("//", 0) != 0) return std::nullopt;
  }
  if (link.rfind("//", 0) == 0) {
    link.remove_prefix(2);
    size_t slash = link.find('/');
    if (!SameServer(link.substr(0, slash), host_token, secure)) return std::nullopt;
    return slash == std::string_view::npos ? std::string("/") : std::string(link.substr(slash));
  }
  if (!link.empty() && link.front() == '/') return std::string(link);
  return std::nullopt;
}

std::string DecodeHtmlEntities(std::string_view text) {
  static const struct {
    std::string_view name;
    char value;
  } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t semi;
    // Only an "&" whose ";" lies at most 12 characters on is tried. Otherwise, or when nothing
    // matches, only the "&" is copied and the scan moves one byte, so "&&amp;" gives "&&".
    if (text[i] != '&' || (semi = text.find(';', i + 1)) == std::string_view::npos ||
        semi - i > 12) {
      out.push_back(text[i++]);
      continue;
    }
    std::string_view body = text.substr(i + 1, semi - i - 1);
    bool decoded = false;
    if (std::optional<uint32_t> code = NumericReference(body)) {
      AppendUtf8(*code, &out);
      decoded = true;
    } else {
      for (const auto& n : kNamed) {
        if (EqualsNoCase(body, n.name)) {
          out.push_back(n.value);
          decoded = true;
          break;
        }
      }
    }
    if (decoded) {
      i = semi + 1;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::vector<std::string> ScanAnchorHrefs(std::string_view body) {
  std::vector<std::string> hrefs;
  size_t i = 0;
  while ((i = body.find('<', i)) != std::string_view::npos) {
    size_t p = i + 1;
    i = p;
    // Only "a" or "A" followed by a blank opens an anchor, so "<abbr", "<area" and a bare "<a>"
    // are passed over.
    if (p + 1 >= body.size() || Lower(body[p]) != 'a' || !IsBlank(body[p + 1])) continue;
    p += 2;
    std::optional<std::string> href;
    // Attributes up to the tag's ">": name, optional "=" and value.
    while (true) {
      while (p < body.size() && IsBlank(body[p])) ++p;
      // Running out of body inside a tag ends the whole scan, and that tag's href, even if already
      // read, is dropped.
      if (p >= body.size()) return hrefs;
      if (body[p] == '>') break;
      size_t name_start = p;
      while (p < body.size() && !IsBlank(body[p]) && body[p] != '=' && body[p] != '>') ++p;
      std::string_view name = body.substr(name_start, p - name_start);
      while (p < body.size() && IsBlank(body[p])) ++p;
      if (p >= body.size()) return hrefs;
      if (body[p] != '=') {
        if (name.empty()) ++p;  // a stray character
        continue;
      }
      ++p;
      while (p < body.size() && IsBlank(body[p])) ++p;
      if (p >= body.size()) return hrefs;
      std::string_view value;
      // A quoted value runs to the same quote, so a ">" inside it, as in title='t>', does not end
      // the tag. An unquoted value stops at a blank or ">".
      if (body[p] == '"' || body[p] == '\'') {
        size_t close = body.find(body[p], p + 1);
        if (close == std::string_view::npos) return hrefs;
        value = body.substr(p + 1, close - p - 1);
        p = close + 1;
      } else {
        size_t start = p;
        while (p < body.size() && !IsBlank(body[p]) && body[p] != '>') ++p;
        value = body.substr(start, p - start);
      }
      // Only the first href counts, and the name is compared whole, so "xlink:href" is not one. An
      // empty href is still kept.
      if (!href && EqualsNoCase(name, "href")) href = DecodeHtmlEntities(value);
    }
    if (href) hrefs.push_back(std::move(*href));
    i = p + 1;
  }
  return hrefs;
}

std::optional<std::u16string> StockLinkFileName(std::string_view link, const ListingPlace& place) {
  while (!link.empty() && IsBlank(link.front())) link.remove_prefix(1);
  while (!link.empty() && IsBlank(link.back())) link.remove_suffix(1);
  // A query or fragment anywhere refuses the link, so sort links such as "?C=N;O=D" and "a.bin#x"
  // give no name.
  if (link.empty() || link.find_first_of("?#") != std::string_view::npos) return std::nullopt;

  const std::string folder = FolderAsLink(place.folder);
  std::string path;
  if (std::optional<std::string> own_server = SameServerPath(link, place.hostToken, place.secure)) {
    path = std::move(*own_server);
  } else if (link.front() == '/' || HasScheme(link)) {
    return std::nullopt;  // another server
  } else {
    // Relative to the folder: the folder's own text, in UTF-8 as the
    // listing's links are.
    path = folder + "/";
    // For folder "/client/" and link "../client/a.bin" this gives "/client//../client/a.bin",
    // which Segments resolves to {"client","a.bin"}.
    path += link;
  }

  std::optional<std::vector<std::string_view>> segments = Segments(path);
  if (!segments || segments->back().empty()) return std::nullopt;
  std::optional<std::vector<std::string_view>> own = Segments(folder);
  // Equal counts put the link exactly one level inside. "/client/" gives {"client",""}, so
  // "/a.bin" (one segment) and "/client/sub/a.bin" (three) are refused.
  if (!own || own->size() != segments->size()) return std::nullopt;
  for (size_t k = 0; k + 1 < segments->size(); ++k) {
    // Segments are compared after percent-decoding and reading as UTF-8, so "%ed%95%9c" matches
    // "%ED%95%9C", and "%20" matches a blank in the folder.
    if (FromUtf8(PercentDecode((*segments)[k])) != FromUtf8(PercentDecode((*own)[k])))
      return std::nullopt;
  }
  // Decoding comes after splitting, so "..%2Fx" yields the name "../x" unchanged.
  return FromUtf8(PercentDecode(segments->back()));
}

}  // namespace vespar
