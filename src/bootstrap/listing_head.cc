/*
 * Parses the head of a folder-listing response into a ListingHead. Non-200 heads yield an outcome,
 * the status and Location; 200 heads yield whether the body ends by chunks, by Content-Length or
 * at the close. Matching runs on a lower-cased copy decoded from the wire code page. Field values
 * are cut from the raw bytes at the same offsets so they keep their case. ListingHeadResultCode
 * maps each outcome to the negative crawl code.
 */
#include "src/bootstrap/listing_head.h"

#include <string>

#include "src/platform/code_page.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

bool IsDigits(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// The value of the first header line named `name` (lower case), blanks
// trimmed, in its own case.
std::string FieldValue(std::string_view head_bytes, std::string_view name) {
  const std::string lower = ToLowerAscii(head_bytes);
  const std::string marker = "\r\n" + std::string(name) + ":";
  size_t at = lower.find(marker);
  if (at == std::string::npos) return std::string();
  size_t from = at + marker.size();
  size_t end = lower.find("\r\n", from);
  if (end == std::string::npos) end = lower.size();
  return std::string(TrimSpace(head_bytes.substr(from, end - from)));
}

}  // namespace

ListingHead ParseListingHead(std::string_view head_bytes) {
  ListingHead result;
  const std::u16string head = ToLowerAscii(FromWire(head_bytes));
  constexpr auto npos = std::u16string::npos;

  size_t first_blank = head.find(u' ');
  // Only requires "http/1." somewhere in the head plus any blank; the status line itself is
  // checked below.
  if (head.find(u"http/1.") == npos || first_blank == npos) {
    result.outcome = ListingHeadOutcome::kNoStatusLine;
    return result;
  }
  size_t line_end = head.find(u"\r\n");
  size_t second_blank = head.find(u' ', first_blank + 1);
  std::u16string status;
  // With no second blank the status stays empty and is reported as not found. For example,
  // "HTTP/1.1 200\r\n" has no second blank.
  if (second_blank != npos) {
    if (line_end == npos || second_blank > line_end) {
      result.outcome = ListingHeadOutcome::kStatusLineBroken;
      return result;
    }
    status = head.substr(first_blank + 1, second_blank - first_blank - 1);
  }
  if (status != u"200") {
    result.outcome = ListingHeadOutcome::kNotFound;
    // The status is kept only when it is exactly three digits, so "301" becomes 301.
    if (status.size() == 3 && IsDigits(status)) result.status = static_cast<int>(AtoI64(status));
    result.location = FieldValue(head_bytes, "location");
    return result;
  }

  // Chunked coding is checked first, so it wins over a Content-Length in the same head.
  if (ToLowerAscii(FieldValue(head_bytes, "transfer-encoding")).find("chunked") != std::string::npos) {
    result.bodyEnd = ListingBodyEnd::kChunked;
    result.outcome = ListingHeadOutcome::kOk;
    return result;
  }
  // The name is matched anywhere in the lowered head, not only at the start of a line.
  size_t field = head.find(u"content-length");
  if (field == npos) {
    result.bodyEnd = ListingBodyEnd::kClose;
    result.outcome = ListingHeadOutcome::kOk;
    return result;
  }
  size_t colon = head.find(u':', field);
  size_t field_end = head.find(u"\r\n", field);
  if (colon == npos || field_end == npos || colon > field_end) {
    result.outcome = ListingHeadOutcome::kLengthBroken;
    return result;
  }
  std::u16string value = head.substr(colon + 1, field_end - colon - 1);
  // Every blank is removed, so "Content-Length: 1 2" reads as 12.
  ReplaceAll(value, u" ", u"");
  result.contentLength = AtoI64(value);
  if (result.contentLength < 0) {
    result.outcome = ListingHeadOutcome::kLengthBroken;
    return result;
  }
  result.outcome = ListingHeadOutcome::kOk;
  return result;
}

int ListingHeadResultCode(ListingHeadOutcome outcome) {
  switch (outcome) {
    case ListingHeadOutcome::kOk: return 0;
    case ListingHeadOutcome::kNoStatusLine: return -5;
    case ListingHeadOutcome::kStatusLineBroken: return -6;
    case ListingHeadOutcome::kNotFound: return -7;
    case ListingHeadOutcome::kLengthBroken: return -9;
  }
  // An outcome outside the enumerators falls back to the no-status-line code.
  return -5;
}

}  // namespace vespar
