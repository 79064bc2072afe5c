#pragma once

// The layout table of the skin: a 32-byte header and 21 records of 16 bytes
// that give every element's position, size, visibility and colour. Plain
// bytes in, plain values out; no toolkit here, so it is tested from bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vespar {

inline constexpr size_t kFrameConfigHeaderSize = 32;
inline constexpr size_t kLayoutRecordSize = 16;
inline constexpr size_t kLayoutRecordCount = 21;
inline constexpr size_t kFrameConfigSize =
    kFrameConfigHeaderSize + kLayoutRecordSize * kLayoutRecordCount;  // 368

// Record numbers by role.
enum LayoutRecordIndex : int {
  kRecWindow = 0,
  kRecFileLabel = 1, kRecFileValue = 2,
  kRecSpeedLabel = 3, kRecSpeedValue = 4,
  kRecRemainLabel = 5, kRecRemainValue = 6,
  kRecFolderLabel = 7, kRecFolderValue = 8,
  kRecBar1 = 9, kRecBar2 = 10,
  kRecChooseFolder = 11, kRecOpenFolder = 12, kRecStart = 13, kRecDetails = 14,
  kRecCancel = 15, kRecList = 16, kRecClose = 17, kRecPercent = 18,
  kRecElapsedLabel = 19, kRecElapsedValue = 20,
};

// Header byte 5.
inline constexpr uint8_t kSkinDrawFrame = 0x01;
inline constexpr uint8_t kSkinTitleBand = 0x02;

struct LayoutRecord {
  uint8_t flag = 0;  // 0: the element is neither created nor drawn
  int16_t n1 = 0, n2 = 0, n3 = 0, n4 = 0;
  uint8_t red = 0;  // for a button record: the caption flag
  uint8_t green = 0;
  uint8_t blue = 0;

  bool present() const { return flag != 0; }
  bool captionFlag() const { return red != 0; }
};

// A text rectangle in drawing order: left, top, right, bottom with
// top <= bottom (right/bottom exclusive).
struct TextRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const TextRect&) const = default;
};

// The table's two vertical numbers form an unordered pair: the text is
// centred on their midpoint and clipped to the band between them.
TextRect NormalizeTextRect(int left, int y1, int right, int y2);

struct FrameConfigTable {
  std::array<uint8_t, kFrameConfigHeaderSize> header{};
  std::array<LayoutRecord, kLayoutRecordCount> records{};

  const LayoutRecord& record(int i) const { return records[static_cast<size_t>(i)]; }
  uint8_t pathLength() const { return header[2]; }
  uint8_t partsAtOnce() const { return header[3]; }
  uint8_t extraParts() const { return header[4]; }
  uint8_t skinFlags() const { return header[5]; }
  uint8_t iconX() const { return header[6]; }
  uint8_t iconY() const { return header[7]; }
  bool drawFrame() const { return (skinFlags() & kSkinDrawFrame) != 0; }
  bool titleBand() const { return (skinFlags() & kSkinTitleBand) != 0; }
  // The record's numbers as a text rectangle (left, top, right, bottom).
  TextRect textRect(int i) const;
};

// Fills `table` from `bytes`. Fewer than 368 bytes: returns false and leaves
// `table` untouched (all zero when it was fresh). Bytes past 368 are ignored.
bool ParseFrameConfig(std::span<const unsigned char> bytes, FrameConfigTable* table);

}  // namespace vespar
