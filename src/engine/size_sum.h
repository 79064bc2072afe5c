#pragma once

// Sums of file sizes. A server may name any length up to 10^18 - 1 bytes, so
// the sum of a few such lengths passes what int64_t holds. The sum stops at
// the largest value instead of wrapping to a negative, which would read as
// "nothing left to fetch"; no disk holds that largest value, so the
// free-space check refuses it (see kSizeBeyondAnyDisk).

#include <cstdint>
#include <limits>

namespace vespar {

inline constexpr int64_t kSizeBeyondAnyDisk = std::numeric_limits<int64_t>::max();

// a + b, or kSizeBeyondAnyDisk (the smallest value, for a negative b) where
// the sum does not fit.
inline int64_t AddSizes(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? kSizeBeyondAnyDisk : std::numeric_limits<int64_t>::min();
}

}  // namespace vespar
