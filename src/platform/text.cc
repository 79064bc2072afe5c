/*
 * ASCII-only text helpers for both byte and UTF-16 strings. Each public function forwards to a
 * template shared by both character types. ReplaceAllImpl takes its search routine as an argument,
 * so exact and case-insensitive replacement run through one loop. Both integer parsers build the
 * value as a negative number, which lets them reach the type's minimum without overflow.
 */
#include "src/platform/text.h"

#include <limits>

namespace vespar {
namespace {

template <typename Char>
Char LowerAscii(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char>
bool EqualNoCase(std::basic_string_view<Char> a,
                 std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

template <typename Char>
size_t FindNoCaseImpl(std::basic_string_view<Char> haystack,
                      std::basic_string_view<Char> needle, size_t from) {
  // The bound is written as a subtraction so that `from + needle.size()` cannot wrap. An empty
  // needle with `from` equal to the size matches at `from`.
  if (from > haystack.size() || needle.size() > haystack.size() - from)
    return std::basic_string_view<Char>::npos;
  for (size_t i = from; i + needle.size() <= haystack.size(); ++i) {
    if (EqualNoCase(haystack.substr(i, needle.size()), needle)) return i;
  }
  return std::basic_string_view<Char>::npos;
}

// Finder is called as finder(text, needle, from) and returns npos or a position.
template <typename Char, typename Finder>
size_t ReplaceAllImpl(std::basic_string<Char>& text,
                      std::basic_string_view<Char> from,
                      std::basic_string_view<Char> to, Finder finder) {
  // An empty `from` would match at every position without moving `start` forward, so the function
  // returns before the loop.
  if (from.empty()) return 0;
  std::basic_string<Char> out;
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    // The search always runs on the unchanged `text` and not on `out`, so inserted `to` text is
    // never matched again.
    size_t hit = finder(std::basic_string_view<Char>(text), from, start);
    if (hit == std::basic_string_view<Char>::npos) break;
    out.append(text, start, hit - start);
    out.append(to);
    start = hit + from.size();
    ++count;
  }
  // With no hit, `text` is left as it was and the partly built `out` is discarded.
  if (count == 0) return 0;
  out.append(text, start, std::basic_string<Char>::npos);
  text = std::move(out);
  return count;
}

template <typename Char>
bool IsAtoISpace(Char c) {
  // The C locale's isspace set.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Reads like atoi/atoll but clamps to [min, max] instead of overflowing.
template <typename Int, typename Char>
Int ParseLikeAtoI(std::basic_string_view<Char> text) {
  size_t i = 0;
  while (i < text.size() && IsAtoISpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate as a negative number: its range holds the minimum exactly.
  constexpr Int kMin = std::numeric_limits<Int>::min();
  Int value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // After saturation the remaining digits are still consumed, but they no longer change `value`.
    if (saturated) continue;
    Int digit = static_cast<Int>(text[i] - '0');
    // C++ division truncates toward zero, so this is exactly the test for `value * 10 - digit <
    // kMin`. For int32, `value` -214748364 with digit 8 gives -2147483648 and is accepted. With
    // digit 9, the bound is -214748363, so it saturates.
    if (value < (kMin + digit) / 10) {
      saturated = true;
      continue;
    }
    value = static_cast<Int>(value * 10 - digit);
  }
  if (negative) return saturated ? kMin : value;
  // The text "2147483648" reaches kMin for int32 without saturating, but its positive form does
  // not fit, so it is clamped to max as well.
  if (saturated || value == kMin) return std::numeric_limits<Int>::max();
  return static_cast<Int>(-value);
}

template <typename Char>
bool IsTrimmed(Char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::u16string ToLowerAscii(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = LowerAscii(c);
  return out;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = LowerAscii(c);
  return out;
}

size_t ReplaceAll(std::u16string& text, std::u16string_view from,
                  std::u16string_view to) {
  return ReplaceAllImpl(text, from, to,
                        [](std::u16string_view t, std::u16string_view f,
                           size_t start) { return t.find(f, start); });
}

size_t ReplaceAll(std::string& text, std::string_view from,
                  std::string_view to) {
  return ReplaceAllImpl(text, from, to,
                        [](std::string_view t, std::string_view f,
                           size_t start) { return t.find(f, start); });
}

size_t ReplaceAllNoCase(std::u16string& text, std::u16string_view from,
                        std::u16string_view to) {
  return ReplaceAllImpl(text, from, to, &FindNoCaseImpl<char16_t>);
}

int32_t AtoI(std::string_view text) { return ParseLikeAtoI<int32_t>(text); }
int32_t AtoI(std::u16string_view text) { return ParseLikeAtoI<int32_t>(text); }
int64_t AtoI64(std::string_view text) { return ParseLikeAtoI<int64_t>(text); }
int64_t AtoI64(std::u16string_view text) {
  return ParseLikeAtoI<int64_t>(text);
}

std::u16string AsciiToU16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // Casting through unsigned char maps byte 0xE9 to code unit 0x00E9 instead of sign-extending it.
  for (char c : text) out.push_back(static_cast<unsigned char>(c));
  return out;
}

std::u16string_view FieldOf(std::u16string_view text, char16_t separator, size_t index) {
  size_t start = 0;
  // Each pass skips past one separator. If the separators run out before field `index`, the result
  // is an empty view.
  for (size_t i = 0; i < index; ++i) {
    size_t found = text.find(separator, start);
    if (found == std::u16string_view::npos) return {};
    start = found + 1;
  }
  size_t end = text.find(separator, start);
  // The last field runs to the end of the text, so FieldOf(u"a,b", ',', 1) is u"b".
  return text.substr(start, end == std::u16string_view::npos ? text.npos : end - start);
}

namespace {

template <typename Char>
std::basic_string_view<Char> TrimmedView(std::basic_string_view<Char> text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::u16string TrimSpace(std::u16string_view text) {
  return std::u16string(TrimmedView(text));
}

// The byte version returns a view into the caller's text, which must outlive the result. The
// UTF-16 version returns a copy.
std::string_view TrimSpace(std::string_view text) { return TrimmedView(text); }

bool EqualsNoCase(std::string_view a, std::string_view b) { return EqualNoCase(a, b); }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) { return EqualNoCase(a, b); }

bool ParseDecimal(std::string_view text, int64_t low, int64_t high, int64_t* value) {
  // A minus sign is honoured only when `low` is negative. Otherwise "-5" fails at the digit check.
  const bool negative = low < 0 && !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return false;
  // Accumulate as a negative number: its range holds the minimum exactly.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const int64_t digit = c - '0';
    // This uses the same bound as ParseLikeAtoI, but overflow rejects the input instead of
    // saturating.
    if (v < (kMin + digit) / 10) return false;
    v = v * 10 - digit;
  }
  if (!negative) {
    // "9223372036854775808" reaches kMin but has no positive int64 form.
    if (v == kMin) return false;
    v = -v;
  }
  // The range is checked after the sign is applied, so with low -10, "-11" fails here and not
  // during accumulation.
  if (v < low || v > high) return false;
  *value = v;
  return true;
}

}  // namespace vespar
