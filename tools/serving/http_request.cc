/*
 * Parses what the test server reads, without any socket. FindRequestHeadEnd tells the reader when
 * a head is complete, and ParseRequestHead splits it into method, target, version and trimmed
 * fields. DecodeTargetPath turns the target into the raw byte path used for lookup. ResolveRange
 * maps a Range value onto a body size for a 200, 206 or 416 answer.
 */
#include "tools/serving/http_request.h"

#include <limits>

#include "src/platform/text.h"

namespace vespar::serving {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A position in a Range value: digits only.
bool ParseCount(std::string_view s, int64_t* value) {
  // Positions are bounded to int64_t; the tests expect "99999999999999999999-" to give kNone
  // through this check.
  return ParseDecimal(s, 0, std::numeric_limits<int64_t>::max(), value);
}

}  // namespace

size_t FindRequestHeadEnd(std::string_view bytes) {
  // Whichever terminator comes first wins. For "GET / HTTP/1.0\n\n" only "\n\n" is found, at 14,
  // giving 16.
  size_t crlf = bytes.find("\r\n\r\n");
  size_t lf = bytes.find("\n\n");
  if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf))
    return crlf + 4;
  if (lf != std::string_view::npos) return lf + 2;
  return 0;
}

std::optional<std::string> RequestHead::Field(std::string_view name) const {
  for (const auto& [n, v] : fields) {
    if (EqualsNoCase(n, name)) return v;
  }
  return std::nullopt;
}

// Resets *out first, so nothing stays from an earlier parse. Extra blanks after the method are
// skipped, and the target ends at the next blank. With no second blank the version stays empty.
bool ParseRequestHead(std::string_view head, RequestHead* out) {
  *out = RequestHead();
  size_t eol = head.find('\n');
  std::string_view line = TrimSpace(head.substr(0, eol));
  size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos || sp1 == 0) return false;
  out->method = std::string(line.substr(0, sp1));
  std::string_view rest = line.substr(sp1 + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  size_t sp2 = rest.find(' ');
  out->target = std::string(rest.substr(0, sp2));
  if (out->target.empty()) return false;
  if (sp2 != std::string_view::npos) out->version = std::string(TrimSpace(rest.substr(sp2 + 1)));

  std::string_view fields = eol == std::string_view::npos ? "" : head.substr(eol + 1);
  while (!fields.empty()) {
    size_t end = fields.find('\n');
    std::string_view field = TrimSpace(fields.substr(0, end));
    fields = end == std::string_view::npos ? "" : fields.substr(end + 1);
    size_t colon = field.find(':');
    // Lines without a colon are skipped. The split is at the first colon, so "User-Agent:;x" gives
    // ";x". Repeated names are all kept in order, and Field returns the first.
    if (field.empty() || colon == std::string_view::npos) continue;
    out->fields.emplace_back(std::string(TrimSpace(field.substr(0, colon))),
                             std::string(TrimSpace(field.substr(colon + 1))));
  }
  return true;
}

std::string DecodeTargetPath(std::string_view target) {
  std::string_view t = target;
  if (t.size() >= 7 && EqualsNoCase(t.substr(0, 7), "http://")) {
    t.remove_prefix(7);
    size_t slash = t.find('/');
    t = slash == std::string_view::npos ? std::string_view() : t.substr(slash);
  }
  size_t cut = t.find_first_of("?#");
  if (cut != std::string_view::npos) t = t.substr(0, cut);

  std::string path = "/";
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '%' && i + 2 < t.size() && HexValue(t[i + 1]) >= 0 && HexValue(t[i + 2]) >= 0) {
      c = static_cast<char>(HexValue(t[i + 1]) * 16 + HexValue(t[i + 2]));
      i += 2;
      path.push_back(c);  // a decoded "%2F" is a byte of the name, not a separator
      continue;
    }
    // Literal slashes merge with the previous one: "//client/a" becomes "/client/a", and the
    // target's leading "/" merges with the initial one. Decoded bytes skip this check above, so
    // "%2F%2F" stays as two bytes.
    if (c == '/' && path.back() == '/') continue;
    path.push_back(c);
  }
  return path;
}

RangeResult ResolveRange(std::string_view value, int64_t size, ByteRange* range) {
  std::string_view v = TrimSpace(value);
  if (v.size() < 6 || !EqualsNoCase(v.substr(0, 6), "bytes=")) return RangeResult::kNone;
  v.remove_prefix(6);
  size_t dash = v.find('-');
  if (dash == std::string_view::npos) return RangeResult::kNone;
  std::string_view a = TrimSpace(v.substr(0, dash));
  std::string_view b = TrimSpace(v.substr(dash + 1));
  int64_t first = 0;
  int64_t last = 0;
  if (a.empty()) {  // suffix range: the last n bytes
    int64_t n = 0;
    if (!ParseCount(b, &n)) return RangeResult::kNone;
    // A zero-length suffix, or any suffix of an empty body, cannot be met.
    if (n == 0 || size == 0) return RangeResult::kUnsatisfiable;
    // Example: "bytes=-10" of 1000 bytes gives 990..999; "bytes=-5000" gives 0..999.
    first = n >= size ? 0 : size - n;
    last = size - 1;
  } else {
    if (!ParseCount(a, &first)) return RangeResult::kNone;
    if (b.empty()) {
      last = size - 1;
    } else if (!ParseCount(b, &last) || last < first) {
      return RangeResult::kNone;
    }
    // This is checked before clamping, so "bytes=1000-1001" of 1000 bytes is 416, while
    // "bytes=990-5000" becomes 990..999. *range is written only on kSatisfiable.
    if (first >= size) return RangeResult::kUnsatisfiable;
    if (last >= size) last = size - 1;
  }
  range->first = first;
  range->last = last;
  return RangeResult::kSatisfiable;
}

}  // namespace vespar::serving
