/*
 * Table-driven checks of the stock-listing helpers: entity decoding, href scanning, the file name
 * of a link for a fixed place, how the listing's host and folder decide, and the same-server path
 * with and without https. Each row runs under SCOPED_TRACE. Rows with a null expectation assert
 * that nothing comes back.
 */
#include "src/bootstrap/listing_links.h"

#include <gtest/gtest.h>

#include "src/platform/code_page.h"

namespace vespar {
namespace {

// Brackets each link, so an empty href shows as "[]" and can be told apart from no link at all.
std::string Joined(const std::vector<std::string>& links) {
  std::string out;
  for (const std::string& l : links) out += "[" + l + "]";
  return out;
}

// A reference that names no character or no known entity, or an "&" without ";", passes through
// unchanged. A numeric reference becomes UTF-8, here U+D55C as ED 95 9C.
TEST(ListingLinksTest, DecodesHtmlEntities) {
  static const struct {
    const char* text;
    const char* decoded;
  } kCases[] = {
      {"a&amp;b&#39;s&#x27;&quot;&lt;&gt;&apos;", "a&b's'\"<>'"},
      {"&AMP;&#X41;", "&A"},
      {"&#xD55C;", "\xED\x95\x9C"},
      // Not a reference: kept as it is.
      {"a&b's.txt", "a&b's.txt"},
      {"&nbsp;&unknown;&#;&#x;&#0;&#xD800;&#x110000;&#12a;", "&nbsp;&unknown;&#;&#x;&#0;&#xD800;&#x110000;&#12a;"},
      {"&amp", "&amp"},
      {"&&amp;", "&&"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecodeHtmlEntities(c.text), c.decoded);
  }
}

// Walks the attribute parser through several cases: a ">" inside a quoted value, blanks around
// "=", valueless attributes, other tags beginning with "a", an empty href kept as "[]", and tags
// cut off by the end of the body.
TEST(ListingLinksTest, FindsTheHrefOfEveryAnchor) {
  static const struct {
    const char* body;
    const char* hrefs;
  } kCases[] = {
      {"<a href=\"a.bin\">a</a><A HREF='b.bin'>b</A><a href=c.bin>c</a>", "[a.bin][b.bin][c.bin]"},
      // Blanks and line ends in the tag, other attributes first.
      {"<a\n    href = \"./d.bin\">\n<a rel=\"x y\" title='t>' href=\"e.bin\">", "[./d.bin][e.bin]"},
      {"<a class=x href=f.bin title=y>", "[f.bin]"},
      {"<a href=\"a&amp;b%27s.txt\">", "[a&b%27s.txt]"},
      // Not anchors: other tags, attributes merely ending in "href".
      {"<abbr href=\"x\"><use xlink:href=\"#file\"></use><area href=\"y\"><a xlink:href=\"z\">", ""},
      {"<a name=\"top\">top</a><a href=\"\">self</a>", "[]"},
      // The first href counts; valueless attributes are skipped.
      {"<a download href=\"g.bin\" href=\"h.bin\">", "[g.bin]"},
      // An unclosed quote or tag ends the scan.
      {"<a href=\"i.bin\"><a href=\"j.bin>", "[i.bin]"},
      {"<a href=\"i.bin\"><a href", "[i.bin]"},
      {"<a", ""},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Joined(ScanAnchorHrefs(c.body)), c.hrefs);
  }
}

TEST(ListingLinksTest, FileNameOfAStockLink) {
  static const struct {
    const char* link;
    const char16_t* name;  // nullptr: not followed
  } kCases[] = {
      {"a.bin", u"a.bin"},
      {"./a.bin", u"a.bin"},
      {"/client/a.bin", u"a.bin"},
      {"/client//a.bin", u"a.bin"},
      {"../client/a.bin", u"a.bin"},
      {"http://127.0.0.1:8080/client/a.bin", u"a.bin"},
      {"HTTP://127.0.0.1:8080/client/a.bin", u"a.bin"},
      {"//127.0.0.1:8080/client/a.bin", u"a.bin"},
      {" a.bin ", u"a.bin"},
      {"read%20me.txt", u"read me.txt"},
      {"c++.txt", u"c++.txt"},
      {"c%2B%2B.txt", u"c++.txt"},
      {"a%26b%27s.txt", u"a&b's.txt"},
      {"%ed%95%9c%ea%b8%80.dat", u"한글.dat"},
      {"100%.txt", u"100%.txt"},
      {"%ED%95%9C/x.bin", nullptr},  // a sub-folder's file
      // Decoding can make a name that must be refused later.
      {"..%2Fx", u"../x"},
      // Other servers and schemes.
      {"http://127.0.0.1:8081/client/a.bin", nullptr},
      {"http://127.0.0.1/client/a.bin", nullptr},
      {"http://example.com/client/a.bin", nullptr},
      {"//example.com/client/a.bin", nullptr},
      {"https://127.0.0.1:8080/client/a.bin", nullptr},
      {"mailto:a@b", nullptr},
      {"javascript:void(0)", nullptr},
      // The folder itself, its parents and sub-folders, files elsewhere.
      {"", nullptr},
      {".", nullptr},
      {"./", nullptr},
      {"..", nullptr},
      {"../", nullptr},
      {"/", nullptr},
      {"sub/", nullptr},
      {"./sub/", nullptr},
      {"/client/sub/", nullptr},
      {"sub/a.bin", nullptr},
      {"/other/a.bin", nullptr},
      {"/a.bin", nullptr},
      {"../../../a.bin", nullptr},
      // Sort links, queries and fragments.
      {"?C=N;O=D", nullptr},
      {"?sort=name&order=asc", nullptr},
      {"a.bin?v=1", nullptr},
      {"#top", nullptr},
      {"a.bin#x", nullptr},
  };
  const ListingPlace place{u"127.0.0.1:8080", u"/client/"};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.link);
    std::optional<std::u16string> name = StockLinkFileName(c.link, place);
    // ASSERT rather than EXPECT, so an absent name is never dereferenced below.
    ASSERT_EQ(name.has_value(), c.name != nullptr);
    if (c.name) {
      EXPECT_EQ(*name, c.name);
    }
  }
}

