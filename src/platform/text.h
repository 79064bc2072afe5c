#pragma once

// Text helpers for UTF-16 text and byte strings. Matching "without regard to
// case" is ASCII-only, as the program's protocols need it (header names, URL
// prefixes). Stands on the C++ library alone, so the demo server's HTTP code
// can use it too.

#include <cstdint>
#include <string>
#include <string_view>

namespace vespar {

// True when `a` and `b` are equal comparing ASCII letters without regard to
// case.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// ASCII letters to lower case; everything else unchanged.
std::u16string ToLowerAscii(std::u16string_view text);
std::string ToLowerAscii(std::string_view text);

// Replaces every occurrence of `from` (non-empty) in `text` by `to`, scanning
// left to right without re-reading replaced text. Returns the count.
size_t ReplaceAll(std::u16string& text, std::u16string_view from,
                  std::u16string_view to);
size_t ReplaceAll(std::string& text, std::string_view from, std::string_view to);

// Case-insensitive (ASCII) variant, used where a prefix is removed whatever
// its case.
size_t ReplaceAllNoCase(std::u16string& text, std::u16string_view from,
                        std::u16string_view to);

// Decimal parsing the way the C library's atoi reads: leading blanks, optional
// sign, digits, stop at the first other character; 0 when there is no digit.
// Values out of range saturate instead of overflowing.
int32_t AtoI(std::string_view text);
int32_t AtoI(std::u16string_view text);
int64_t AtoI64(std::string_view text);
int64_t AtoI64(std::u16string_view text);

// Strict decimal parsing for protocol fields and flags: `text` is all digits
// (a leading "-" only when `low` is negative; no blanks, no "+"), and the
// value lies in [low, high]. False, with *value untouched, otherwise.
bool ParseDecimal(std::string_view text, int64_t low, int64_t high, int64_t* value);

// ASCII-only conversions for literals and numbers (bytes above 0x7F map to
// themselves as code units; use the code-page helpers for real text).
std::u16string AsciiToU16(std::string_view text);

// Field `index` (from 0) of `text` split at `separator`; empty when there
// are fewer fields.
std::u16string_view FieldOf(std::u16string_view text, char16_t separator, size_t index);

// Trims blanks, tabs, CR and LF at both ends.
std::u16string TrimSpace(std::u16string_view text);
std::string_view TrimSpace(std::string_view text);

}  // namespace vespar
