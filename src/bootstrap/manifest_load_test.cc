/*
 * Tests the three text helpers used by manifest loading, with no network: picking the fifth line's
 * value, resolving the manifest's URL against the content base, and normalising a file URL with
 * ManifestKey.
 */
#include "src/bootstrap/manifest_load.h"

#include <gtest/gtest.h>

#include "src/bootstrap/globals.h"

namespace vespar {
namespace {

TEST(ManifestLoadTest, TheFifthLineNamesTheManifest) {
  static const struct {
    const char16_t* configuration;
    const char16_t* line;
  } kCases[] = {
      {u"flag=0\nlist=http://h/\nlist2=a.txt\nrun=setup.exe\nsums=client.sha256\n",
       u"client.sha256"},
      {u"0\nhttp://h/\na.txt\nsetup.exe\n  sums = http://x/c.sha256 \r\n", u"http://x/c.sha256"},
      {u"0\nhttp://h/\na.txt\nsetup.exe\n", u""},
      {u"0\nhttp://h/\na.txt\nsetup.exe\n\nsums=later\n", u""},
  };
  for (const auto& c : kCases) EXPECT_EQ(ManifestLine(c.configuration), c.line);
}

TEST(ManifestLoadTest, RelativeNamesFollowTheContentBase) {
  static const struct {
    const char16_t* line;
    const char16_t* base;
    const char16_t* url;
  } kCases[] = {
      {u"client.sha256", u"http://h:81/pub/", u"http://h:81/pub/client.sha256"},
      {u"sums/client.sha256", u"http://h/pub", u"http://h/pub/sums/client.sha256"},
      {u"/client.sha256", u"http://h:81/pub/", u"http://h:81/client.sha256"},
      {u"http://other/c.sha256", u"http://h/pub/", u"http://other/c.sha256"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ManifestUrlFor(c.line, c.base), c.url);
}

// Repeated slashes after the host collapse to one, so a URL built with an extra slash still
// matches the manifest's key.
TEST(ManifestLoadTest, AFolderEntryFindsItsLine) {
  static const struct {
    const char16_t* url;
    const char16_t* key;
  } kCases[] = {
      {u"http://h:81//client/a.bin", u"http://h:81/client/a.bin"},
      {u"http://h:81/pub//client///a.bin", u"http://h:81/pub/client/a.bin"},
      {u"http://h/a.bin", u"http://h/a.bin"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ManifestKey(c.url), c.key);
}

}  // namespace
}  // namespace vespar