TEST(ListingLinksTest, FolderAndServerOfTheListingDecide) {
  static const struct {
    const char16_t* host;
    const char16_t* folder;
    const char* link;
    const char16_t* name;
  } kCases[] = {
      {u"h", u"/", "a.bin", u"a.bin"},
      {u"h", u"/", "/a.bin", u"a.bin"},
      {u"h", u"/", "http://h:80/a.bin", u"a.bin"},
      {u"h:80", u"/", "http://H/a.bin", u"a.bin"},
      {u"h", u"/", "http://www.h/a.bin", u"a.bin"},
      {u"h", u"/게임/", "/%EA%B2%8C%EC%9E%84/a.bin", u"a.bin"},
      {u"h", u"/게임/", "a.bin", u"a.bin"},
      {u"h", u"/a b/", "/a%20b/c.bin", u"c.bin"},
      {u"h", u"/a b/", "/a%20c/c.bin", nullptr},
      {u"h", u"/full/client/", "/full/client/x.bin", u"x.bin"},
      {u"h", u"/full/client/", "/client/x.bin", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.link);
    // The brace initialiser leaves secure false, so every row is an http listing.
    std::optional<std::u16string> name = StockLinkFileName(c.link, ListingPlace{c.host, c.folder});
    ASSERT_EQ(name.has_value(), c.name != nullptr);
    if (c.name) {
      EXPECT_EQ(*name, c.name);
    }
  }
}

// Only the listing's own scheme counts: an https link on an http listing and an http link on an
// https one are both refused. Over https a missing port means 443. Bracketed IPv6 hosts keep their
// colons out of the port and are compared as lower-cased text, so "[0:0::1]" does not match
// "[::1]".
TEST(ListingLinksTest, PathOfALinkToTheSameServer) {
  static const struct {
    const char* link;
    const char16_t* host;
    bool secure;
    const char* path;  // nullptr: none
  } kCases[] = {
      {"/client/", u"127.0.0.1:8080", false, "/client/"},
      {"http://127.0.0.1:8080/client/", u"127.0.0.1:8080", false, "/client/"},
      {"http://127.0.0.1:8080", u"127.0.0.1:8080", false, "/"},
      {"http://127.0.0.1:9/client/", u"127.0.0.1:8080", false, nullptr},
      {"client/", u"127.0.0.1:8080", false, nullptr},
      {"ftp://127.0.0.1:8080/client/", u"127.0.0.1:8080", false, nullptr},
      {"https://127.0.0.1:8080/client/", u"127.0.0.1:8080", false, nullptr},
      // A listing fetched over https: its own links are https ones, 443 when
      // they name no port.
      {"https://127.0.0.1:8443/client/", u"127.0.0.1:8443", true, "/client/"},
      {"HTTPS://Files.Example/client/", u"files.example:443", true, "/client/"},
      {"//files.example/client/", u"files.example:443", true, "/client/"},
      {"http://files.example/client/", u"files.example:443", true, nullptr},
      {"https://files.example:8443/client/", u"files.example:443", true, nullptr},
      {"/client/", u"files.example:443", true, "/client/"},
      // IPv6 literals: their colons are not a port.
      {"http://[::1]:8080/client/", u"[::1]:8080", false, "/client/"},
      {"http://[::1]/client/", u"[::1]:8080", false, nullptr},
      {"http://[0:0::1]:8080/client/", u"[::1]:8080", false, nullptr},  // compared as text
      {"https://[2001:DB8::1]/client/", u"[2001:db8::1]:443", true, "/client/"},
      {"https://[2001:db8::1]:8443/client/", u"[2001:db8::1]:443", true, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.link);
    std::optional<std::string> path = SameServerPath(c.link, c.host, c.secure);
    ASSERT_EQ(path.has_value(), c.path != nullptr);
    if (c.path) {
      EXPECT_EQ(*path, c.path);
    }
  }
}

}  // namespace
}  // namespace vespar
