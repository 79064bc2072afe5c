/*
 * Reads the head of an answer to a range GET into a RangeResponseHead and judges it.
 * ParseRangeResponseHead splits the head into lines, reads the status line and then the fields it
 * knows, and marks a field repeated with another value as conflicting. CheckRangeResponse,
 * IsWholeFileAnswer and AnswerKeepsConnection read only that struct, so a head is parsed once and
 * can be judged by all three.
 */
#include "src/engine/range_response.h"

#include <string>

#include "src/engine/messages.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

// A count in a head: digits only, at most 18 of them.
bool ParseCount(std::string_view s, int64_t* value) {
  // Eighteen nines stay below the int64_t maximum of about 9.2e18, so no count read here can
  // overflow.
  return ParseDecimal(s, 0, 999'999'999'999'999'999, value);
}

bool ParseStatusLine(std::string_view line, int* status, bool* http11) {
  if (line.size() < 5 || !EqualsNoCase(line.substr(0, 5), "http/")) return false;
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view version = line.substr(5, space - 5);
  // "x.y", one digit each: 1.1 or later.
  *http11 = version.size() == 3 && version[1] == '.' && version[0] >= '1' && version[0] <= '9' &&
            version[2] >= '0' && version[2] <= '9' && (version[0] > '1' || version[2] >= '1');
  std::string_view rest = line.substr(space + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // Spaces before the code are skipped; the code is exactly three digits followed by a space or by
  // the line's end, so "206" alone passes while "206x" and "20 OK" fail.
  if (rest.size() < 3) return false;
  int64_t code = 0;
  if (!ParseCount(rest.substr(0, 3), &code)) return false;
  if (rest.size() > 3 && rest[3] != ' ') return false;
  *status = static_cast<int>(code);
  return true;
}

// "bytes first-last/total" (total may be "*"), or "bytes */total" of a 416
// (first and last stay -1).
bool ParseContentRange(std::string_view value, RangeResponseHead* head) {
  if (value.size() < 6 || !EqualsNoCase(value.substr(0, 5), "bytes")) return false;
  value = TrimSpace(value.substr(5));
  if (!value.empty() && value.front() == '*') {
    std::string_view rest = TrimSpace(value.substr(1));
    int64_t total = -1;
    if (rest.empty() || rest.front() != '/' || !ParseCount(TrimSpace(rest.substr(1)), &total))
      return false;
    head->rangeFirst = -1;
    head->rangeLast = -1;
    head->rangeTotal = total;
    return true;
  }
  size_t dash = value.find('-');
  size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
    return false;
  int64_t first = 0, last = 0, total = -1;
  if (!ParseCount(TrimSpace(value.substr(0, dash)), &first)) return false;
  if (!ParseCount(TrimSpace(value.substr(dash + 1, slash - dash - 1)), &last)) return false;
  std::string_view total_text = TrimSpace(value.substr(slash + 1));
  if (total_text != "*" && !ParseCount(total_text, &total)) return false;
  head->rangeFirst = first;
  head->rangeLast = last;
  head->rangeTotal = total;
  return true;
}

}  // namespace

RangeResponseHead ParseRangeResponseHead(std::string_view head) {
  RangeResponseHead result;
  size_t pos = 0;
  bool first_line = true;
  while (pos < head.size()) {
    size_t end = head.find('\n', pos);
    if (end == std::string_view::npos) end = head.size();
    // The trim also drops the "\r" of a CRLF line ending, which is why "HTTP/1.1 206\r" reads as a
    // bare three-digit code.
    std::string_view line = TrimSpace(head.substr(pos, end - pos));
    pos = end + 1;
    if (first_line) {
      first_line = false;
      result.statusLine = ParseStatusLine(line, &result.status, &result.http11);
      // Without a status line no field is read, and every check then refuses the head.
      if (!result.statusLine) return result;
      continue;
    }
    if (line.empty()) break;  // end of the head
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = TrimSpace(line.substr(0, colon));
    std::string_view value = TrimSpace(line.substr(colon + 1));
    if (EqualsNoCase(name, "content-length")) {
      int64_t length = 0;
      // A malformed length is skipped as if absent; repeating the same value does not conflict.
      if (!ParseCount(value, &length)) continue;
      if (result.hasContentLength && result.contentLength != length)
        result.conflicting = true;
      result.hasContentLength = true;
      result.contentLength = length;
    } else if (EqualsNoCase(name, "etag")) {
      result.etag = std::string(value);
    } else if (EqualsNoCase(name, "location")) {
      if (!result.location.empty() && result.location != value) result.conflicting = true;
      result.location = std::string(value);
    } else if (EqualsNoCase(name, "last-modified")) {
      result.lastModified = std::string(value);
    } else if (EqualsNoCase(name, "transfer-encoding")) {
      // Only a value equal to "identity" as a whole leaves the flag clear; "chunked" or any list
      // sets it.
      if (!EqualsNoCase(value, "identity")) result.transferCoding = true;
    } else if (EqualsNoCase(name, "connection")) {
      // A list of options: "keep-alive", "close", "Upgrade, close".
      while (!value.empty()) {
        const size_t comma = value.find(',');
        const std::string_view option = TrimSpace(value.substr(0, comma));
        if (EqualsNoCase(option, "close")) result.connectionClose = true;
        if (EqualsNoCase(option, "keep-alive")) result.connectionKeepAlive = true;
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
      }
    } else if (EqualsNoCase(name, "content-range")) {
      // Parsing into a scratch head means a malformed Content-Range leaves an earlier one in
      // place; a second one differing in any of the three numbers conflicts.
      RangeResponseHead parsed;
      if (!ParseContentRange(value, &parsed)) continue;
      if (result.hasContentRange &&
          (parsed.rangeFirst != result.rangeFirst ||
           parsed.rangeLast != result.rangeLast || parsed.rangeTotal != result.rangeTotal))
        result.conflicting = true;
      result.hasContentRange = true;
      result.rangeFirst = parsed.rangeFirst;
      result.rangeLast = parsed.rangeLast;
      result.rangeTotal = parsed.rangeTotal;
    }
  }
  return result;
}

int CheckRangeResponse(const RangeResponseHead& head, int64_t first, int64_t last,
                       int64_t fileSize) {
  // This runs first, so a conflicting head is refused whatever its status, even a 404.
  if (!head.statusLine || head.conflicting) return kErrorRangeRefused;
  if ((head.status == 206 || head.status == 200) && head.transferCoding)
    return kErrorRangeRefused;
  if (head.status == 206) {
    // The Content-Range must name exactly the asked range and the file's size: bytes 100..199 of
    // 1000 need "bytes 100-199/1000", and a "*" size (-1) fails.
    if (!head.hasContentRange || head.rangeFirst != first || head.rangeLast != last ||
        head.rangeTotal != fileSize)
      return kErrorRangeRefused;
    // The length may be absent, but if present it must equal the range's length: 199 - 100 + 1 =
    // 100.
    if (head.hasContentLength && head.contentLength != last - first + 1)
      return kErrorRangeRefused;
    return 0;
  }
  if (head.status == 200) {
    // A 200 counts only when the request covered the whole file: for 1000 bytes, first 0 and last
    // 999.
    bool whole_file = first == 0 && last == fileSize - 1;
    if (!whole_file || !head.hasContentLength || head.contentLength != fileSize)
      return kErrorRangeRefused;
    return 0;
  }
  // A status that cannot carry the range: report it as it is (404 is a
  // missing file); a status outside the valid range is no answer at all.
  if (head.status < 100 || head.status > 599) return kErrorRangeRefused;
  return head.status;
}

bool IsWholeFileAnswer(const RangeResponseHead& head, int64_t fileSize) {
  // Unlike CheckRangeResponse, this ignores the asked range and also refuses a 200 that carries a
  // Content-Range.
  return head.statusLine && !head.conflicting && head.status == 200 &&
         !head.transferCoding && !head.hasContentRange && head.hasContentLength &&
         head.contentLength == fileSize;
}

bool AnswerKeepsConnection(const RangeResponseHead& head, bool noBody) {
  if (!head.statusLine || head.conflicting || head.connectionClose) return false;
  if (!head.http11 && !head.connectionKeepAlive) return false;
  // Without noBody, the body's end must come from a Content-Length and not from a close or a
  // transfer coding.
  return noBody || (head.hasContentLength && !head.transferCoding);
}

}  // namespace vespar
