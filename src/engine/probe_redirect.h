#pragma once

// Redirects answered to an item probe. A probe answered 301, 302, 303, 307
// or 308 asks again where `Location` points, up to kMaxRedirects hops; the
// file's ranges then go to where the probe ended, while the item keeps its
// listed URL (the resume file, the local path, the manifest). Pure functions
// but the small memory of the last hop, which the front ends read to name
// both URLs of a refused redirect.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vespar {

constexpr size_t kMaxRedirects = 5;

// 301, 302, 303, 307 and 308.
bool IsRedirectStatus(int status);

// The absolute URL `location` (a Location value as sent) names, read against
// `base`, the URL that was asked: an absolute http or https URL, "//host/..."
// in base's scheme, "/path" on base's host, "?query" or a relative path
// against base's folder, with "." and ".." segments resolved and the
// fragment dropped. What the Location writes stays as written (escapes, "?"
// and query; a byte outside ASCII is percent-encoded), to be sent so
// (TargetText::kAsSent), while what comes from `base` keeps its characters;
// the host is followed by a "/" always. Empty when
// `location` is empty, holds a control character or names another scheme,
// or when `base` is no http or https URL.
std::u16string ResolveLocation(std::u16string_view base, std::string_view location);

enum class RedirectRefusal {
  kNone,
  kInsecure,  // from https to http
  kLoop,      // back to a URL asked before
  kTooMany,   // one hop more than kMaxRedirects
};

// Whether the probe may go on to `to`; `asked` holds the URLs asked so far,
// the listed one first.
RedirectRefusal CheckRedirect(const std::vector<std::u16string>& asked, std::u16string_view to);

// The last hop of the probe of `listed`: from the URL that answered with a
// redirect, to where it pointed. Safe on any thread.
struct RedirectHop {
  std::u16string from;
  std::u16string to;
};
void RememberRedirect(std::u16string_view listed, RedirectHop hop);
void ForgetRedirect(std::u16string_view listed);
// False when the last probe of `listed` was not redirected.
bool LastRedirectOf(std::u16string_view listed, RedirectHop* hop);

}  // namespace vespar
