/*
 * Decodes the 368-byte layout table: the 32-byte header is copied as it is, and each 16-byte
 * record is read field by field. NormalizeTextRect puts the two vertical numbers in order.
 */
#include "src/ui/frame_config.h"

#include <algorithm>

namespace vespar {
namespace {

// Little-endian, unaligned: the numbers start at odd offsets of a record.
int16_t ReadInt16(const unsigned char* p) {
  // p[0] is the low byte. Going through uint16_t makes 0xFE,0xFF become -2.
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

}  // namespace

TextRect NormalizeTextRect(int left, int y1, int right, int y2) {
  return {left, std::min(y1, y2), right, std::max(y1, y2)};
}

TextRect FrameConfigTable::textRect(int i) const {
  const LayoutRecord& r = record(i);
  return NormalizeTextRect(r.n1, r.n2, r.n3, r.n4);
}

bool ParseFrameConfig(std::span<const unsigned char> bytes, FrameConfigTable* table) {
  // Checked before any write, so a short input leaves the table untouched.
  if (bytes.size() < kFrameConfigSize) return false;
  std::copy_n(bytes.begin(), kFrameConfigHeaderSize, table->header.begin());
  for (size_t i = 0; i < kLayoutRecordCount; ++i) {
    // Record i starts at 32 + 16*i; its bytes 12 to 15 are not read.
    const unsigned char* p = bytes.data() + kFrameConfigHeaderSize + i * kLayoutRecordSize;
    LayoutRecord& r = table->records[i];
    r.flag = p[0];
    r.n1 = ReadInt16(p + 1);
    r.n2 = ReadInt16(p + 3);
    r.n3 = ReadInt16(p + 5);
    r.n4 = ReadInt16(p + 7);
    r.red = p[9];
    r.green = p[10];
    r.blue = p[11];
  }
  return true;
}

}  // namespace vespar
