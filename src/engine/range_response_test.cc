/*
 * Checks the head parser and the three verdicts built on it with tables of raw heads. Each head
 * goes through ParseRangeResponseHead before the function under test, so each row exercises
 * parsing and judgement together, and SCOPED_TRACE names any failing row.
 */
#include "src/engine/range_response.h"

#include <string>

#include <gtest/gtest.h>

#include "src/engine/messages.h"

namespace vespar {
namespace {

// The mixed-case "content-RANGE" and the spaces around Content-Length's value show that field
// names match without regard to case and that values are trimmed; the unknown Server field is
// passed over.
TEST(RangeResponseTest, ParsesStatusAndFields) {
  RangeResponseHead h = ParseRangeResponseHead(
      "HTTP/1.1 206 Partial Content\r\nServer: x\r\ncontent-RANGE: bytes 100-199/1000\r\n"
      "Content-Length:  100 \r\n\r\n");
  EXPECT_TRUE(h.statusLine);
  EXPECT_EQ(h.status, 206);
  EXPECT_TRUE(h.hasContentRange);
  EXPECT_EQ(h.rangeFirst, 100);
  EXPECT_EQ(h.rangeLast, 199);
  EXPECT_EQ(h.rangeTotal, 1000);
  // hasContentLength separates a length that was sent from the default of -1.
  EXPECT_TRUE(h.hasContentLength);
  EXPECT_EQ(h.contentLength, 100);
  // Each field appears once, so nothing repeats with another value.
  EXPECT_FALSE(h.conflicting);
}

// The rows cover three outcomes: 0 for an exact body, the status itself for 404, 416, 500 and 302,
// and kErrorRangeRefused for any head that cannot be used.
TEST(RangeResponseTest, Verdicts) {
  // Requested: bytes 100-199 of a 1000-byte file, unless the case says so.
  static const struct {
    const char* name;
    std::string head;
    int64_t first, last, size;
    int expected;
  } kCases[] = {
      {"exact 206", "HTTP/1.1 206 Partial\r\nContent-Range: bytes 100-199/1000\r\n\r\n",
       100, 199, 1000, 0},
      {"206 with matching length",
       "HTTP/1.0 206 Partial\r\nContent-Range: bytes 100-199/1000\r\nContent-Length: 100\r\n\r\n",
       100, 199, 1000, 0},
      {"206 without reason phrase", "HTTP/1.1 206\r\nContent-Range: bytes 100-199/1000\r\n\r\n",
       100, 199, 1000, 0},
      {"206 other start", "HTTP/1.1 206 P\r\nContent-Range: bytes 0-199/1000\r\n\r\n",
       100, 199, 1000, kErrorRangeRefused},
      {"206 other end", "HTTP/1.1 206 P\r\nContent-Range: bytes 100-999/1000\r\n\r\n",
       100, 199, 1000, kErrorRangeRefused},
      {"206 other file size", "HTTP/1.1 206 P\r\nContent-Range: bytes 100-199/2000\r\n\r\n",
       100, 199, 1000, kErrorRangeRefused},
      {"206 unknown size", "HTTP/1.1 206 P\r\nContent-Range: bytes 100-199/*\r\n\r\n",
       100, 199, 1000, kErrorRangeRefused},
      {"206 without Content-Range", "HTTP/1.1 206 P\r\nContent-Length: 100\r\n\r\n",
       100, 199, 1000, kErrorRangeRefused},
      {"206 wrong length",
       "HTTP/1.1 206 P\r\nContent-Range: bytes 100-199/1000\r\nContent-Length: 900\r\n\r\n",
       100, 199, 1000, kErrorRangeRefused},
      {"206 two different ranges",
       "HTTP/1.1 206 P\r\nContent-Range: bytes 100-199/1000\r\nContent-Range: bytes 0-99/1000\r\n\r\n",
       100, 199, 1000, kErrorRangeRefused},
      {"206 garbage range", "HTTP/1.1 206 P\r\nContent-Range: bytes 1x0-199/1000\r\n\r\n",
       100, 199, 1000, kErrorRangeRefused},
      // A server that ignores Range answers 200 with the whole file.
      {"200 for a partial range", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n",
       100, 199, 1000, kErrorRangeRefused},
      {"200 for the whole file", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n",
       0, 999, 1000, 0},
      {"200 whole file, other length", "HTTP/1.1 200 OK\r\nContent-Length: 999\r\n\r\n",
       0, 999, 1000, kErrorRangeRefused},
      {"200 whole file, no length", "HTTP/1.1 200 OK\r\n\r\n", 0, 999, 1000,
       kErrorRangeRefused},
      {"200 two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Length: 5\r\n\r\n",
       0, 999, 1000, kErrorRangeRefused},
      // A framed body is not the file's bytes.
      {"206 chunked",
       "HTTP/1.1 206 P\r\nContent-Range: bytes 100-199/1000\r\nTransfer-Encoding: chunked\r\n\r\n",
       100, 199, 1000, kErrorRangeRefused},
      {"200 whole file chunked",
       "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nTransfer-Encoding: Chunked\r\n\r\n",
       0, 999, 1000, kErrorRangeRefused},
      {"206 identity coding",
       "HTTP/1.1 206 P\r\nContent-Range: bytes 100-199/1000\r\nTransfer-Encoding: identity\r\n\r\n",
       100, 199, 1000, 0},
      // Other statuses are reported as they are.
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 20\r\n\r\n", 100, 199, 1000, 404},
      {"416", "HTTP/1.1 416 Range Not Satisfiable\r\n\r\n", 100, 199, 1000, 416},
      {"500", "HTTP/1.0 500 Oops\r\n\r\n", 100, 199, 1000, 500},
      {"302", "HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n", 100, 199, 1000, 302},
      // No usable status line.
      {"garbage", "garbage\r\n\r\n", 100, 199, 1000, kErrorRangeRefused},
      {"status of two digits", "HTTP/1.1 20 OK\r\n\r\n", 100, 199, 1000, kErrorRangeRefused},
      {"status glued to text", "HTTP/1.1 206x\r\n\r\n", 100, 199, 1000, kErrorRangeRefused},
      {"empty", "", 100, 199, 1000, kErrorRangeRefused},
  };
  // Rows worth tracing: "206 unknown size" parses its "*" total as -1, which never equals 1000;
  // "status glued to text" fails because the fourth character of "206x" is not a space; "302"
  // comes back as a status, because this check follows no Location.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each call gets the row's own first, last and size, so the 200 rows can ask for 0..999 while
    // the rest ask for 100..199.
    EXPECT_EQ(CheckRangeResponse(ParseRangeResponseHead(c.head), c.first, c.last, c.size),
              c.expected);
  }
}

// Of a 1000-byte file.
TEST(RangeResponseTest, WholeFileAnswers) {
  // No range is passed, so IsWholeFileAnswer judges the head alone against the 1000-byte size.
  static const struct {
    const char* name;
    std::string head;
    bool whole;
  } kCases[] = {
      {"200 with the file's length", "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n", true},
      {"200 with another length: the file changed",
       "HTTP/1.0 200 OK\r\nContent-Length: 1200\r\n\r\n", false},
      {"200 without a length", "HTTP/1.0 200 OK\r\n\r\n", false},
      {"200 chunked",
       "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nTransfer-Encoding: chunked\r\n\r\n",
       false},
      {"200 with a Content-Range",
       "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Range: bytes 0-999/1000\r\n\r\n",
       false},
      {"200 with two lengths",
       "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Length: 10\r\n\r\n", false},
      {"206", "HTTP/1.1 206 P\r\nContent-Range: bytes 0-999/1000\r\nContent-Length: 1000\r\n\r\n",
       false},
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 1000\r\n\r\n", false},
  };
  // A 200 passes only with no Content-Range, a single Content-Length of 1000 and no transfer
  // coding; a 206 never passes, even one covering the whole file.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsWholeFileAnswer(ParseRangeResponseHead(c.head), 1000), c.whole);
  }
}

