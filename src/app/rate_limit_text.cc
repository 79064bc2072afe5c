/*
 * Reads and writes speed limits in bytes per second. Parsing trims blanks, strips one unit suffix,
 * accepts only decimal digits with at most one point, then scales and rounds. Formatting divides
 * by 1024 up to GB and prints at most two decimals with trailing zeros dropped.
 */
#include "src/app/rate_limit_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "src/platform/code_page.h"

namespace vespar {

bool ParseRateLimit(std::string_view text, int64_t* bytesPerSecond) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  // scale stays 1 when the last character is no suffix, so "2MB" keeps its 'B' and fails the digit
  // check, and "M" alone leaves no digits.
  double scale = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k': case 'K': scale = 1024.0; break;
      case 'm': case 'M': scale = 1024.0 * 1024; break;
      case 'g': case 'G': scale = 1024.0 * 1024 * 1024; break;
      default: break;
    }
    if (scale != 1) text.remove_suffix(1);
  }
  // Digits, at most one point, at least one digit.
  size_t digits = 0;
  bool point = false;
  // A sign, a blank or a second point fails here, so "-1", "2 M" and "1.2.3" never reach
  // from_chars.
  for (char ch : text) {
    if (std::isdigit(static_cast<unsigned char>(ch))) {
      ++digits;
    } else if (ch == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // "99999999999999999999G" has 20 digits and passes here; the bound below refuses it once scaled.
  if (digits == 0 || digits > 20) return false;
  // from_chars reads the point whatever the locale says.
  double value = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return false;
  value *= scale;
  // 2^53 is where a double stops holding every integer; "1.5m" gives 1.5 × 1048576 = 1572864.
  if (!(value < 9007199254740992.0)) return false;
  *bytesPerSecond = static_cast<int64_t>(std::llround(value));
  return true;
}

std::u16string FormatRateLimit(int64_t bytesPerSecond) {
  static const char* const kUnits[] = {"Bytes", "KB", "MB", "GB"};
  double value = static_cast<double>(bytesPerSecond);
  size_t unit = 0;
  // Stops at GB, so larger values stay counted in GB.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char number[64];
  // Two decimals by hand: printf's point follows the locale.
  const int64_t hundredths = std::llround(value * 100);
  std::snprintf(number, sizeof number, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                static_cast<long long>(hundredths % 100));
  std::string text = number;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return FromUtf8(text + " " + kUnits[unit] + "/sec");
}

}  // namespace vespar
