/*
 * Table test of FindHeadEnd, covering incomplete heads, leading blank lines and embedded NUL
 * bytes; Printable escapes control bytes so that each trace stays readable on one line.
 */
#include "src/net/http_head.h"

#include <gtest/gtest.h>

#include <string>

namespace vespar {
namespace {

using namespace std::string_view_literals;

// "\r", "\n" and NUL are written as two-character escapes; every other byte is copied as is.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\0') out += "\\0";
    else out.push_back(c);
  }
  return out;
}

constexpr size_t kNone = std::string_view::npos;

// "a\r\n\r\nbody\r\n\r\n" gives 1, the first mark after position 0. A lone leading "\r\n\r\n"
// gives none, but a later mark is still found at 19. The sv literal keeps the NUL, so the mark at
// 21 is reached.
TEST(HttpHeadTest, FindHeadEnd) {
  static const struct {
    std::string_view bytes;
    size_t end;
  } kCases[] = {
      {"", kNone},
      {"HTTP/1.0 200 OK\r\n\r\n", 15},
      {"HTTP/1.0 200 OK\r\n\r", kNone},
      {"HTTP/1.0 200 OK\r\nA: b\r\n", kNone},
      {"a\r\n\r\nbody\r\n\r\n", 1},
      // An empty line at the very start is not the end of a head.
      {"\r\n\r\n", kNone},
      {"\r\n\r\nHTTP/1.0 200 OK\r\n", kNone},
      {"\r\n\r\nHTTP/1.0 200 OK\r\n\r\n", 19},
      {"\n\n", kNone},
      {"HTTP/1.0 200 OK\r\nX: \0\r\n\r\n"sv, 21},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Printable(c.bytes));
    EXPECT_EQ(FindHeadEnd(c.bytes), c.end);
  }
}

}  // namespace
}  // namespace vespar
