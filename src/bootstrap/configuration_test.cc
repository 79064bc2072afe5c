#include "src/bootstrap/configuration.h"

#include <regex>

#include <gtest/gtest.h>

#include "src/bootstrap/bootstrap_testing.h"
#include "src/bootstrap/globals.h"
#include "src/net/target_encoding.h"
#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "src/platform/http_client.h"
#include "tools/serving/test_server.h"

namespace vespar {
namespace {

using serving::Fault;
using serving::LengthFault;
using serving::TestServer;

TEST(ParseConfigurationTest, DescriptorTailFromTheFirstFourLines) {
  static const struct {
    const char* name;
    std::u16string_view text;
    std::u16string_view tail;
  } kCases[] = {
      {"four lines", u"r\nhttp://h/\nfull/client/*.*\nsetup.exe\n",
       u"|r|http://h/full/client/*.*|setup.exe"},
      {"keys and blanks ignored", u"layout = r \r\nbase=http://h/\r\nlist=  full/*.*\r\nrun=setup.exe\r\n",
       u"|r|http://h/full/*.*|setup.exe"},
      {"only the first = splits", u"r\nurl=http://h/?a=b\n\n", u"|r|http://h/?a=b"},
      {"empty line 4", u"r\nhttp://h/\nfull/*.*\n\n", u"|r|http://h/full/*.*"},
      {"missing lines", u"r\nhttp://h/a.exe", u"|r|http://h/a.exe"},
      {"empty text", u"", u"||"},
      {"lines after 4 ignored", u"x\nhttp://h/\na.exe\nrun.exe\nmore\nlines\n",
       u"|x|http://h/a.exe|run.exe"},
      {"empty line 1", u"\nhttp://h/\na.exe\nrun.exe\n", u"||http://h/a.exe|run.exe"},
      {"| in a value", u"r\nhttp://h/\na.exe|b\nrun.exe\n", u"|r|http://h/a.exe|b|run.exe"},
      {"Korean launch file", u"r\nhttp://h/\na.exe\n설치.exe\n", u"|r|http://h/a.exe|설치.exe"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseConfiguration(c.text), ToWire(c.tail));
  }
}

TEST(ParseConfigurationTest, KeyedAndBareValueGiveTheSameFlag) {
  EXPECT_EQ(ParseConfiguration(u"r\na\nb\n"), ParseConfiguration(u"flag =   r  \na\nb\n"));
}

TEST(StartupDescriptorTest, FieldsAfterEmptyPiecesAreDropped) {
  static const struct {
    std::u16string_view descriptor;
    std::vector<std::u16string> fields;
  } kCases[] = {
      {u"KOR_0001|ResourceDLL_kor|r|http://h/a.exe|run.exe",
       {u"KOR_0001", u"ResourceDLL_kor", u"r", u"http://h/a.exe", u"run.exe"}},
      {u"KOR_0001|ResourceDLL_kor||http://h/a.exe|run.exe",
       {u"KOR_0001", u"ResourceDLL_kor", u"http://h/a.exe", u"run.exe"}},
      {u"||a||b|", {u"a", u"b"}},
      {u"", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(ToUtf8(c.descriptor));
    EXPECT_EQ(SplitStartupDescriptor(c.descriptor), c.fields);
  }
}

std::u16string Descriptor(std::u16string_view configuration) {
  return std::u16string(kBuiltInDescriptor) + FromWire(ParseConfiguration(configuration));
}

TEST(ApplyStartupDescriptorTest, StoresFieldsAndListsSingleEntries) {
  RecordingPromptScope scope;
  bool language_resolved = false;
  BootstrapOptions options;
  options.resolveLanguage = [&] { return language_resolved = true; };
  ASSERT_EQ(ApplyStartupDescriptor(
                Descriptor(u"r\nhttp://h:81/\nfull/patch/a.exe:b.exe:c/d.exe\nrun/setup.exe\n"),
                options),
            0);
  EXPECT_EQ(RegionCode, u"KOR_0001");
  EXPECT_EQ(LanguageModuleName, u"ResourceDLL_kor");
  EXPECT_EQ(FolderLayoutFlag, u"r");
  EXPECT_EQ(LaunchFileName, u"run/setup.exe");
  EXPECT_EQ(ContentBaseUrl, u"http://h:81/");
  EXPECT_TRUE(language_resolved);
  ASSERT_EQ(DownloadNames.size(), 3u);
  EXPECT_EQ(DownloadEntryUrl(0), u"http://h:81/full/patch/a.exe");
  EXPECT_EQ(DownloadEntryUrl(1), u"http://h:81/full/patch/b.exe");
  EXPECT_EQ(DownloadEntryUrl(2), u"http://h:81/c/d.exe");
  EXPECT_TRUE(scope.asked().empty());
}

TEST(ApplyStartupDescriptorTest, EmptyLaunchLineLeavesLaunchFileEmpty) {
  RecordingPromptScope scope;
  ASSERT_EQ(ApplyStartupDescriptor(Descriptor(u"x\nhttp://h/\na.exe\n\n")), 0);
  EXPECT_EQ(FolderLayoutFlag, u"x");
  EXPECT_EQ(LaunchFileName, u"");
  EXPECT_EQ(DownloadNames, std::vector<std::u16string>{u"a.exe"});
}

TEST(ApplyStartupDescriptorTest, EmptyFirstLineShiftsTheFields) {
  RecordingPromptScope scope;
  ASSERT_EQ(ApplyStartupDescriptor(Descriptor(u"\nhttp://h/\na.exe\nrun.exe\n")), 0);
  // The joined URL becomes the layout flag and the launch line the list.
  EXPECT_EQ(FolderLayoutFlag, u"http://h/a.exe");
  EXPECT_EQ(LaunchFileName, u"");
  EXPECT_EQ(DownloadNames, std::vector<std::u16string>{u"run.exe"});
}

TEST(ApplyStartupDescriptorTest, ConfigurationWithoutAListStopsWithAMessage) {
  static const struct {
    const char* name;
    std::u16string_view configuration;
  } kCases[] = {
      {"empty lines 1 and 4", u"\nhttp://h/\na.exe\n\n"},
      {"six fields", u"r\nhttp://h/\na.exe|b.exe\nrun|x.exe\n"},
      {"empty configuration", u""},
      {"a single word", u"hello"},
      {"bytes that are not text", u"\x01\x02\xfffd\x7f\x00\x1b"},
  };
  ConfigurationUrl = u"http://h/vespar.ini";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPromptScope scope;
    bool language_asked = false;
    BootstrapOptions options;
    options.resolveLanguage = [&] { return language_asked = true; };
    EXPECT_EQ(ApplyStartupDescriptor(Descriptor(c.configuration), options), 1);
    EXPECT_TRUE(DownloadNames.empty());
    EXPECT_EQ(RegionCode, u"");
    EXPECT_FALSE(language_asked);
    auto asked = scope.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"The configuration at http://h/vespar.ini holds no download list");
    EXPECT_EQ(asked[0].caption, u"DownList Failed");
  }
  ConfigurationUrl.clear();
}

TEST(ApplyStartupDescriptorTest, UnsafeEntriesOrLaunchFileStopWithAMessage) {
  static const struct {
    const char* name;
    std::u16string_view configuration;
    std::u16string_view message;
  } kCases[] = {
      {"launch file outside", u"r\nhttp://h/\na.exe\n../evil.sh\n",
       u"Invalid launch file name ../evil.sh"},
      {"absolute launch file", u"r\nhttp://h/\na.exe\n/bin/sh\n", u"Invalid launch file name /bin/sh"},
      {"parent folder entry", u"r\nhttp://h/\n../../a.exe\n\n",
       u"Invalid folder ../../- folder download"},
      {"dot segment", u"r\nhttp://h/\nfull/./x/a.exe\n\n",
       u"Invalid folder full/./x/- folder download"},
      {"absolute folder", u"r\nhttp://h/\nok.exe:/etc/passwd\n\n",
       u"Invalid folder /etc/- folder download"},
      {"backslash name", u"r\nhttp://h/\nfull/..\\x.exe\n\n",
       u"Invalid file name ..\\x.exe- folder download"},
      {"control character", u"r\nhttp://h/\nfull/a\x01.exe\n\n",
       u"Invalid file name a?.exe- folder download"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPromptScope scope;
    EXPECT_EQ(ApplyStartupDescriptor(Descriptor(c.configuration)), 1);
    EXPECT_TRUE(DownloadNames.empty());
    EXPECT_EQ(LaunchFileName, u"");
    auto asked = scope.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, c.message);
    EXPECT_EQ(asked[0].caption, u"Failed...");
  }
}

TEST(ApplyStartupDescriptorTest, FailedLanguageStepStopsAfterTheList) {
  RecordingPromptScope scope;
  BootstrapOptions options;
  options.resolveLanguage = [] { return false; };
  EXPECT_EQ(ApplyStartupDescriptor(Descriptor(u"r\nhttp://h/\na.exe\nrun.exe\n"), options), 1);
  EXPECT_EQ(DownloadNames.size(), 1u);
}

class FetchConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }
  std::u16string Url(const char* path) { return FromUtf8(server_.Url(path)); }

  RecordingPromptScope scope_;
  TestServer server_;
};

