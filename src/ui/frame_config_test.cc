/*
 * Tests ParseFrameConfig on the shipped table and on edited copies of it. The tests cover the
 * values read from unaligned offsets, the length rule, byte order and sign, and the ordering of
 * text rectangles.
 */
#include "src/ui/frame_config.h"

#include <gtest/gtest.h>

#include <vector>

#include "resources/resources.h"

namespace vespar {
namespace {

// A copy in a vector, so that tests can edit bytes and pass it as a span.
std::vector<unsigned char> Shipped() {
  auto bytes = FrameConfigBytes();
  return {bytes.begin(), bytes.end()};
}

TEST(FrameConfigTest, ShippedTableReadsTheNumbersFromOddOffsets) {
  FrameConfigTable table;
  ASSERT_TRUE(ParseFrameConfig(Shipped(), &table));
  EXPECT_EQ(table.pathLength(), 45);
  EXPECT_EQ(table.partsAtOnce(), 1);
  EXPECT_EQ(table.extraParts(), 0);
  EXPECT_TRUE(table.drawFrame());
  EXPECT_FALSE(table.titleBand());
  // Expected values of the shipped table. Record 12 has flag 0 yet still carries its numbers and
  // colour.
  static const struct {
    int record, flag, n1, n2, n3, n4, red, green, blue;
  } kCases[] = {
      {0, 1, 0, 0, 640, 390, 0, 0, 0},
      {2, 1, 128, 129, 300, 100, 255, 255, 255},
      {9, 1, 48, 234, 302, 14, 255, 255, 255},
      {12, 0, 429, 310, 80, 20, 0, 0, 0},
      {16, 1, 10, 393, 620, 150, 255, 255, 255},
      {17, 1, 608, 11, 21, 21, 0, 0, 0},
      {18, 1, 274, 110, 386, 170, 255, 255, 255},
      {20, 1, 128, 225, 300, 200, 255, 255, 255},
  };
  for (const auto& c : kCases) {
    const LayoutRecord& r = table.record(c.record);
    EXPECT_EQ(r.flag, c.flag) << "record " << c.record;
    EXPECT_EQ(r.n1, c.n1) << "record " << c.record;
    EXPECT_EQ(r.n2, c.n2) << "record " << c.record;
    EXPECT_EQ(r.n3, c.n3) << "record " << c.record;
    EXPECT_EQ(r.n4, c.n4) << "record " << c.record;
    EXPECT_EQ(r.red, c.red) << "record " << c.record;
    EXPECT_EQ(r.green, c.green) << "record " << c.record;
    EXPECT_EQ(r.blue, c.blue) << "record " << c.record;
  }
}

TEST(FrameConfigTest, ShortTableIsRefusedWholeAndLongerOneLoadsLikeTheShipped) {
  const std::vector<unsigned char> shipped = Shipped();
  FrameConfigTable reference;
  ASSERT_TRUE(ParseFrameConfig(shipped, &reference));

  static const struct {
    size_t size;
    bool accepted;
  } kCases[] = {{0, false}, {32, false}, {367, false}, {368, true}, {369, true}, {4096, true}};
  for (const auto& c : kCases) {
    std::vector<unsigned char> bytes(c.size, 0xAB);
    // The min makes the size-0 case copy nothing, and it keeps the copy within the shipped bytes.
    std::copy_n(shipped.begin(), std::min(c.size, shipped.size()), bytes.begin());
    FrameConfigTable table;
    EXPECT_EQ(ParseFrameConfig(bytes, &table), c.accepted) << "size " << c.size;
    // A refused parse must leave a fresh table all zero, so nothing was written.
    const FrameConfigTable& want = c.accepted ? reference : FrameConfigTable{};
    EXPECT_EQ(table.header, want.header) << "size " << c.size;
    for (size_t i = 0; i < kLayoutRecordCount; ++i) {
      EXPECT_EQ(table.records[i].flag, want.records[i].flag) << "size " << c.size << " rec " << i;
      EXPECT_EQ(table.records[i].n3, want.records[i].n3) << "size " << c.size << " rec " << i;
      EXPECT_EQ(table.records[i].blue, want.records[i].blue) << "size " << c.size << " rec " << i;
    }
  }
}

TEST(FrameConfigTest, NumbersAreSignedLittleEndian) {
  std::vector<unsigned char> bytes = Shipped();
  // Record 3 starts at byte 32 + 3*16 = 80, and its four numbers sit in bytes 1 to 8.
  unsigned char* rec = bytes.data() + kFrameConfigHeaderSize + 3 * kLayoutRecordSize;
  rec[1] = 0xFE; rec[2] = 0xFF;  // -2
  rec[3] = 0x34; rec[4] = 0x12;  // 0x1234
  rec[5] = 0x00; rec[6] = 0x80;  // -32768
  rec[7] = 0xFF; rec[8] = 0x7F;  // 32767
  FrameConfigTable table;
  ASSERT_TRUE(ParseFrameConfig(bytes, &table));
  EXPECT_EQ(table.record(3).n1, -2);
  EXPECT_EQ(table.record(3).n2, 0x1234);
  EXPECT_EQ(table.record(3).n3, -32768);
  EXPECT_EQ(table.record(3).n4, 32767);
}

TEST(FrameConfigTest, TextRectanglesTakeTheirVerticalNumbersAsAnUnorderedPair) {
  static const struct {
    int l, y1, r, y2;
    TextRect want;
  } kCases[] = {
      {128, 129, 300, 100, {128, 100, 300, 129}},
      {128, 100, 300, 129, {128, 100, 300, 129}},
      {48, 354, 147, 310, {48, 310, 147, 354}},
      {0, 5, 10, 5, {0, 5, 10, 5}},
      {0, -3, 10, 4, {0, -3, 10, 4}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(NormalizeTextRect(c.l, c.y1, c.r, c.y2), c.want)
        << c.l << "," << c.y1 << "," << c.r << "," << c.y2;
  }
  FrameConfigTable table;
  ASSERT_TRUE(ParseFrameConfig(Shipped(), &table));
  // Record 8 of the shipped table: left 148, right 390, and its vertical numbers 310 and 354 put
  // in order.
  EXPECT_EQ(table.textRect(kRecFolderValue), (TextRect{148, 310, 390, 354}));
}

}  // namespace
}  // namespace vespar
