#include "src/net/range_version.h"

#include <gtest/gtest.h>

namespace vespar {
namespace {

TEST(RangeVersionTest, AHostThatIgnoredRangeOnHttp10IsRememberedByItsHostAndPort) {
  ForgetRangeVersionsForTesting();
  EXPECT_EQ(RangeVersionForUrl(u"http://h:8080/a.dat"), RangeVersion::kHttp10);
  RememberHttp11RangeHost(u"http://H:8080/a.dat");
  static const struct {
    const char* name;
    std::u16string_view url;
    RangeVersion version;
  } kCases[] = {
      {"another file of the host", u"http://h:8080/other/b.dat", RangeVersion::kHttp11},
      {"the same host with www.", u"http://www.h:8080/x", RangeVersion::kHttp11},
      {"another port", u"http://h:8081/a.dat", RangeVersion::kHttp10},
      {"another host", u"http://g:8080/a.dat", RangeVersion::kHttp10},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RangeVersionForUrl(c.url), c.version);
  }
  ForgetRangeVersionsForTesting();
  EXPECT_EQ(RangeVersionForUrl(u"http://h:8080/a.dat"), RangeVersion::kHttp10);
}

}  // namespace
}  // namespace vespar
