/*
 * Tests BuildDownloadList, CrawlFolder and ListingRequest against a local TestServer whose files,
 * listings, faults and redirects each test sets up. The fixture starts the server, takes its root
 * URL as the content base and records every message box, so each test can check both the global
 * download list (DownloadNames, DownloadFolders, ContentBaseUrl) and the exact failure text shown.
 * The table-driven tests clear the server's faults and open their own RecordingPromptScope for
 * each case. They then often call CrawlFolder directly, because BuildDownloadList reduces every
 * failure to -1.
 */
#include "src/bootstrap/download_list.h"

#include <gtest/gtest.h>

#include "src/bootstrap/bootstrap_testing.h"
#include "src/bootstrap/globals.h"
#include "src/platform/code_page.h"
#include "src/platform/resolver.h"
#include "tools/serving/test_server.h"

namespace vespar {
namespace {

using serving::Fault;
using serving::TestServer;

class DownloadListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    base_ = FromUtf8(server_.Url("/"));
    options_.receiveTimeoutMs = 2000;
  }

  // Serves `html` as the listing of `folder`.
  void ServeListing(const std::string& folder, const std::string& html) {
    // Serving raw HTML at the folder path replaces the listing the server would otherwise
    // generate, so a test controls every anchor.
    server_.AddFile(folder, html);
  }

  // Prefixes the server base, so each entry resolves on the test server, and passes the fixture's
  // options with its short timeout.
  int Build(std::u16string_view entries) {
    return BuildDownloadList(base_ + std::u16string(entries), options_);
  }

  // Goes through DownloadEntryUrl so that each entry's own base, not only ContentBaseUrl, shows in
  // the result.
  std::vector<std::u16string> Urls() const {
    std::vector<std::u16string> urls;
    for (size_t i = 0; i < DownloadNames.size(); ++i) urls.push_back(DownloadEntryUrl(i));
    return urls;
  }

  // Reads the fixture-wide scope and checks that every box used the failure caption; the loops
  // below read their per-case scope instead.
  std::vector<std::u16string> Messages() const {
    std::vector<std::u16string> texts;
    for (const auto& a : scope_.asked()) {
      EXPECT_EQ(a.caption, u"Failed...");
      texts.push_back(a.text);
    }
    return texts;
  }

  RecordingPromptScope scope_;
  TestServer server_;
  std::u16string base_;
  BootstrapOptions options_;
};

TEST_F(DownloadListTest, FolderEntryListsItsFilesInLinkOrder) {
  server_.AddFile("/full/client/setup.exe", "1");
  server_.AddFile("/full/client/data 1.pak", "22");
  server_.AddFile("/full/client/sub/deep.bin", "333");
  // The file is stored under its wire-code-page path, so the listing links it the way a real
  // server would.
  server_.AddFile(ToWire(u"/full/client/한글 파일.txt"), "4444", "/full/client/한글 파일.txt");
  server_.AddFolder("/full/client/");
  ASSERT_EQ(Build(u"full/client/*.*"), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ContentBaseUrl, base_);
  // Sub-folder and parent links are not followed.
  EXPECT_EQ(DownloadNames,
            (std::vector<std::u16string>{u"data 1.pak", u"setup.exe", u"한글 파일.txt"}));
  EXPECT_EQ(DownloadFolders, std::vector<std::u16string>(3, u"/full/client/"));
  // Folder entries keep the folder with its leading "/", so the URL has a doubled slash after the
  // root base (ManifestKey collapses it for digest lookups).
  EXPECT_EQ(Urls()[1], base_ + u"/full/client/setup.exe");

  // Exactly one request shows that the sub-folder link was never crawled.
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].raw_head, "GET /full/client/ HTTP/1.1\r\nHost: " + server_.HostToken() +
                                      "\r\n\r\n");
}

// A single entry with a folder, such as "full/patch/p1.exe", sets the folder that later bare names
// inherit: p2.exe and top.exe become full/patch/p2.exe and full/patch/top.exe. Unlike folder
// entries, these keep "full/patch/" without a leading slash.
TEST_F(DownloadListTest, FoldersAndSingleEntriesMix) {
  server_.AddFile("/full/client/a.exe", "1");
  server_.AddFolder("/full/client/");
  ASSERT_EQ(Build(u"full/client/*.*:full/patch/p1.exe:p2.exe:top.exe"), 0);
  EXPECT_EQ(Urls(), (std::vector<std::u16string>{
                        base_ + u"/full/client/a.exe", base_ + u"full/patch/p1.exe",
                        base_ + u"full/patch/p2.exe", base_ + u"full/patch/top.exe"}));
}

