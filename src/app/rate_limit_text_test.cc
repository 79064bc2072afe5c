/*
 * Table tests for ParseRateLimit and FormatRateLimit: suffixes in both cases, surrounding blanks,
 * rejected shapes and the unit the formatter picks.
 */
#include "src/app/rate_limit_text.h"

#include <gtest/gtest.h>

namespace vespar {
namespace {

TEST(RateLimitTextTest, ReadsNumbersWithTheSuffixesOfWgetAndCurl) {
  static const struct {
    const char* text;
    bool ok;
    int64_t value;
  } kCases[] = {
      {"0", true, 0},
      {"1000", true, 1000},
      {"100k", true, 102400},
      {"100K", true, 102400},
      {"2M", true, 2097152},
      {"1.5m", true, 1572864},
      {"1G", true, 1073741824},
      {" 2M ", true, 2097152},
      {"", false, 0},
      {"M", false, 0},
      {"-1", false, 0},
      {"1.2.3", false, 0},
      {"2MB", false, 0},
      {"2 M", false, 0},
      {"fast", false, 0},
      {"99999999999999999999G", false, 0},
  };
  for (const auto& c : kCases) {
    // -7 is a sentinel; only successful parses have their value compared, since a rejected text's
    // output is not checked.
    int64_t value = -7;
    EXPECT_EQ(ParseRateLimit(c.text, &value), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}

// 1.5 MB shows a kept decimal; the other values land on whole units, whose ".00" is dropped.
TEST(RateLimitTextTest, WritesTheLimitInTheWindowsUnits) {
  static const struct {
    int64_t value;
    const char16_t* text;
  } kCases[] = {
      {100, u"100 Bytes/sec"},
      {512 << 10, u"512 KB/sec"},
      {1 << 20, u"1 MB/sec"},
      {1572864, u"1.5 MB/sec"},
      {20 << 20, u"20 MB/sec"},
      {1073741824, u"1 GB/sec"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FormatRateLimit(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace vespar
