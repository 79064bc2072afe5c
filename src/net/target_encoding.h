#pragma once

// How a request target that holds non-ASCII text goes on the wire.
//
// The publisher's servers look names up in the wire code page, and that is
// what every request sends first. Servers that keep names in UTF-8 answer
// such a request 404, or 400 when they refuse a target that is not UTF-8; the
// request is then sent once more with the target in UTF-8. What a host accepted is remembered for the rest of the run, so the
// other requests to it (probes, ranges, restarts, other addresses of the same
// host) go in that encoding straight away. Targets of plain ASCII are the same
// bytes either way and never asked twice.

#include <cstdint>
#include <string>
#include <string_view>

namespace vespar {

enum class TargetEncoding : uint8_t { kWireCodePage, kUtf8 };

bool HasNonAscii(std::u16string_view text);

// What the characters of a request's URL are.
enum class TargetText : uint8_t {
  // A name: each character stands for itself and goes on the wire
  // percent-encoded unless it is a letter, a digit or one of "./-_:()". A
  // listed file's URL is one ("?" and "%" in it are part of the name).
  kName,
  // A reference as its server wrote it (where a redirect pointed): its
  // escapes, "?" and query go on the wire as they are; only blanks, control
  // and non-ASCII characters are percent-encoded.
  kAsSent,
};

// The percent-encoded bytes of `target` (a URL or a path) in `encoding`.
std::string EncodeTarget(std::u16string_view target, TargetEncoding encoding,
                         TargetText text = TargetText::kName);

// The encoding to use first for requests to the host of `url`: UTF-8 once the
// host accepted it, else the wire code page. Safe on any thread.
TargetEncoding TargetEncodingForUrl(std::u16string_view url);

// Records that the host of `url` found a non-ASCII target in UTF-8. Safe on
// any thread.
void RememberUtf8Host(std::u16string_view url);

// True when an answer with `status` (404 or 400) to a request for `target`
// sent in the wire code page should be asked once more in UTF-8.
bool ShouldRetryInUtf8(int status, std::u16string_view target, TargetEncoding encoding);

// Forgets every host; for tests.
void ForgetTargetEncodingsForTesting();

}  // namespace vespar
