/*
 * Resolves a redirect's Location into an absolute http or https URL, decides whether the next hop
 * may be followed, and keeps the last hop taken for each listed URL. ResolveLocation first
 * percent-encodes the Location's bytes outside ASCII. It then takes the origin from the Location
 * or from the base, and passes only the path through RemoveDotSegments, so the query stays as
 * written. The only shared state is the hop map, read and written under one mutex, so the
 * remember, forget and lookup calls may come from any thread in any order.
 */
#include "src/engine/probe_redirect.h"

#include <map>
#include <mutex>

#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

// The transparent comparator lets find take a u16string_view without first building a string.
std::mutex g_mutex;
std::map<std::u16string, RedirectHop, std::less<>> g_hops;  // guarded by g_mutex

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A reference as a server wrote it, with each byte outside ASCII
// percent-encoded (as a client must send such bytes).
std::string EscapeRawBytes(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A byte such as 0xED becomes "%ED"; "%" itself is ASCII and is copied, so escapes already
    // written stay as they are.
    if (byte < 0x80) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// The "scheme:" a reference begins with, lower-cased; empty when it has none.
std::string SchemeOf(std::string_view ref) {
  for (size_t i = 0; i < ref.size(); ++i) {
    const char c = ref[i];
    if (c == ':') return i == 0 ? std::string() : AsciiLower(ref.substr(0, i));
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The first character must be a letter, and later ones letters, digits, "+", "-" or ".";
    // anything else before a colon means no scheme, as in "/a:b". A name such as "c:d.bin" is read
    // as scheme "c" and then refused by the caller.
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
      return {};
  }
  return {};
}

// "/a/./b/../c" to "/a/c"; the path begins with "/".
std::string RemoveDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  size_t pos = 1;
  bool folder = false;  // the path ends in a folder ("/", "." or "..")
  // The <= also visits the empty segment after a final "/". For "/x/./y/../z.bin": x is kept, "."
  // is skipped, y is kept, ".." drops y and z.bin is kept, giving "/x/z.bin".
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view segment = path.substr(pos, slash - pos);
    folder = slash < path.size() || segment == "." || segment == "..";
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (segment != ".") {
      // An empty segment followed by another "/" (a "//") is dropped; only a trailing empty
      // segment is kept, which preserves the path's final "/".
      if (!(segment.empty() && slash < path.size())) kept.push_back(segment);
    }
    pos = slash + 1;
  }
  std::string out;
  for (std::string_view s : kept) out += "/" + std::string(s);
  // With nothing left the result is "/"; a path ending in "." or ".." gets a "/" after its last
  // kept segment, so "/a/." gives "/a/".
  if (out.empty() || (folder && !kept.empty() && !kept.back().empty())) out += "/";
  return out;
}

}  // namespace

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::u16string ResolveLocation(std::u16string_view base16, std::string_view location) {
  location = TrimSpace(location);
  for (char c : location)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
  location = location.substr(0, location.find('#'));
  if (location.empty()) return {};
  // What the Location adds stays as written; the base's own characters
  // (a listed URL's name) stay characters, encoded as the host takes them.
  const std::string escaped = EscapeRawBytes(location);
  location = escaped;
  const std::string base = ToUtf8(base16);
  const size_t baseSlashes = base.find("://");
  if (baseSlashes == std::string::npos) return {};
  const std::string baseScheme = AsciiLower(std::string_view(base).substr(0, baseSlashes));
  if (baseScheme != "http" && baseScheme != "https") return {};

  std::string origin;  // "scheme://host[:port]"
  std::string rest;    // path and query, from the first "/"
  const std::string scheme = SchemeOf(location);
  std::string_view authorityRef;
  if (!scheme.empty()) {
    if (scheme != "http" && scheme != "https") return {};
    std::string_view after = location.substr(scheme.size() + 1);
    if (after.substr(0, 2) != "//") return {};
    origin = scheme + ":";
    authorityRef = after;
  } else if (location.substr(0, 2) == "//") {
    origin = baseScheme + ":";
    authorityRef = location;
  }
  if (!origin.empty()) {
    std::string_view hostAndRest = authorityRef.substr(2);
    const size_t end = hostAndRest.find_first_of("/?");
    if (end == 0 || hostAndRest.empty()) return {};
    origin += "//" + std::string(hostAndRest.substr(0, end));
    rest = end == std::string_view::npos ? "/" : std::string(hostAndRest.substr(end));
    if (rest.front() == '?') rest = "/" + rest;
  } else {
    const size_t hostEnd = base.find('/', baseSlashes + 3);
    origin = baseScheme + base.substr(baseSlashes, hostEnd == std::string::npos
                                                       ? std::string::npos
                                                       : hostEnd - baseSlashes);
    const std::string basePath = hostEnd == std::string::npos ? "/" : base.substr(hostEnd);
    const std::string baseQueryless = basePath.substr(0, basePath.find('?'));
    if (location.front() == '/') {
      rest = location;
    } else if (location.front() == '?') {
      rest = baseQueryless + std::string(location);
    } else {
      // The folder is base's path up to and including its last "/": "c.bin" against "/a/b.bin"
      // gives "/a/c.bin".
      rest = baseQueryless.substr(0, baseQueryless.rfind('/') + 1) + std::string(location);
    }
  }
  const size_t query = rest.find('?');
  std::string path = RemoveDotSegments(std::string_view(rest).substr(0, query));
  if (query != std::string::npos) path += rest.substr(query);
  return FromUtf8(origin + path);
}

RedirectRefusal CheckRedirect(const std::vector<std::u16string>& asked, std::u16string_view to) {
  // The downgrade test runs first and looks only at the last URL asked, the one that answered with
  // the redirect; http to https passes.
  if (!asked.empty() && IsHttpsUrl(asked.back()) && !IsHttpsUrl(to))
    return RedirectRefusal::kInsecure;
  for (const std::u16string& url : asked)
    if (url == to) return RedirectRefusal::kLoop;
  // asked holds the listed URL plus each hop followed, so after five followed hops it has six
  // entries and the next target is refused.
  if (asked.size() > kMaxRedirects) return RedirectRefusal::kTooMany;
  return RedirectRefusal::kNone;
}

void RememberRedirect(std::u16string_view listed, RedirectHop hop) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A later probe of the same listed URL replaces its earlier hop.
  g_hops.insert_or_assign(std::u16string(listed), std::move(hop));
}

void ForgetRedirect(std::u16string_view listed) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (auto it = g_hops.find(listed); it != g_hops.end()) g_hops.erase(it);
}

bool LastRedirectOf(std::u16string_view listed, RedirectHop* hop) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_hops.find(listed);
  if (it == g_hops.end()) return false;
  *hop = it->second;
  return true;
}

}  // namespace vespar