// Only absolute upper-case anchors that point at a file directly inside /x/ are kept. The parent,
// relative, sub-folder and lower-case links are dropped, while %20 and "+" both decode to a space
// and multi-byte escapes decode to the one character.
TEST_F(DownloadListTest, LinksAreFilteredAndDecoded) {
  ServeListing("/x/",
               "<A HREF=\"/\">[To Parent Directory]</A>"
               "<A HREF=\"relative.exe\">relative</A>"
               "<A HREF=\"/x/sub/\">sub</A>"
               "<A HREF=\"/x/a%20b.exe\">a b</A>"
               "<A HREF=\"/x/c+d.exe\">c d</A>"
               "<A HREF=\"/x/%ED%95%9C.dat\">kor</A>"
               "<a href=\"/x/lower.exe\">lower</a>");
  ASSERT_EQ(Build(u"x/*.*"), 0);
  EXPECT_EQ(DownloadNames, (std::vector<std::u16string>{u"a b.exe", u"c d.exe", u"한.dat"}));
}

// The request target carries the folder's wire-code-page bytes, percent-encoded, while
// DownloadFolders keeps the UTF-16 name.
TEST_F(DownloadListTest, RequestTargetIsTheWireCodePagePercentEncoded) {
  server_.AddFile(ToWire(u"/게임/a.exe"), "1");
  server_.AddFolder(ToWire(u"/게임/"));
  ASSERT_EQ(Build(u"게임/*.*"), 0);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/%B0%D4%C0%D3/");
  EXPECT_EQ(DownloadFolders, std::vector<std::u16string>{u"/게임/"});
}

TEST(ListingRequestTest, CollapsesDoubleSlashes) {
  EXPECT_EQ(ListingRequest(u"/full/client/", u"h:81"),
            "GET /full/client/ HTTP/1.1\r\nHost: h:81\r\n\r\n");
  // The leading "//" and the inner "//" each become "/", and the blank is encoded as %20.
  EXPECT_EQ(ListingRequest(u"//full//x y/", u"h"), "GET /full/x%20y/ HTTP/1.1\r\nHost: h\r\n\r\n");
}

// Sending 7 bytes every millisecond splits the head across many receives; the result must match a
// single read.
TEST_F(DownloadListTest, HeadInSeveralBlocksParsesTheSame) {
  server_.AddFile("/x/a.exe", "1");
  server_.AddFolder("/x/");
  Fault drip;
  drip.drip_bytes = 7;
  drip.drip_interval_ms = 1;
  server_.SetFault("/x/", drip);
  ASSERT_EQ(Build(u"x/*.*"), 0);
  EXPECT_EQ(DownloadNames, std::vector<std::u16string>{u"a.exe"});
}

// Each link here decodes to a dot name or contains a slash, a backslash or a control character. In
// the shown text a control character appears as "?", and there is no blank before "- folder
// download".
TEST_F(DownloadListTest, UnsafeLinkedNamesRefuseTheListing) {
  static const struct {
    const char* link;
    std::u16string_view shown;
  } kCases[] = {
      {"/x/..", u".."},
      {"/x/%2E%2E", u".."},
      {"/x/.", u"."},
      {"/x/..%2F..%2Fevil.sh", u"../../evil.sh"},
      {"/x/a%5Cb.exe", u"a\\b.exe"},
      {"/x/a%0Ab.exe", u"a?b.exe"},
      {"/x/a%00b.exe", u"a?b.exe"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.link);
    RecordingPromptScope scope;
    // good.exe comes first, which shows that one bad name refuses the whole listing and not just
    // the link.
    ServeListing("/x/", std::string("<A HREF=\"/x/good.exe\">g</A><A HREF=\"") + c.link +
                            "\">bad</A>");
    EXPECT_EQ(Build(u"ok.exe:x/*.*"), -1);
    // Nothing of the refused listing is kept.
    EXPECT_EQ(DownloadNames, std::vector<std::u16string>{u"ok.exe"});
    auto asked = scope.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"Invalid file name " + std::u16string(c.shown) + u"- folder download");
    EXPECT_EQ(asked[0].caption, u"Failed...");
  }
}

