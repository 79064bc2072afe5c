/*
 * Turns one request into a ResponsePlan. The fault's pacing fields are copied first, and a
 * raw_response fault is sent verbatim, skipping everything else. Otherwise a status is chosen in
 * fixed precedence: 501 for other methods, then the fault's status, 404 for a missing body, and
 * finally the range outcome. Any status other than 200 or 206 gets a small HTML status page as its
 * body. The body may then be framed as a single chunk. The head is built next, followed by pieces
 * that point into the shared body and any extra bytes; send_limit comes from cut_after.
 */
#include "tools/serving/response_plan.h"

#include <algorithm>
#include <cstdio>

#include "tools/serving/http_request.h"

namespace vespar::serving {

namespace {

// Wraps the text in a shared const string, so pieces can slice it without copying.
std::shared_ptr<const std::string> Share(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

// A piece covering the whole string.
void AddAll(std::vector<Piece>* pieces, std::shared_ptr<const std::string> data) {
  size_t n = data->size();
  pieces->push_back(Piece{std::move(data), 0, n});
}

// For example, 404 gives "<html><body><h1>404 Not Found</h1></body></html>\r\n"; snprintf
// truncates anything longer than the buffer.
std::string StatusPage(int status) {
  char page[128];
  std::snprintf(page, sizeof page, "<html><body><h1>%d %s</h1></body></html>\r\n", status,
                ReasonPhrase(status));
  return page;
}

}  // namespace

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

ResponsePlan PlanResponse(std::string_view method, const std::optional<std::string>& range,
                          const Resource& resource, const Fault& fault,
                          const ResponseOptions& options) {
  ResponsePlan plan;
  plan.stall_before_head = fault.stall_before_head;
  plan.ending = fault.ending;
  plan.drip_bytes = fault.drip_bytes;
  plan.drip_interval_ms = fault.drip_interval_ms;
  // A positive fault rate overrides the server's rate, and zero or less falls back to the option.
  plan.rate_bytes_per_second =
      fault.rate_bytes_per_second > 0 ? fault.rate_bytes_per_second : options.rate_bytes_per_second;

  // The raw bytes go out as they are: status and head_size stay 0, so cut_after counts from the
  // first raw byte.
  if (fault.raw_response) {
    AddAll(&plan.pieces, Share(*fault.raw_response));
    if (fault.cut_after >= 0) plan.send_limit = fault.cut_after;
    return plan;
  }

  const bool head_only = method == "HEAD";
  std::shared_ptr<const std::string> body = resource.body;
  std::string content_type = resource.content_type;
  size_t first = 0;
  size_t length = 0;
  std::string content_range;

  // The method check comes first, so even a fault status cannot replace 501 for a method other
  // than GET or HEAD.
  if (method != "GET" && method != "HEAD") {
    plan.status = 501;
  } else if (fault.status != 0) {
    // Fault status is checked before the body, so a faulted path needs no resource.
    plan.status = fault.status;
  } else if (!body) {
    plan.status = 404;
  } else {
    ByteRange r;
    // With ignore_range, a ranged request gets the full 200 answer.
    RangeResult rr = range && !fault.ignore_range
                         ? ResolveRange(*range, static_cast<int64_t>(body->size()), &r)
                         : RangeResult::kNone;
    if (rr == RangeResult::kSatisfiable) {
      plan.status = 206;
      first = static_cast<size_t>(r.first);
      // The range is inclusive: first 10, last 19 on a 100-byte body gives length 10 and "bytes
      // 10-19/100".
      length = static_cast<size_t>(r.last - r.first + 1);
      content_range = "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" +
                      std::to_string(body->size());
    } else if (rr == RangeResult::kUnsatisfiable) {
      plan.status = 416;
      content_range = "bytes */" + std::to_string(body->size());
    } else {
      plan.status = 200;
      length = body->size();
    }
  }
  // This covers 416 and every fault status, 304 included: the real body is replaced by the status
  // page.
  if (plan.status != 200 && plan.status != 206) {
    body = Share(StatusPage(plan.status));
    content_type = "text/html";
    first = 0;
    length = body->size();
  }
  // A fault Content-Range replaces the computed one for any status, 200 included.
  if (fault.content_range) content_range = *fault.content_range;

  // With chunked coding the body goes out as one framed chunk.
  if (fault.chunked && length > 0) {
    char size_line[32];
    // The size is written in hex: 300 bytes give "12c\r\n", then the data, "\r\n", and the
    // terminating zero chunk. The slice is copied here because it is framed.
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", length);
    body = Share(size_line + body->substr(first, length) + "\r\n0\r\n\r\n");
    first = 0;
    length = body->size();
  } else if (fault.chunked) {
    // An empty body sends only the terminating zero chunk.
    body = Share("0\r\n\r\n");
    length = body->size();
  }
  // -1 under chunked coding, where no Content-Length is written anyway.
  const int64_t true_length = fault.chunked ? -1 : static_cast<int64_t>(length);

  std::string head = options.status_version + " " + std::to_string(plan.status) + " " +
                     ReasonPhrase(plan.status) + "\r\n";
  if (!content_type.empty()) head += "Content-Type: " + content_type + "\r\n";
  if (fault.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (fault.length == LengthFault::kNormal) {
    head += "Content-Length: " + std::to_string(true_length) + "\r\n";
  } else if (fault.length == LengthFault::kWrong) {
    head += "Content-Length: " + std::to_string(fault.wrong_length) + "\r\n";
  }
  if (!content_range.empty()) head += "Content-Range: " + content_range + "\r\n";
  if (plan.status == 200 || plan.status == 206) head += "Accept-Ranges: bytes\r\n";
  if (options.connection_close) head += "Connection: close\r\n";
  // Appended verbatim just before the blank line, so each line needs its own "\r\n".
  head += fault.extra_head_lines;
  head += "\r\n";

  // Recorded before the head string is moved into a piece.
  plan.head_size = head.size();
  AddAll(&plan.pieces, Share(std::move(head)));
  // HEAD sends only the head, whose Content-Length still names the body length.
  if (!head_only) {
    if (length > 0) plan.pieces.push_back(Piece{body, first, length});
    if (fault.extra_bytes > 0) {
      // Extra bytes come first from the real body bytes after the slice, then 'X' filler. A
      // 100-byte body with range 0-49 and extra_bytes 70 sends bytes 50-99 plus 20 'X'. A full 200
      // body has nothing after it, so all 70 are filler.
      size_t next = first + length;
      size_t from_body = next < body->size()
                             ? std::min(body->size() - next, static_cast<size_t>(fault.extra_bytes))
                             : 0;
      if (from_body > 0) plan.pieces.push_back(Piece{body, next, from_body});
      size_t filler = static_cast<size_t>(fault.extra_bytes) - from_body;
      if (filler > 0) AddAll(&plan.pieces, Share(std::string(filler, 'X')));
    }
  }
  // cut_after counts body bytes after the head: a 120-byte head with cut_after 10 gives send_limit
  // 130, for HEAD too.
  if (fault.cut_after >= 0) plan.send_limit = static_cast<int64_t>(plan.head_size) + fault.cut_after;
  return plan;
}

}  // namespace vespar::serving