TEST_F(FetchConfigurationTest, FetchesAndDecodesTheBody) {
  const std::u16string text = u"r\nhttp://h/\nfull/한글/*.*\n설치.exe\n";
  server_.AddFile("/conf/vespar.ini", ToWire(text));
  ASSERT_EQ(FetchConfiguration(Url("/conf/vespar.ini")), 0);
  EXPECT_EQ(ConfigurationText, text);

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].version, "HTTP/1.0");
  EXPECT_NE(requests[0].raw_head.find("\r\nUser-Agent: Download\r\n"), std::string::npos);
  // The query is the local time as ctime() writes it without its line feed,
  // percent-encoded: no control character reaches the request line.
  std::string target = requests[0].target;
  ASSERT_EQ(target.rfind("/conf/vespar.ini?", 0), 0u) << target;
  EXPECT_EQ(target.find("%0A"), std::string::npos) << target;
  EXPECT_EQ(target.find(' '), std::string::npos) << target;
  std::string query = UrlDecode(target.substr(target.find('?') + 1));
  EXPECT_TRUE(std::regex_match(
      query, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}")))
      << query;
}

// A configuration written by a Linux editor is UTF-8, with or without a
// byte-order mark; one in the wire code page keeps working.
TEST(DecodeConfigurationTest, Utf8WhenValidElseTheWireCodePage) {
  const std::u16string text = u"r\nhttp://h/\nclient/한글파일.dat\n설치.exe\n";
  static const struct {
    const char* name;
    std::string body;
    std::u16string decoded;
  } kCases[] = {
      {"UTF-8", ToUtf8(text), text},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + ToUtf8(text), text},
      {"the wire code page", ToWire(text), text},
      {"ASCII", "r\nhttp://h/\na.dat\n\n", u"r\nhttp://h/\na.dat\n\n"},
      // Bytes that only look like UTF-8 at first are read in the wire code page.
      {"overlong form", "a\xC0\xAF", FromWire("a\xC0\xAF")},
      {"a sequence cut at the end", "a\xED\x95", FromWire("a\xED\x95")},
      {"a surrogate", "\xED\xA0\x80", FromWire("\xED\xA0\x80")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeConfiguration(c.body), c.decoded);
  }
}

