/*
 * Checks the display arithmetic against fixed tables of inputs and expected texts: duration
 * padding, truncated byte sizes, the average rate with its remaining time, row speed and path
 * shortening. Each table loop traces its case, so a failing row names its input.
 */
#include "src/app/display_format.h"

#include <gtest/gtest.h>

#include "src/platform/code_page.h"

namespace vespar {
namespace {

// 36000 seconds has no minutes, so its minute field is empty and only the two blanks stand between
// the hours and "00" seconds.
TEST(FormatDurationTest, PadsAndKeepsBothSeparators) {
  static const struct {
    int64_t seconds;
    const char16_t* text;
  } kCases[] = {
      {3725, u" 1시간  2분 05초"},
      {65, u"  1분 05초"},
      {59, u"  59초"},
      {0, u"  00초"},
      {4, u"  04초"},
      {36000, u"10시간  00초"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(FormatDuration(c.seconds), c.text);
  }
}

// 1535 bytes is 1.499 KB and reads 1.49, not 1.50, because hundredths are truncated. 1048575 stays
// in KB because its KB count, 1023, is under 1024.
TEST(FormatByteSizeTest, ShortTextWithUnitTruncated) {
  static const struct {
    int64_t bytes;
    const char16_t* text;
  } kCases[] = {
      {0, u"0 Bytes"},
      {999, u"999 Bytes"},
      {1023, u"1023 Bytes"},
      {1024, u"1.00 KB"},
      {1535, u"1.49 KB"},
      {1536, u"1.50 KB"},
      {10 * 1024 + 1023, u"10.9 KB"},
      {1048575, u"1023 KB"},
      {1048576, u"1.00 MB"},
      {1250000, u"1.19 MB"},
      {int64_t{5} * 1024 * 1024 * 1024, u"5.00 GB"},
      {INT64_MAX, u"7.99 EB"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ToUtf8(FormatByteSize(c.bytes)), ToUtf8(c.text));
  }
}

TEST(ComputeRateTest, BytesPerSecondWithoutTruncatingToThousands) {
  // 2,500,000 bytes over 2000 ms: 1,250,000 B/s; 5,000,000 left take 4 s.
  RateFigures f = ComputeRate(2500000, 0, 3000, 1000, 7500000);
  ASSERT_TRUE(f.computed);
  EXPECT_EQ(f.rate, 1250000);
  ASSERT_TRUE(f.hasRemaining);
  EXPECT_EQ(f.remaining, 4);
  EXPECT_EQ(FormatDuration(f.remaining), u"  04초");

  // A slow line: the rate below 1 KB/s is what arrived, and the remaining
  // time shows.
  static const struct {
    int64_t received;
    uint32_t now;
    int64_t total;
    int64_t rate;
    int64_t remaining;
  } kSlow[] = {
      {999, 1000, 5000, 999, 4},
      {600, 1000, 60600, 600, 100},
      {1800, 3000, 1800 + 600 * 3600, 600, 3600},
      {1999, 2000, 10000, 999, 8},
      {1500, 1000, 1500, 1500, 0},
  };
  // Every slow case starts at tick 0 with nothing received before. 1800 bytes over 3000 ms is 600
  // B/s, and 2,160,000 bytes left take 3600 s. In the last case nothing is left, yet the positive
  // rate still sets hasRemaining, with 0 seconds.
  for (const auto& c : kSlow) {
    SCOPED_TRACE(c.received);
    f = ComputeRate(c.received, 0, c.now, 0, c.total);
    EXPECT_TRUE(f.computed);
    EXPECT_EQ(f.rate, c.rate);
    EXPECT_TRUE(f.hasRemaining);
    EXPECT_EQ(f.remaining, c.remaining);
  }

  // Nothing new since the start: rate 0, remaining left as it was.
  f = ComputeRate(5000, 5000, 1000, 0, 9000);
  EXPECT_EQ(f.rate, 0);
  EXPECT_FALSE(f.hasRemaining);
  // Huge amounts do not overflow.
  f = ComputeRate(INT64_MAX / 2, 0, 1000, 0, INT64_MAX);
  // INT64_MAX / 2 times 1000 passes 64 bits; the 128-bit product divided by 1000 ms returns it
  // whole.
  EXPECT_EQ(f.rate, INT64_MAX / 2);

  // Only bytes since the last start count.
  f = ComputeRate(3000000, 1000000, 2000, 0, 10000000);
  EXPECT_EQ(f.rate, 1000000);

  // Same millisecond as the start: nothing computed, no division by zero.
  EXPECT_FALSE(ComputeRate(100, 0, 5, 5, 1000).computed);

  // The tick counter wraps at 2^32.
  f = ComputeRate(2000000, 0, 1000, UINT32_MAX - 999, 4000000);
  // From UINT32_MAX - 999 to tick 1000 is 2000 ms across the wrap, so 2,000,000 bytes give
  // 1,000,000 B/s.
  EXPECT_EQ(f.rate, 1000000);
}

TEST(RowSpeedTest, BytesOverSecondsSinceStart) {
  // 99 ms falls under the tenth-of-a-second floor and gives 0, while exactly 100 ms counts. The
  // last case spans the wrap, 1000 ms in all.
  EXPECT_EQ(RowSpeed(1000000, 2000, 0), 500000);
  EXPECT_EQ(RowSpeed(1000000, 99, 0), 0);
  EXPECT_EQ(RowSpeed(1000, 100, 0), 10000);
  EXPECT_EQ(RowSpeed(3000, 500, UINT32_MAX - 499), 3000);
}

}  // namespace
// At limit 12 not even ".../" and the name fit in 11, so the name, trailing slash included, is cut
// to 8 characters plus "...". The Korean case counts UTF-16 units.
TEST(CompactPathTest, KeepsTheStartAndTheLastNameWithinTheLimit) {
  static const struct {
    const char16_t* path;
    int max;
    const char16_t* want;
  } kCases[] = {
      {u"/home/player/Downloads/", 45, u"/home/player/Downloads/"},
      // 44 characters fit a limit of 45 (the terminator counts).
      {u"/home/player/aaaaaaaaaaaaaaaaaaaa/Downloads/", 45, u"/home/player/aaaaaaaaaaaaaaaaaaaa/Downloads/"},
      {u"/home/player/aaaaaaaaaaaaaaaaaaaaa/Downloads/", 45, u"/home/player/aaaaaaaaaaaaaaaaa.../Downloads/"},
      {u"/home/player/게임/다운로드/클라이언트/", 20, u"/home/pla.../클라이언트/"},
      {u"/a/averyveryveryverylongname/", 12, u"averyver..."},
      {u"", 45, u""},
      {u"/home/player/Downloads/", 4, u"/home/player/Downloads/"},
  };
  for (const auto& c : kCases) {
    const std::u16string got = CompactPath(c.path, c.max);
    EXPECT_EQ(got, c.want) << ToUtf8(c.path) << " max " << c.max << " gave " << ToUtf8(got);
    // Limits under 5 return the path unchanged, so the length bound is checked only from 5 up.
    if (c.max >= 5) {
      EXPECT_LE(got.size(), static_cast<size_t>(c.max - 1)) << ToUtf8(c.path);
    }
  }
}

}  // namespace vespar
