/*
 * Each case is fed once whole and once a byte at a time, and both must reach the same state and
 * body. Bytes can therefore be split anywhere without changing the result. With a limit of 100,
 * "65" (101 bytes) is over it. The "data longer than its size" case still keeps the two declared
 * bytes "ab".
 */
#include "src/bootstrap/chunked_body.h"

#include <gtest/gtest.h>

namespace vespar {
namespace {

using State = ChunkedBody::State;

TEST(ChunkedBodyTest, DecodesWholeAndByteByByte) {
  static const struct {
    const char* name;
    std::string_view bytes;
    State state;
    const char* body;
  } kCases[] = {
      {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", State::kDone, "hello world"},
      {"upper and lower hex", "a\r\n0123456789\r\nA\r\nabcdefghij\r\n0\r\n\r\n", State::kDone,
       "0123456789abcdefghij"},
      {"extensions, bare line ends, a trailer", "3;x=y\n<a>\n0\nX-T: 1\n\n", State::kDone, "<a>"},
      {"bytes after the end are ignored", "1\r\na\r\n0\r\n\r\nHTTP/1.1 200", State::kDone, "a"},
      {"not yet ended", "5\r\nhel", State::kMore, "hel"},
      {"last chunk without its blank line", "1\r\na\r\n0\r\n", State::kMore, "a"},
      {"no size", "\r\nhello\r\n", State::kBroken, ""},
      {"not hex", "<html>\r\n", State::kBroken, ""},
      {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n", State::kBroken, "ab"},
      {"over the limit", "65\r\n", State::kBroken, ""},
      {"size that overflows", "ffffffffffffffffffff\r\n", State::kBroken, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ChunkedBody whole(100);
    EXPECT_EQ(whole.Feed(c.bytes), c.state);
    EXPECT_EQ(whole.body(), c.body);
    ChunkedBody drip(100);
    for (char b : c.bytes) drip.Feed(std::string_view(&b, 1));
    EXPECT_EQ(drip.state(), c.state);
    EXPECT_EQ(drip.body(), c.body);
  }
}

TEST(ChunkedBodyTest, ALineThatNeverEndsIsBroken) {
  ChunkedBody body(1 << 20);
  // Exactly kMaxLine bytes without a line end are still allowed; the next byte breaks the body.
  EXPECT_EQ(body.Feed(std::string(4096, '1')), State::kMore);
  EXPECT_EQ(body.Feed("1"), State::kBroken);
}

}  // namespace
}  // namespace vespar