TEST_F(FetchConfigurationTest, Utf8ConfigurationNamesItsFilesInUtf8) {
  const std::u16string text = u"r\nhttp://h/\nclient/한글파일.dat\n\n";
  server_.AddFile("/vespar.ini", ToUtf8(text));
  ASSERT_EQ(FetchConfiguration(Url("/vespar.ini")), 0);
  EXPECT_EQ(ConfigurationText, text);
}

TEST_F(FetchConfigurationTest, UrlWithoutAPathAsksForTheRoot) {
  server_.AddFile("/", "r\nhttp://h/\na.dat\n\n");
  std::string root = server_.Url("/");
  root.pop_back();  // "http://127.0.0.1:port"
  ASSERT_EQ(FetchConfiguration(FromUtf8(root)), 0);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target.rfind("/?", 0), 0u) << requests[0].target;
}

TEST_F(FetchConfigurationTest, NonAsciiPathIsAskedInUtf8WhenTheServerKeepsNamesThatWay) {
  static const struct {
    const char* name;
    bool stored_in_utf8;
    bool stored_at_all;
    int result;
    std::vector<std::string> paths;  // the requests' decoded paths, in order
  } kCases[] = {
      {"wire code page server", false, true, 0, {"/\xBC\xB3\xC1\xA4/vespar.ini"}},
      {"UTF-8 server", true, true, 0,
       {"/\xBC\xB3\xC1\xA4/vespar.ini", "/\xEC\x84\xA4\xEC\xA0\x95/vespar.ini"}},
      {"missing either way", false, false, 404,
       {"/\xBC\xB3\xC1\xA4/vespar.ini", "/\xEC\x84\xA4\xEC\xA0\x95/vespar.ini"}},
  };
  const std::u16string text = u"r\nhttp://h/\na.exe\n\n";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ForgetTargetEncodingsForTesting();
    server_.RemoveFile(ToWire(u"/설정/vespar.ini"));
    server_.RemoveFile(ToUtf8(u"/설정/vespar.ini"));
    if (c.stored_at_all)
      server_.AddFile(c.stored_in_utf8 ? ToUtf8(u"/설정/vespar.ini") : ToWire(u"/설정/vespar.ini"),
                      ToWire(text));
    server_.ClearLog();
    EXPECT_EQ(FetchConfiguration(Url("/") + u"설정/vespar.ini"), c.result);
    std::vector<std::string> paths;
    for (const auto& r : server_.Requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, c.paths);
    // A host that took UTF-8 is asked that way from then on.
    server_.ClearLog();
    FetchConfiguration(Url("/") + u"설정/vespar.ini");
    ASSERT_FALSE(server_.Requests().empty());
    const bool remembered = c.stored_in_utf8 && c.stored_at_all;
    EXPECT_EQ(server_.Requests()[0].path, remembered ? c.paths.back() : c.paths.front());
  }
  ForgetTargetEncodingsForTesting();
}