TEST_F(DownloadListTest, CrawlFailuresShowTheirMessage) {
  // This is a marker, not a CrawlResult. A head failure may map to -5, -6 or -9
  // (ListingHeadResultCode), so only the range is checked.
  constexpr int64_t kHeadBroken = 1;
  static const struct {
    const char* name;
    void (*fault)(Fault&);
    const char* raw_listing;  // served in place of the generated listing when not empty
    std::u16string_view message;
    int64_t result;  // kHeadBroken: one of the head's codes
  } kCases[] = {
      {"404", [](Fault& f) { f.status = 404; }, "", u"Not found /x/- folder download",
       kCrawlNotFound},
      {"no second blank",
       [](Fault& f) { f.raw_response = "HTTP/1.1 200\r\nContent-Length:3\r\n\r\nabc"; }, "",
       u"Not found /x/- folder download", kCrawlNotFound},
      {"chunked, closed before the last chunk",
       [](Fault& f) {
         // The closing zero-size chunk never arrives, so the body is incomplete when the server
         // closes.
         f.raw_response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "1a\r\n<A HREF=\"/x/a.exe\">a</A>\r\n";
       },
       "", u"Recv failed - folder download", kCrawlRecvFailed},
      {"chunked coding broken",
       [](Fault& f) {
         // The chunk-size line is HTML instead of a hexadecimal size, so the chunked body cannot
         // be decoded.
         f.raw_response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "<A HREF=\"/x/a.exe\">a</A>\r\n0\r\n\r\n";
       },
       "", u"Http parsing error - folder download", kCrawlBodyBroken},
      {"no length, reset before the close",
       [](Fault& f) {
         f.length = serving::LengthFault::kMissing;
         f.cut_after = 10;
         f.ending = serving::Ending::kReset;
       },
       "", u"Recv failed - folder download", kCrawlRecvFailed},
      {"no length, stall instead of the close",
       [](Fault& f) {
         f.length = serving::LengthFault::kMissing;
         f.ending = serving::Ending::kStall;
         // With no length the body ends only at the close; the stall holds the connection open
         // until the receive timeout fires.
         f.cut_after = 5000;
       },
       "", u"Recv failed - folder download", kCrawlRecvFailed},
      {"length past the listing limit",
       [](Fault& f) {
         f.length = serving::LengthFault::kWrong;
         // One byte over the 64 MiB limit is refused from the head alone, before any body is read.
         f.wrong_length = (int64_t{64} << 20) + 1;
       },
       "", u"Http parsing error - folder download", kHeadBroken},
      {"no status line", [](Fault& f) { f.raw_response = "ICY 200 OK\r\n\r\n"; }, "",
       u"Http parsing error - folder download", kHeadBroken},
      {"head over 4096 bytes",
       [](Fault& f) { f.extra_head_lines = "X-Padding: " + std::string(4100, 'p') + "\r\n"; }, "",
       u"Recv failed - folder download", kCrawlRecvFailed},
      {"closed in the head", [](Fault& f) { f.raw_response = "HTTP/1.1 200 OK\r\nContent-"; }, "",
       u"Recv failed - folder download", kCrawlRecvFailed},
      {"closed in the body", [](Fault& f) { f.cut_after = 10; }, "",
       u"Recv failed - folder download", kCrawlRecvFailed},
      {"reset in the body",
       [](Fault& f) {
         f.cut_after = 10;
         f.ending = serving::Ending::kReset;
       },
       "", u"Recv failed - folder download", kCrawlRecvFailed},
      {"stall before the head", [](Fault& f) { f.stall_before_head = true; }, "",
       u"Recv failed - folder download", kCrawlRecvFailed},
      {"stall in the body",
       [](Fault& f) {
         f.cut_after = 10;
         f.ending = serving::Ending::kStall;
       },
       "", u"Recv failed - folder download", kCrawlRecvFailed},
      {"only folders", [](Fault&) {}, "<A HREF=\"/\">up</A><A HREF=\"/x/sub/\">sub</A>",
       u"Not exist file in /x/- folder download", kCrawlNoFiles},
      {"empty listing", [](Fault&) {}, "<html></html>", u"Not exist file in /x/- folder download",
       kCrawlNoFiles},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPromptScope scope;
    server_.ClearFaults();
    server_.RemoveFile("/x/");
    // The 500-character name makes the generated listing far longer than the 10-byte cuts, so
    // those cuts fall inside the body.
    server_.AddFile("/x/" + std::string(500, 'a') + ".exe", "1");
    server_.AddFolder("/x/");
    if (*c.raw_listing) ServeListing("/x/", c.raw_listing);
    Fault fault;
    c.fault(fault);
    server_.SetFault("/x/", fault);
    // first.exe is added before the failing folder entry; last.exe is never reached because the
    // build stops at the failure.
    EXPECT_EQ(Build(u"first.exe:x/*.*:last.exe"), -1);
    // Entries before the failure stay; nothing after it is added.
    EXPECT_EQ(DownloadNames, std::vector<std::u16string>{u"first.exe"});
    auto asked = scope.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, c.message);
    // Each failure has its own result.
    std::vector<std::u16string> names;
    // A second direct crawl of the same faulty folder exposes the specific code that Build hides
    // behind -1.
    const int64_t result = CrawlFolder(base_, u"/x/", options_, &names);
    if (c.result == kHeadBroken) {
      EXPECT_GE(result, -9);
      EXPECT_LE(result, -5);
      // -7 lies inside the head range but stands for a non-200 status, so it must not appear for
      // these cases.
      EXPECT_NE(result, kCrawlNotFound);
    } else {
      EXPECT_EQ(result, c.result);
    }
  }
}

