#pragma once

// The response head of a folder listing, parsed with the crawl's own rules:
// the head is lower-cased, the status is the text between the first blank and
// the next one, and the length comes from a "content-length" field found by a
// plain substring search. A chunked body, or one without any length (ended
// by the server's close), is read too. Passive: bytes in, result out.

#include <cstdint>
#include <string>
#include <string_view>

namespace vespar {

enum class ListingHeadOutcome {
  kOk,                // status "200" and a usable length
  kNoStatusLine,      // no "http/1." or no blank at all (-5)
  kStatusLineBroken,  // the second blank lies beyond the first line (-6)
  kNotFound,          // a status other than "200", or an empty one (-7)
  kLengthBroken,      // no ":" and "\r\n" after it, or a negative value (-9)
};

// How the body of a 200 answer ends.
enum class ListingBodyEnd {
  kLength,   // after contentLength bytes
  kChunked,  // "Transfer-Encoding: chunked" (a length beside it is ignored)
  kClose,    // neither: at the server's close
};

struct ListingHead {
  ListingHeadOutcome outcome = ListingHeadOutcome::kNoStatusLine;
  int64_t contentLength = 0;  // kLength only
  ListingBodyEnd bodyEnd = ListingBodyEnd::kLength;
  // kNotFound: the status as a number (0 when it is not three digits) and the
  // Location field's value, blanks trimmed, in its own case ("" when none).
  int status = 0;
  std::string location;
};

// `head` is the text up to and including the first "\r\n\r\n".
ListingHead ParseListingHead(std::string_view head);

// The crawl result code of an outcome other than kOk (-5, -6, -7, -9).
int ListingHeadResultCode(ListingHeadOutcome outcome);

}  // namespace vespar