TEST_F(FetchConfigurationTest, BodyInManyBlocksIsJoinedBeforeDecoding) {
  // Three bytes at a time split most two-byte characters between blocks.
  std::u16string text = u"r\nhttp://h/\n";
  for (int i = 0; i < 40; ++i) text += u"가나다라";
  text += u"\n설치.exe\n";
  server_.AddFile("/vespar.ini", ToWire(text));
  Fault drip;
  drip.drip_bytes = 3;
  drip.drip_interval_ms = 1;
  server_.SetFault("/vespar.ini", drip);
  ASSERT_EQ(FetchConfiguration(Url("/vespar.ini")), 0);
  EXPECT_EQ(ConfigurationText, text);
}

TEST_F(FetchConfigurationTest, AnyStatusOtherThan200FailsWithThatStatus) {
  static const int kStatuses[] = {404, 500, 503, 403};
  for (int status : kStatuses) {
    SCOPED_TRACE(status);
    server_.AddFile("/vespar.ini", "r\nhttp://h/\na.exe\n");
    Fault fault;
    fault.status = status;
    server_.SetFault("/vespar.ini", fault);
    ConfigurationText = u"stale";
    EXPECT_EQ(FetchConfiguration(Url("/vespar.ini")), status);
    EXPECT_EQ(ConfigurationText, u"");
  }
}

TEST_F(FetchConfigurationTest, MissingFileIs404) {
  EXPECT_EQ(FetchConfiguration(Url("/nothing.ini")), 404);
}

TEST_F(FetchConfigurationTest, StalledOrCutAnswersFailWithTheClientError) {
  static const struct {
    const char* name;
    bool stall;
    int result;
  } kCases[] = {
      {"stall before the head", true, kHttpErrorBase + 28},
      {"closed in the body", false, kHttpErrorBase + 18},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.AddFile("/vespar.ini", "r\nhttp://h/\na.exe\nrun.exe\n");
    Fault fault;
    if (c.stall) {
      fault.stall_before_head = true;
    } else {
      fault.cut_after = 5;
    }
    server_.SetFault("/vespar.ini", fault);
    BootstrapOptions options;
    options.stallTimeoutS = 1;
    EXPECT_EQ(FetchConfiguration(Url("/vespar.ini"), options), c.result);
  }
}

// An answer that never ends (or is simply too long) stops at 1 MiB instead
// of growing the program until memory runs out.
TEST_F(FetchConfigurationTest, AnswerLongerThanOneMebibyteIsRefused) {
  static const struct {
    const char* name;
    size_t size;
    LengthFault length;
    int result;
  } kCases[] = {
      {"1 MiB", 1 << 20, LengthFault::kNormal, 0},
      {"over 1 MiB, declared", (1 << 20) + 1, LengthFault::kNormal, kHttpBodyTooLarge},
      {"16 MiB until the close", 16 << 20, LengthFault::kMissing, kHttpBodyTooLarge},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.AddFile("/vespar.ini", std::string(c.size, 'r'));
    Fault fault;
    fault.length = c.length;
    server_.SetFault("/vespar.ini", fault);
    EXPECT_EQ(FetchConfiguration(Url("/vespar.ini")), c.result);
    EXPECT_EQ(ConfigurationText.size(), c.result == 0 ? c.size : 0u);
  }
}

TEST_F(FetchConfigurationTest, RefusedConnectionIsCouldNotConnect) {
  std::u16string url = Url("/vespar.ini");
  server_.Stop();
  EXPECT_EQ(FetchConfiguration(url), kHttpErrorBase + 7);
}

}  // namespace
}  // namespace vespar