// Stock servers send a listing chunked or end it with their close; the crawl
// reads it either way, in pieces or whole.
TEST_F(DownloadListTest, ListingBodyEndsWithLengthChunksOrClose) {
  static const struct {
    const char* name;
    void (*fault)(Fault&);
  } kCases[] = {
      {"content length", [](Fault&) {}},
      {"chunked", [](Fault& f) { f.chunked = true; }},
      {"chunked in drops",
       [](Fault& f) {
         f.chunked = true;
         f.drip_bytes = 5;
         f.drip_interval_ms = 1;
       }},
      {"no length, ended by the close", [](Fault& f) { f.length = serving::LengthFault::kMissing; }},
      {"chunked with a length beside it",
       [](Fault& f) {
         f.chunked = true;
         // Transfer-Encoding is checked before Content-Length, so the stray length of 3 must not
         // cut the chunked body short.
         f.extra_head_lines = "Content-Length: 3\r\n";
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPromptScope scope;
    server_.ClearFaults();
    server_.AddFile("/x/a.exe", "1");
    // The 300-character name makes the body span several chunks and drips.
    server_.AddFile("/x/" + std::string(300, 'b') + ".exe", "2");
    server_.AddFolder("/x/");
    Fault fault;
    c.fault(fault);
    server_.SetFault("/x/", fault);
    std::vector<std::u16string> names;
    EXPECT_GT(CrawlFolder(base_, u"/x/", options_, &names), 0);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a.exe", std::u16string(300, u'b') + u".exe"}));
    EXPECT_TRUE(scope.asked().empty());
  }
}

TEST_F(DownloadListTest, OverLongBodyWithoutLengthIsRefused) {
  Fault fault;
  fault.length = serving::LengthFault::kMissing;
  // Without a Content-Length the 64 MiB cap can only be enforced while reading up to the close, so
  // this yields kCrawlBodyBroken rather than a head code.
  server_.AddFile("/big/", std::string((int64_t{64} << 20) + 1, ' '));
  server_.SetFault("/big/", fault);
  std::vector<std::u16string> names;
  EXPECT_EQ(CrawlFolder(base_, u"/big/", options_, &names), kCrawlBodyBroken);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Http parsing error - folder download"});
}

// A folder asked without its last "/" is answered with a redirect to it; the
// one redirect to the same server is followed, and the entries name the
// folder that was listed.
TEST_F(DownloadListTest, RedirectToTheFolderWithItsSlashIsFollowedOnce) {
  static const struct {
    const char* name;
    int status;
    std::string location;
    int64_t result;  // 1: files found
  } kCases[] = {
      {"absolute path", 301, "/x/", 1},
      {"full URL", 308, "", 1},  // the server's own URL, filled in below
      {"another folder", 302, "/y/", kCrawlNotFound},
      {"another server", 302, "http://127.0.0.2:1/x/", kCrawlNotFound},
      {"not a redirect", 404, "/x/", kCrawlNotFound},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPromptScope scope;
    server_.ClearFaults();
    server_.AddFile("/x/a.exe", "1");
    server_.AddFile("/y/b.exe", "1");
    server_.AddFolder("/x/");
    server_.AddFolder("/y/");
    // An empty location in the table stands for the server's own full URL to /x/, which is known
    // only once the server has started.
    const std::string location = c.location.empty() ? server_.Url("/x/") : c.location;
    Fault redirect;
    redirect.raw_response = "HTTP/1.1 " + std::to_string(c.status) + " Moved\r\nLocation: " +
                            location + "\r\nContent-Length: 0\r\n\r\n";
    // The redirect is set on "/x", without the slash, which is the path that CrawlFolder is asked
    // for.
    server_.SetFault("/x", redirect);
    std::vector<std::u16string> names;
    std::u16string listed;
    const int64_t result = CrawlFolder(base_, u"/x", options_, &names, &listed);
    if (c.result == 1) {
      EXPECT_GT(result, 0);
      EXPECT_EQ(names, std::vector<std::u16string>{u"a.exe"});
      EXPECT_EQ(listed, u"/x/");
      EXPECT_TRUE(scope.asked().empty());
    } else {
      EXPECT_EQ(result, c.result);
      EXPECT_TRUE(names.empty());
    }
  }
  // A redirect that leads to a second one ends there.
  RecordingPromptScope scope;
  server_.ClearFaults();
  Fault first;
  first.raw_response = "HTTP/1.1 301 Moved\r\nLocation: /x/\r\n\r\n";
  server_.SetFault("/x", first);
  Fault again;
  again.raw_response = "HTTP/1.1 301 Moved\r\nLocation: /x/z\r\n\r\n";
  server_.SetFault("/x/", again);
  std::vector<std::u16string> names;
  // The second Location is not requested: the last request target is still "/x/".
  EXPECT_EQ(CrawlFolder(base_, u"/x", options_, &names), kCrawlNotFound);
  EXPECT_EQ(server_.Requests().back().target, "/x/");
}

TEST_F(DownloadListTest, UnresolvableHostAndRefusedConnection) {
  {
    StaticResolver resolver;
    // The StaticResolver is installed in place of the system resolver for the build on the next
    // line; the .invalid host is expected to fail resolution.
    SetResolver(&resolver);
    EXPECT_EQ(BuildDownloadList(u"http://no-such-host.invalid:8080/x/*.*", options_), -1);
    SetResolver(nullptr);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Can not resolve hostname - folder download"});
  }
  {
    RecordingPromptScope scope;
    // With the server stopped, the connect attempt fails and its message is shown.
    server_.Stop();
    EXPECT_EQ(Build(u"x/*.*"), -1);
    auto asked = scope.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"Connect failed - folder download");
  }
}

TEST_F(DownloadListTest, EachEntryKeepsTheBaseItWasListedUnder) {
  server_.AddFile("/x/a.exe", "1");
  server_.AddFolder("/x/");
  ASSERT_EQ(Build(u"x/*.*:one.exe"), 0);
  TestServer second;
  ASSERT_TRUE(second.Start());
  second.AddFile("/y/b.exe", "2");
  second.AddFolder("/y/");
  const std::u16string second_base = FromUtf8(second.Url("/"));
  // The second list sets ContentBaseUrl to its own base, yet the first list's entries keep base_
  // through DownloadBases.
  ASSERT_EQ(BuildDownloadList(second_base + u"y/*.*", options_), 0);
  EXPECT_EQ(ContentBaseUrl, second_base);
  EXPECT_EQ(Urls(), (std::vector<std::u16string>{base_ + u"/x/a.exe", base_ + u"x/one.exe",
                                                 second_base + u"/y/b.exe"}));
  EXPECT_EQ(second.RequestCount(), 1u);
}

TEST_F(DownloadListTest, EmptyLastEntryIsSkipped) {
  // The trailing empty entry adds nothing, and the "sub/" entry, which has no file name, adds
  // nothing either; names from both calls accumulate.
  ASSERT_EQ(Build(u"full/a.exe:"), 0);
  ASSERT_EQ(Build(u"full/b.exe:sub/"), 0);
  EXPECT_EQ(DownloadNames, (std::vector<std::u16string>{u"a.exe", u"b.exe"}));
}

}  // namespace
}  // namespace vespar
