#include "src/engine/probe_redirect.h"

#include <gtest/gtest.h>

#include "src/platform/code_page.h"

namespace vespar {
namespace {

TEST(ResolveLocationTest, ReadsTheLocationAgainstTheUrlAsked) {
  static const struct {
    const char* base;
    const char* location;
    const char* want;  // UTF-8; empty: refused
  } kCases[] = {
      // Absolute, in either scheme; a host alone gets its "/".
      {"http://h:81/a/b.bin", "http://cdn.test/x/b.bin", "http://cdn.test/x/b.bin"},
      {"http://h:81/a/b.bin", "HTTPS://cdn.test:8443/b.bin", "https://cdn.test:8443/b.bin"},
      {"http://h:81/a/b.bin", "https://cdn.test", "https://cdn.test/"},
      {"http://h:81/a/b.bin", "https://cdn.test?k=1", "https://cdn.test/?k=1"},
      {"http://h:81/a/b.bin", "  http://cdn.test/b.bin  ", "http://cdn.test/b.bin"},
      // Without a scheme: base's scheme; a path: base's host and port.
      {"https://h/a/b.bin", "//mirror.test/b.bin", "https://mirror.test/b.bin"},
      {"http://h:81/a/b.bin", "/pool/b.bin", "http://h:81/pool/b.bin"},
      {"http://h:81/a/b.bin?v=1", "/pool/b.bin", "http://h:81/pool/b.bin"},
      // Relative to base's folder, dot segments resolved.
      {"http://h:81/a/b.bin", "c.bin", "http://h:81/a/c.bin"},
      {"http://h:81/a/b.bin", "./c/d.bin", "http://h:81/a/c/d.bin"},
      {"http://h:81/a/b/c.bin", "../d.bin", "http://h:81/a/d.bin"},
      {"http://h:81/a/b.bin", "../../../d.bin", "http://h:81/d.bin"},
      {"http://h:81/a/b.bin", "/x/./y/../z.bin", "http://h:81/x/z.bin"},
      {"http://h:81/a/", "..", "http://h:81/"},
      {"http://h:81/a/b.bin?old", "?new", "http://h:81/a/b.bin?new"},
      // The fragment goes; what the Location writes stays as written (escapes
      // and queries, sent so), a byte outside ASCII percent-encoded; the
      // listed URL's own characters stay characters.
      {"http://h:81/a/b.bin", "/c.bin#part", "http://h:81/c.bin"},
      {"http://h:81/a/b.bin", "/%ED%95%9C%20x+y.bin", "http://h:81/%ED%95%9C%20x+y.bin"},
      {"http://h:81/a/b.bin", "/100%.bin", "http://h:81/100%.bin"},
      {"http://h:81/a/b.bin", "/p/\xED\x95\x9C.bin", "http://h:81/p/%ED%95%9C.bin"},
      {"http://h:81/a/b.bin", "https://cdn.test/b.bin?sig=a%2Fb&exp=9",
       "https://cdn.test/b.bin?sig=a%2Fb&exp=9"},
      {"http://h:81/\xEA\xB2\x8C/a.bin", "b.bin?t=%2B1", "http://h:81/\xEA\xB2\x8C/b.bin?t=%2B1"},
      // Nothing to follow.
      {"http://h:81/a/b.bin", "", ""},
      {"http://h:81/a/b.bin", "   ", ""},
      {"http://h:81/a/b.bin", "#only", ""},
      {"http://h:81/a/b.bin", "ftp://h/b.bin", ""},
      {"http://h:81/a/b.bin", "javascript:alert(1)", ""},
      {"http://h:81/a/b.bin", "http:/b.bin", ""},
      {"http://h:81/a/b.bin", "http:///b.bin", ""},
      {"http://h:81/a/b.bin", "/b.bin\r\nX-Evil: 1", ""},
      {"h:ttp://h:81/a/b.bin", "c.bin", ""},  // asked over no scheme of ours
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.location);
    EXPECT_EQ(ToUtf8(ResolveLocation(FromUtf8(c.base), c.location)), c.want);
  }
}

TEST(CheckRedirectTest, RefusesDowngradesLoopsAndASixthHop) {
  const std::u16string a = u"https://a.test/f", b = u"https://b.test/f", c = u"http://c.test/f";
  static const struct {
    const char* label;
    int asked;  // how many of the chain below were asked
    int to;     // index into the chain
    RedirectRefusal want;
  } kCases[] = {
      {"https to https", 1, 1, RedirectRefusal::kNone},
      {"https to http", 2, 2, RedirectRefusal::kInsecure},
      {"back to the listed URL", 2, 0, RedirectRefusal::kLoop},
      {"to itself", 1, 0, RedirectRefusal::kLoop},
  };
  const std::vector<std::u16string> chain{a, b, c};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.label);
    std::vector<std::u16string> asked(chain.begin(), chain.begin() + k.asked);
    EXPECT_EQ(CheckRedirect(asked, chain[k.to]), k.want);
  }
  // http to https is a step up; five hops are followed, the sixth is not.
  std::vector<std::u16string> asked{u"http://h/0"};
  EXPECT_EQ(CheckRedirect(asked, u"https://h/1"), RedirectRefusal::kNone);
  for (int hop = 1; hop <= 5; ++hop) {
    const std::u16string to = u"http://h/" + FromUtf8(std::to_string(hop));
    EXPECT_EQ(CheckRedirect(asked, to), RedirectRefusal::kNone) << hop;
    asked.push_back(to);
  }
  EXPECT_EQ(CheckRedirect(asked, u"http://h/6"), RedirectRefusal::kTooMany);
}

}  // namespace
}  // namespace vespar
