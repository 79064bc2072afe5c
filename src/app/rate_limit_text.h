#pragma once

// The speed limit as the player writes and reads it, shared by the console's
// --limit-rate and the window's menu and input box.

#include <cstdint>
#include <string>
#include <string_view>

namespace vespar {

// Reads bytes per second: a number (a fraction allowed) with an optional
// suffix k, M or G (powers of 1024, either case), "0" for no limit.
// Surrounding blanks are ignored. False for anything else, a negative or a
// value past 2^53 bytes per second.
bool ParseRateLimit(std::string_view text, int64_t* bytesPerSecond);

// "2 MB/sec", "1.5 MB/sec", "512 KB/sec", "100 Bytes/sec" (units of 1024,
// at most two decimals, trailing zeros dropped).
std::u16string FormatRateLimit(int64_t bytesPerSecond);

}  // namespace vespar
