/*
 * Checks ParseListingHead and ListingHeadResultCode against tables of raw response heads, each row
 * under its own SCOPED_TRACE so a failure names the head. The first table pairs each head with its
 * outcome, its length and its result code. The second asks how a 200 body ends. The third reads
 * the status number and the Location kept for an answer other than 200. The parser lower-cases the
 * head, so mixed-case field names must read the same.
 */
#include "src/bootstrap/listing_head.h"

#include <gtest/gtest.h>

namespace vespar {
namespace {

TEST(ListingHeadTest, StatusAndLength) {
  using O = ListingHeadOutcome;
  // Blanks inside the length value are dropped, so "1 2 3" reads 123. The result code expected for
  // kOk is 0.
  static const struct {
    const char* head;
    ListingHeadOutcome outcome;
    int64_t length;
    int code;
  } kCases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", O::kOk, 1234, 0},
      {"HTTP/1.0 200 OK\r\nCONTENT-LENGTH:77\r\nServer: x\r\n\r\n", O::kOk, 77, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1 2 3\r\n\r\n", O::kOk, 123, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", O::kOk, 0, 0},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\n", O::kNotFound, 0, -7},
      {"HTTP/1.1 500 Oops\r\n\r\n", O::kNotFound, 0, -7},
      // No second blank at all: the status reads as empty.
      {"HTTP/1.1 200\r\nContent-Length:5\r\n\r\n", O::kNotFound, 0, -7},
      // The second blank is found in a later line.
      {"HTTP/1.1 200\r\nContent-Length: 5\r\n\r\n", O::kStatusLineBroken, 0, -6},
      {"HTTP/2 200 OK\r\nContent-Length: 5\r\n\r\n", O::kNoStatusLine, 0, -5},
      {"HTTP/1.1\r\n\r\n", O::kNoStatusLine, 0, -5},
      {"HTTP/1.1 200 OK\r\nContent-Length\r\nX: y\r\n\r\n", O::kLengthBroken, 0, -9},
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", O::kLengthBroken, 0, -9},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.head);
    ListingHead head = ParseListingHead(c.head);
    EXPECT_EQ(head.outcome, c.outcome);
    // A length is compared only for kOk, so the 0 written in the other rows is never checked.
    if (c.outcome == O::kOk) {
      EXPECT_EQ(head.contentLength, c.length);
    }
    EXPECT_EQ(ListingHeadResultCode(head.outcome), c.code);
  }
}

TEST(ListingHeadTest, HowTheBodyEnds) {
  using E = ListingBodyEnd;
  // A chunked transfer wins over a Content-Length beside it and leaves contentLength at 0.
  // "identity" is not chunked. A head with neither field ends at the close, also with length 0.
  static const struct {
    const char* head;
    ListingBodyEnd end;
    int64_t length;
  } kCases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", E::kLength, 12},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", E::kChunked, 0},
      {"HTTP/1.1 200 OK\r\ntransfer-encoding:Chunked\r\nContent-Length: 5\r\n\r\n",
       E::kChunked, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nContent-Length: 5\r\n\r\n",
       E::kLength, 5},
      {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", E::kClose, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.head);
    ListingHead head = ParseListingHead(c.head);
    EXPECT_EQ(head.outcome, ListingHeadOutcome::kOk);
    EXPECT_EQ(head.bodyEnd, c.end);
    EXPECT_EQ(head.contentLength, c.length);
  }
}

TEST(ListingHeadTest, StatusAndLocationOfAnAnswerOtherThan200) {
  // Every row is a non-200 answer. A status that is not three digits, such as "30x", gives 0.
  // Location loses its trailing blank but keeps its case.
  static const struct {
    const char* head;
    int status;
    const char* location;
  } kCases[] = {
      {"HTTP/1.1 301 Moved Permanently\r\nLocation: /Client/\r\n\r\n", 301, "/Client/"},
      {"HTTP/1.0 302 Found\r\nlocation:http://h:81/x/ \r\n\r\n", 302, "http://h:81/x/"},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 404, ""},
      {"HTTP/1.1 30x Odd\r\nLocation: /x/\r\n\r\n", 0, "/x/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.head);
    ListingHead head = ParseListingHead(c.head);
    EXPECT_EQ(head.outcome, ListingHeadOutcome::kNotFound);
    EXPECT_EQ(head.status, c.status);
    EXPECT_EQ(head.location, c.location);
  }
}

}  // namespace
}  // namespace vespar
