/*
 * Unit tests for the text helpers: ASCII-only lower-casing and case-insensitive comparison,
 * splitting by separator, counted replacement, C-style and strict decimal parsing, whitespace
 * trimming and widening bytes to UTF-16. Most tests are tables of cases run in a loop, each under
 * SCOPED_TRACE so that a failure names its input. Most also run the byte-string and UTF-16
 * overloads against the same expectations, widening ASCII inputs through AsciiToU16.
 */
#include "src/platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace vespar {
namespace {

TEST(TextTest, ToLowerAsciiLeavesOtherUnitsAlone) {
  // Only the letters A to Z change. U+00C0, U+AC00, '[' and '@' pass through as they are, even
  // though '[' and '@' sit right next to the upper-case letters.
  EXPECT_EQ(u"http://host.example/\u00C0\uAC00z[@",
            ToLowerAscii(u"HTTP://Host.EXAMPLE/\u00C0\uAC00Z[@"));
  // In a byte string the two bytes of a UTF-8 sequence above ASCII are expected back unchanged,
  // while the ASCII letters around them are lowered.
  EXPECT_EQ("abc-\xC3\x80z", ToLowerAscii("ABC-\xC3\x80Z"));
}

TEST(TextTest, FieldOf) {
  static const struct {
    const char16_t* text;
    char16_t separator;
    size_t index;
    const char16_t* field;
  } kCases[] = {
      {u"http://h:80/p/q", u'/', 0, u"http:"}, {u"http://h:80/p/q", u'/', 1, u""},
      {u"http://h:80/p/q", u'/', 2, u"h:80"},  {u"http://h:80/p/q", u'/', 4, u"q"},
      {u"http://h:80/p/q", u'/', 5, u""},      {u"a\nb\n", u'\n', 1, u"b"},
      {u"a\nb\n", u'\n', 2, u""},             {u"", u'/', 0, u""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(FieldOf(c.text, c.separator, c.index), std::u16string_view(c.field));
  }
}

// Matches are found left to right, and the search resumes after each inserted replacement. So
// "aaa" with "aa" matches once, at 0, and the last "a" stays. "a" to "aa" counts 3 and does not
// grow without end. The return value is the number of replacements made.
TEST(TextTest, ReplaceAll) {
  static const struct {
    std::string text, from, to;
    std::string expected;
    size_t count;
  } kCases[] = {
      {"a.b.c", ".", "/", "a/b/c", 2},
      {"aaa", "aa", "b", "ba", 1},        // no overlapping matches
      {"aaa", "a", "aa", "aaaaaa", 3},    // replaced text is not re-read
      {"host/x/host", "host", "1.2.3.4", "1.2.3.4/x/1.2.3.4", 2},
      {"none", "x", "y", "none", 0},
      {"abc", "", "y", "abc", 0},         // empty pattern changes nothing
      {"", "a", "b", "", 0},
      {"Host", "host", "x", "Host", 0},   // case-sensitive
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text + " " + c.from + " -> " + c.to);
    std::string s = c.text;
    // Each case runs on the byte string and then on its UTF-16 copy, so both overloads must agree
    // on both the count and the result.
    EXPECT_EQ(c.count, ReplaceAll(s, c.from, c.to));
    EXPECT_EQ(c.expected, s);
    std::u16string u = AsciiToU16(c.text);
    EXPECT_EQ(c.count, ReplaceAll(u, AsciiToU16(c.from), AsciiToU16(c.to)));
    EXPECT_EQ(AsciiToU16(c.expected), u);
  }
}

TEST(TextTest, ReplaceAllNoCase) {
  std::u16string s = u"HTTP://a/http://b/Http:/c";
  EXPECT_EQ(2u, ReplaceAllNoCase(s, u"http://", u""));
  EXPECT_EQ(u"a/b/Http:/c", s);
  std::u16string t = u"xXx";
  EXPECT_EQ(3u, ReplaceAllNoCase(t, u"x", u"xx"));
  EXPECT_EQ(u"xxxxxx", t);
}

// Leading C whitespace is skipped, then one optional sign, then digits up to the first non-digit;
// no digits yields 0. Values out of range clamp to the type's limit. "5368709120" is 5 × 2^30:
// wrapped to 32 bits it would be 1073741824, so the expected INT32_MAX shows the value clamps
// instead of wrapping.
TEST(TextTest, AtoIFollowsCLibraryRulesAndSaturates) {
  static const struct {
    const char* text;
    int32_t expected32;
    int64_t expected64;
  } kCases[] = {
      {"0", 0, 0},
      {"42", 42, 42},
      {"  \t\r\n\v\f17xyz", 17, 17},
      {"+8", 8, 8},
      {"-8", -8, -8},
      {"- 8", 0, 0},
      {"--8", 0, 0},
      {"+-8", 0, 0},
      {"", 0, 0},
      {"abc", 0, 0},
      {"12 34", 12, 12},
      {"0012", 12, 12},
      {"2147483647", INT32_MAX, 2147483647LL},
      {"2147483648", INT32_MAX, 2147483648LL},
      {"-2147483648", INT32_MIN, -2147483648LL},
      {"-2147483649", INT32_MIN, -2147483649LL},
      {"9223372036854775807", INT32_MAX, INT64_MAX},
      {"9223372036854775808", INT32_MAX, INT64_MAX},
      {"-9223372036854775808", INT32_MIN, INT64_MIN},
      {"-9223372036854775809", INT32_MIN, INT64_MIN},
      {"99999999999999999999999", INT32_MAX, INT64_MAX},
      {"-99999999999999999999999", INT32_MIN, INT64_MIN},
      {"5368709120", INT32_MAX, 5368709120LL},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // The 32-bit and 64-bit parsers read the same text, so one row covers both the clamped and the
    // exact result for each overload.
    EXPECT_EQ(c.expected32, AtoI(std::string_view(c.text)));
    EXPECT_EQ(c.expected64, AtoI64(std::string_view(c.text)));
    std::u16string u = AsciiToU16(c.text);
    EXPECT_EQ(c.expected32, AtoI(std::u16string_view(u)));
    EXPECT_EQ(c.expected64, AtoI64(std::u16string_view(u)));
  }
}

// Only '0' to '9' count as digits. The full-width two ends the number at 1. The three-byte view
// holds '3', NUL, '4', and the NUL stops reading at 3 although the view goes on.
TEST(TextTest, AtoIStopsAtNonAsciiDigits) {
  // Full-width digits and NUL are not decimal digits.
  EXPECT_EQ(1, AtoI(std::u16string_view(u"1\uFF12")));
  EXPECT_EQ(3, AtoI64(std::string_view("3\0" "4", 3)));
}

// Whitespace is stripped only at the two ends, so the inner space in "a b" stays. An
// all-whitespace text trims to empty, and U+3000 is not treated as whitespace.
TEST(TextTest, TrimSpace) {
  static const struct {
    std::u16string_view text, expected;
  } kCases[] = {
      {u"  a b \r\n", u"a b"},
      {u"\t\r\n", u""},
      {u"", u""},
      {u"x", u"x"},
      {u"\u3000x\u3000", u"\u3000x\u3000"},  // ideographic space stays
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(c.expected, TrimSpace(c.text));
    // Byte strings are trimmed the same way.
    const std::string bytes(c.text.begin(), c.text.end());
    EXPECT_EQ(std::string(c.expected.begin(), c.expected.end()),
              TrimSpace(std::string_view(bytes)));
  }
}

// Only ASCII letters are folded. '[' and '{' differ by the same 32 as a letter pair yet stay
// unequal, and so do 0xC9 and 0xE9. A NUL inside the view is compared like any other unit, so the
// full length counts.
TEST(TextTest, EqualsNoCaseFoldsAsciiLettersOnly) {
  static const struct {
    std::string_view a, b;
    bool equal;
  } kCases[] = {
      {"Content-Length", "content-length", true},
      {"HTTP/", "http/", true},
      {"", "", true},
      {"bytes", "byte", false},
      {"[", "{", false},              // 0x5B and 0x7B differ by 32 but are no letters
      {"\xC9", "\xE9", false},        // bytes above ASCII are compared as they are
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal);
    // Each byte is widened unit for unit into UTF-16, so the UTF-16 overload must give the same
    // answer.
    EXPECT_EQ(EqualsNoCase(std::u16string(c.a.begin(), c.a.end()),
                           std::u16string(c.b.begin(), c.b.end())),
              c.equal);
  }
}