// Whether the connection an answer came on can carry the next request.
TEST(RangeResponseTest, AnswersThatKeepTheirConnection) {
  static const struct {
    const char* head;
    bool noBody;  // the answer to a HEAD
    bool keeps;
  } kCases[] = {
      {"HTTP/1.1 206 Partial Content\r\nContent-Length: 10\r\n\r\n", false, true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n", false, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nconnection: Upgrade, CLOSE\r\n\r\n", false,
       false},
      {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n", false, false},
      {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\nConnection: Keep-Alive\r\n\r\n", false, true},
      // The body's end is known only from a length.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", false, false},
      {"HTTP/1.1 200 OK\r\n\r\n", false, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", false, false},
      // A HEAD's answer has no body, whatever its fields say.
      {"HTTP/1.1 200 OK\r\n\r\n", true, true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true, true},
      {"HTTP/1.0 200 OK\r\n\r\n", true, false},
      {"HTTP/1.10 200 OK\r\n\r\n", true, false},
      {"HTTP/2.0 200 OK\r\n\r\n", true, true},
      {"garbage\r\n\r\n", true, false},
  };
  // Traces: "HTTP/1.10" has a four-character version, so http11 is false and even a HEAD's answer
  // closes; "HTTP/2.0" counts as 1.1 or later; "Upgrade, CLOSE" is read as a list containing
  // "close"; two different Content-Lengths conflict, so the connection closes.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(AnswerKeepsConnection(ParseRangeResponseHead(c.head), c.noBody), c.keeps);
  }
}

}  // namespace
}  // namespace vespar
