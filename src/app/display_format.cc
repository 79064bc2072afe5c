/*
 * Turns byte counts, second counts and tick pairs into progress-display texts and figures, and
 * shortens paths to a character limit. Tick differences are taken in uint32_t, so a wrapped
 * counter still gives the elapsed milliseconds. Products that could pass 64 bits are taken in 128.
 */
#include "src/app/display_format.h"

#include <cinttypes>
#include <cstdio>

#include "resources/resources.h"
#include "src/platform/text.h"

namespace vespar {

std::u16string FormatByteSize(int64_t bytes) {
  char text[64];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%" PRId64 " Bytes", bytes);
    return AsciiToU16(text);
  }
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // Work in hundredths of the unit with integers, so the result is truncated
  // exactly and large values keep their precision.
  int unit = 0;
  uint64_t scale = 1024;
  // Each pass moves up one unit while the whole part would be 1024 or more, stopping at EB.
  // 1048575 bytes is 1023 KB, so it stays in KB and prints "1023 KB".
  while (unit < 5 && static_cast<uint64_t>(bytes) / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  const uint64_t whole = static_cast<uint64_t>(bytes) / scale;
  const uint64_t rest = static_cast<uint64_t>(bytes) % scale;
  // rest * 100 can pass 2^64 in the top units, hence the 128-bit product; INT64_MAX gives whole 7
  // and hundredths 99, "7.99 EB".
  const uint64_t hundredths = static_cast<uint64_t>(
      (static_cast<unsigned __int128>(rest) * 100) / scale);
  // Fewer decimals as the whole part grows keeps three significant digits: 11263 bytes is 10 and
  // 99 hundredths, shown as "10.9 KB".
  if (whole < 10) {
    std::snprintf(text, sizeof text, "%" PRIu64 ".%02" PRIu64 " %s", whole,
                  hundredths, kUnits[unit]);
  } else if (whole < 100) {
    std::snprintf(text, sizeof text, "%" PRIu64 ".%" PRIu64 " %s", whole,
                  hundredths / 10, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%" PRIu64 " %s", whole, kUnits[unit]);
  }
  return AsciiToU16(text);
}

namespace {

std::u16string Padded(int64_t value, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, static_cast<int>(value));
  return AsciiToU16(text);
}

}  // namespace

// 3725 gives 1, 2 and 5. A zero hour or minute field becomes empty, but its blank separator stays
// in the result.
std::u16string FormatDuration(int64_t s) {
  const int64_t h = s / 3600;
  const int64_t m = (s - h * 3600) / 60;
  const int64_t r = s - (s / 60) * 60;
  std::u16string hours = h > 0 ? Padded(h, "%2d") + ResourceString(10040) : u"";
  std::u16string minutes = m > 0 ? Padded(m, "%2d") + ResourceString(10041) : u"";
  std::u16string seconds = Padded(r, "%02d") + ResourceString(10042);
  return hours + u" " + minutes + u" " + seconds;
}

int32_t RowSpeed(int64_t bytes, uint32_t now_tick, uint32_t start_tick) {
  const double seconds = static_cast<uint32_t>(now_tick - start_tick) / 1000.0;
  if (seconds < 0.1) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(bytes / seconds));
}

RateFigures ComputeRate(int64_t received, int64_t received_at_start,
                        uint32_t now_tick, uint32_t start_tick,
                        int64_t total_size) {
  RateFigures f;
  if (now_tick == start_tick) return f;
  f.computed = true;
  const int64_t elapsed = static_cast<uint32_t>(now_tick - start_tick);
  // Bytes times 1000 over milliseconds, so a slow line's few hundred bytes a
  // second are not truncated to 0 (128 bits: no overflow for any amount).
  const __int128 bytes = static_cast<__int128>(received) - received_at_start;
  // No progress since the start gives rate 0 and leaves hasRemaining false. remaining is
  // truncated, so 8001 bytes left at 999 B/s give 8.
  f.rate = bytes > 0 ? static_cast<int64_t>(bytes * 1000 / elapsed) : 0;
  if (f.rate > 0) {
    f.hasRemaining = true;
    f.remaining = (total_size - received) / f.rate;
  }
  return f;
}

std::u16string CompactPath(std::u16string_view path, int max_chars) {
  const size_t room = max_chars > 0 ? static_cast<size_t>(max_chars - 1) : 0;
  if (max_chars < 5 || path.size() <= room) return std::u16string(path);
  // The last name, with the "/" that ends a folder.
  std::u16string_view body = path;
  if (body.size() > 1 && body.back() == u'/') body.remove_suffix(1);
  const size_t slash = body.rfind(u'/');
  // last is cut from path, not body, so a folder's trailing "/" stays with it; with no slash at
  // all, the whole path is the name.
  std::u16string_view last = path.substr(slash == std::u16string_view::npos ? 0 : slash + 1);
  if (last.size() + 4 > room) {
    // Not even "/..." and the name fit: the name, cut at its end.
    return std::u16string(last.substr(0, room - 3)) + u"...";
  }
  // head, ".../" and last together fill room exactly: a limit of 45 leaves room 44, so a last name
  // of 10 characters keeps 30 leading characters.
  const size_t head = room - 3 - last.size() - 1;
  return std::u16string(path.substr(0, head)) + u".../" + std::u16string(last);
}

}  // namespace vespar