// Only an optional '-' followed by digits is accepted: no whitespace, no '+', nothing after the
// digits. A sign is refused when low is not negative, even for "-0". A value outside [low, high],
// or past the int64 range, fails instead of clamping as AtoI64 does.
TEST(TextTest, ParseDecimalIsStrict) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  static const struct {
    std::string_view text;
    int64_t low, high;
    bool ok;
    int64_t value;
  } kCases[] = {
      {"0", 0, kMax, true, 0},
      {"65535", 0, 65535, true, 65535},
      {"65536", 0, 65535, false, 0},
      {"007", 0, 10, true, 7},
      {"9223372036854775807", 0, kMax, true, kMax},
      {"9223372036854775808", 0, kMax, false, 0},  // one past the largest
      {"-1", 0, 5, false, 0},                       // no sign unless negatives are allowed
      {"-0", 0, 5, false, 0},
      {"-1", -5, 5, true, -1},
      {"-9223372036854775808", kMin, kMax, true, kMin},
      {"-9223372036854775809", kMin, kMax, false, 0},
      {"+1", 0, 5, false, 0},
      {" 1", 0, 5, false, 0},
      {"1 ", 0, 5, false, 0},
      {"2x", 0, 5, false, 0},
      {"", 0, 5, false, 0},
      {"-", -5, 5, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    // 42 is a sentinel, so the check after the call shows that a failed parse leaves the output as
    // it was.
    int64_t value = 42;
    EXPECT_EQ(ParseDecimal(c.text, c.low, c.high, &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 42);  // untouched on failure
  }
}

// Each byte becomes the UTF-16 unit of the same value, so 0xFF gives U+00FF and is not decoded as
// UTF-8.
TEST(TextTest, AsciiToU16KeepsByteValues) {
  EXPECT_EQ(std::u16string(u"a\u00FF\u0080"), AsciiToU16("a\xFF\x80"));
}

}  // namespace
}  // namespace vespar
