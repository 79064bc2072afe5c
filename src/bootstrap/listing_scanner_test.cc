/*
 * Table tests for the listing scanner: the exact-case opener scan, the file name of a publisher
 * link, and ListingFileNames fed trimmed listing pages from several stock servers and from the
 * publisher. The stock pages all describe one folder, so their expected names come from one known
 * set.
 */
#include "src/bootstrap/listing_scanner.h"

#include <gtest/gtest.h>

#include "src/platform/code_page.h"

namespace vespar {
namespace {

// Brackets each link so that an empty link and no links at all look different in a failure.
std::string Joined(const std::vector<std::string>& links) {
  std::string out;
  for (const std::string& l : links) out += "[" + l + "]";
  return out;
}

// Only the exact bytes "<A HREF=" plus a double quote open a link. Lower-case, mixed-case and
// single-quoted anchors give nothing, and a link runs to the next closer even across another
// opener.
TEST(ListingScannerTest, FindsUpperCaseAnchorsInOrder) {
  static const struct {
    const char* body;
    const char* links;
  } kCases[] = {
      {"<A HREF=\"/full/\">[To Parent Directory]</A><br>"
       "<A HREF=\"/full/client/a.exe\">a.exe</A><A HREF=\"/full/client/sub/\">sub</A>",
       "[/full/][/full/client/a.exe][/full/client/sub/]"},
      // Lower-case or differently spaced anchors are not the server's format.
      {"<a href=\"/x/a\">a</a><A href=\"/x/b\">b</A><A HREF='/x/c'>c</A>", ""},
      {"<A HREF=\"/x/a\">", "[/x/a]"},
      // An opener without a closer ends the scan.
      {"<A HREF=\"/x/a\">a</A><A HREF=\"/x/b", "[/x/a]"},
      // A link runs to the next closer, even across a second opener.
      {"<A HREF=\"/x/a<A HREF=\"/x/b\">", "[/x/a<A HREF=\"/x/b]"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Joined(ScanListingLinks(c.body)), c.links);
  }
}

// Unlike the stock rule, "+" decodes to a blank here, and a "%" without two hex digits stays.
// Names pass through the wire code page, so the Korean row needs a page that holds those
// characters; one it lacks reads "?".
TEST(ListingScannerTest, FileNameOfLink) {
  static const struct {
    const char* link;
    bool followed;
    std::u16string_view name;
  } kCases[] = {
      {"/full/client/setup.exe", true, u"setup.exe"},
      {"/full/client/a%20b.dat", true, u"a b.dat"},
      {"/full/client/a+b.dat", true, u"a b.dat"},
      {"/full/client/%ED%95%9C%EA%B8%80.txt", true, u"한글.txt"},
      {"/full/client/100%.txt", true, u"100%.txt"},
      // Decoding can make a name that must be refused later.
      {"/full/client/..%2Fx", true, u"../x"},
      {"/full/client/%2E%2E", true, u".."},
      {"/full/client/sub/", false, u""},
      {"/full/", false, u""},
      {"setup.exe", false, u""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.link);
    std::optional<std::u16string> name = LinkFileName(c.link);
    ASSERT_EQ(name.has_value(), c.followed);
    // ASSERT ends the row before *name is read when nothing came back.
    if (c.followed) {
      EXPECT_EQ(*name, c.name);
    }
  }
}

std::u16string JoinedNames(const std::vector<std::u16string>& names) {
  std::u16string out;
  for (const std::u16string& n : names) out += u"[" + n + u"]";
  return out;
}

// The listing pages of stock servers, cut to their links, for the folder
// /client/ of 127.0.0.1:8080 holding a sub-folder and the files big.bin,
// "read me.txt", a&b's.txt and 한글.dat.
TEST(ListingScannerTest, FileNamesOfEveryListingStyle) {
  // The publisher row keeps big.bin twice and ignores the lower-case anchor, since one opener
  // switches the whole body to the publisher's rules. Stock rows drop parents, the folder itself
  // ("", ".", "/client/"), sub-folders, sort queries, svg xlink:href uses and links to other
  // hosts.
  static const struct {
    const char* server;
    const char* body;
    const char16_t* names;
  } kCases[] = {
      {"publisher",
       "<A HREF=\"/\">[To Parent Directory]</A><A HREF=\"/client/sub/\">sub</A>"
       "<A HREF=\"/client/big.bin\">big.bin</A><A HREF=\"/client/read+me.txt\">r</A>"
       "<a href=\"/client/lower.bin\">ignored beside the publisher's anchors</a>"
       "<A HREF=\"/client/big.bin\">twice</A>",
       u"[big.bin][read me.txt][big.bin]"},
      {"nginx",
       "<html><head><title>Index of /client/</title></head><body><h1>Index of /client/</h1>"
       "<hr><pre><a href=\"../\">../</a>\r\n<a href=\"sub/\">sub/</a>  01-Jan-2026 -\r\n"
       "<a href=\"a%26b%27s.txt\">a&amp;b's.txt</a> 4\r\n<a href=\"big.bin\">big.bin</a>\r\n"
       "<a href=\"read%20me.txt\">read me.txt</a>\r\n"
       "<a href=\"%ED%95%9C%EA%B8%80.dat\">\xED\x95\x9C\xEA\xB8\x80.dat</a>\r\n</pre><hr></body>",
       u"[a&b's.txt][big.bin][read me.txt][한글.dat]"},
      {"Apache",
       "<table><tr><th><a href=\"?C=N;O=D\">Name</a></th><th><a href=\"?C=M;O=A\">Last "
       "modified</a></th></tr><tr><td><a href=\"/\">Parent Directory</a></td></tr>"
       "<tr><td><a href=\"a&amp;b's.txt\">a&amp;b's.txt</a></td></tr>"
       "<tr><td><a href=\"big.bin\">big.bin</a></td></tr>"
       "<tr><td><a href=\"read%20me.txt\">read me.txt</a></td></tr>"
       "<tr><td><a href=\"sub/\">sub/</a></td></tr>"
       "<tr><td><a href=\"%ed%95%9c%ea%b8%80.dat\">x</a></td></tr></table>",
       u"[a&b's.txt][big.bin][read me.txt][한글.dat]"},
      {"lighttpd",
       "<tr class=\"d\"><td class=\"n\"><a href=\"../\">..</a>/</td></tr>"
       "<tr class=\"d\"><td class=\"n\"><a href=\"sub/\">sub</a>/</td></tr>"
       "<tr><td class=\"n\"><a href=\"a%26b%27s.txt\">a&amp;b&#x27;s.txt</a></td></tr>"
       "<tr><td class=\"n\"><a href=\"big.bin\">big.bin</a></td></tr>",
       u"[a&b's.txt][big.bin]"},
      {"Caddy",
       "<a href=\"../\">/</a><a href=\"\">client</a>/"
       "<a href=\"?sort=namedirfirst&order=desc\" class=\"icon\"><svg><use "
       "xlink:href=\"#up-arrow\"></use></svg></a>"
       "<a\n  href=\"?sort=name&order=asc\">Name</a><a href=\"..\">Go up</a>"
       "<a href=\"./sub/\"><svg><use xlink:href=\"#folder\"></use></svg></a>"
       "<a href=\"./a&amp;b%27s.txt\"><svg><use xlink:href=\"#file\"></use></svg></a>"
       "<a href=\"./big.bin\">big.bin</a>"
       "<a rel=\"noopener noreferrer\" href=\"https://caddyserver.com\">Caddy</a>"
       "<script>var filterParam = new URL(window.location.href);</script>",
       u"[a&b's.txt][big.bin]"},
      {"webfs",
       "<h1>listing: <a href=\"/\">/</a><a href=\"/client/\">client/</a></h1><pre>"
       "<a href=\"../\">..</a>\n<a href=\"sub/\">sub</a>\n<a href=\"a&b's.txt\">a&b's.txt</a>\n"
       "<a href=\"big.bin\">big.bin</a>\n<a href=\"%ed%95%9c%ea%b8%80.dat\">x</a>\n</pre>"
       "<a href=\"http://bytesex.org/webfs.html\">webfs/1.21</a>",
       u"[a&b's.txt][big.bin][한글.dat]"},
      {"mini_httpd",
       "<pre>\n<a href=\".\">.        </a>\n<a href=\"..\">..      </a>\n"
       "<a href=\"big.bin\">big.bin    </a>\n<a href=\"read%20me.txt\">read me.txt</a>\n"
       "</pre><address><a href=\"http://www.acme.com/software/mini_httpd/\">mini_httpd</a>",
       u"[big.bin][read me.txt]"},
      {"Python http.server",
       "<ul>\n<li><a href=\"a%26b%27s.txt\">a&amp;b's.txt</a></li>\n"
       "<li><a href=\"big.bin\">big.bin</a></li>\n<li><a href=\"sub/\">sub/</a></li>\n"
       "<li><a href=\"%ED%95%9C%EA%B8%80.dat\">x</a></li>\n</ul>",
       u"[a&b's.txt][big.bin][한글.dat]"},
      {"full URLs, single quotes, no quotes, a name linked twice",
       "<A Href='http://127.0.0.1:8080/client/x.bin'>x</A><a href=y.bin>y</a>"
       "<a href=\"http://127.0.0.1:8081/client/z.bin\">z</a><a href=\"/client/x.bin\">x</a>",
       u"[x.bin][y.bin]"},
      {"no links", "<html><body>nothing here</body></html>", u""},
  };
  // No secure flag is set, so each row is read as an http listing on port 8080, and the 8081 link
  // in the full-URL row is another server.
  const ListingPlace place{u"127.0.0.1:8080", u"/client/"};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.server);
    // Names are compared joined in brackets, which checks order and repeats as well.
    EXPECT_EQ(JoinedNames(ListingFileNames(c.body, place)), c.names);
  }
}

}  // namespace
}  // namespace vespar
