/*
 * Tests ParseManifest on the forms `sha256sum` writes and on each refusal. Every refusal must
 * leave the table empty and name its line. DigestHex is checked against a parsed digest.
 */
#include "src/bootstrap/manifest.h"

#include <gtest/gtest.h>

namespace vespar {
namespace {

const std::string kA(64, 'a');
// kB mixes upper- and lower-case digits, so both cases are shown to parse.
const std::string kB = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(ManifestTest, ReadsSha256sumOutput) {
  static const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> paths;  // expected, in any order
  } kCases[] = {
      {"text mode", kA + "  setup.exe\n", {"setup.exe"}},
      {"binary mode", kA + " *data/a b.pak\n", {"data/a b.pak"}},
      {"no final line feed", kA + "  x", {"x"}},
      {"CR LF", kA + "  x\r\n" + kB + "  y\r\n", {"x", "y"}},
      {"comments and blank lines", "# made by sha256sum\n\n" + kA + "  x\n\n", {"x"}},
      {"./ dropped", kA + "  ./data/x\n", {"data/x"}},
      {"same line twice", kA + "  x\n" + kA + "  x\n", {"x"}},
      {"UTF-8 name", kA + "  \xed\x95\x9c\xea\xb8\x80.txt\n", {"\xed\x95\x9c\xea\xb8\x80.txt"}},
      {"empty", "", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ManifestTable table;
    std::string error;
    ASSERT_TRUE(ParseManifest(c.bytes, &table, &error)) << error;
    EXPECT_EQ(table.size(), c.paths.size());
    for (const std::string& path : c.paths) EXPECT_EQ(table.count(path), 1u) << path;
  }
}

TEST(ManifestTest, DigestIsReadAsBytes) {
  ManifestTable table;
  std::string error;
  ASSERT_TRUE(ParseManifest(kB + "  x\n", &table, &error));
  // Upper-case input comes back lower-case, which shows the digest is kept as bytes, not as text.
  EXPECT_EQ(DigestHex(table.at("x")),
            "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
}

TEST(ManifestTest, RefusesTheWholeManifestAtABadLine) {
  static const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } kCases[] = {
      {"short digest", std::string(63, 'a') + "  x\n", "line 1: "},
      {"not hex", std::string(63, 'a') + "g  x\n", "line 1: the digest is not 64 hex digits"},
      {"one space", kA + " x\n", "line 1: "},
      {"tab", kA + "\tx\n", "line 1: "},
      {"no name", kA + "  \n", "line 1: "},
      {"only ./", kA + "  ./\n", "line 1: no file name"},
      {"escaped name", "\\" + kA + "  a\\nb\n", "line 1: escaped file names are not supported"},
      {"second line bad", kA + "  x\nhello\n", "line 2: "},
      {"conflicting lines", kA + "  x\n" + kB + "  x\n",
       "line 2: \"x\" is listed twice with different digests"},
      {"NUL in name", kA + "  a" + std::string(1, '\0') + "b\n",
       "line 1: the file name holds a NUL byte"},
      {"too large", std::string(kMaxManifestBytes + 1, '#'), "the manifest is larger than 16 MiB"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A good line before a bad one is not kept either.
    ManifestTable table;
    std::string error;
    // A valid line in front turns each first-line error into a later one. Only the failure and the
    // empty table are checked here.
    EXPECT_FALSE(ParseManifest(kA + "  earlier\n" + c.bytes, &table, &error));
    EXPECT_TRUE(table.empty());
    ManifestTable alone;
    EXPECT_FALSE(ParseManifest(c.bytes, &alone, &error));
    // The exact wording is checked only for the case on its own, where the line numbers match
    // those expected.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_TRUE(alone.empty());
  }
}

}  // namespace
}  // namespace vespar
