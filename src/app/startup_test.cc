/*
 * Drives the start-up steps against a local test server and checks both their results and the
 * message boxes they show. The fixture starts the server, points the process-wide ConfigurationUrl
 * at its "/vespar.ini" and serves a folder "/full/" holding a.exe and b.exe. Each test then adds
 * its own "/vespar.ini". A RecordingPromptScope clears the bootstrap values and records every box
 * shown, so each test's expectations start from a clean slate. FetchFailedMessage and
 * ChooseConfigurationUrl are also checked directly, without a server.
 */
#include "src/app/startup.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "src/bootstrap/bootstrap_testing.h"
#include "src/bootstrap/globals.h"
#include "src/platform/code_page.h"
#include "tests/support/scoped_env.h"
#include "tools/serving/test_server.h"

namespace vespar {
namespace {

using serving::Fault;
using serving::TestServer;

// Walks the precedence of ChooseConfigurationUrl from the bottom up: an unset variable and an
// empty one both fall back to the built-in URL, and a non-empty variable replaces it.
TEST(StartupTest, ConfigurationUrlOrder) {
  testing::ScopedEnv env;
  env.Set("VESPAR_CONFIG_URL", nullptr);
  EXPECT_EQ(ChooseConfigurationUrl(), BuiltInConfigurationUrl());
  EXPECT_NE(BuiltInConfigurationUrl().find(u"vespar.ini"), std::u16string::npos);
  env.Set("VESPAR_CONFIG_URL", "");
  EXPECT_EQ(ChooseConfigurationUrl(), BuiltInConfigurationUrl());
  env.Set("VESPAR_CONFIG_URL", "http://env/vespar.ini");
  EXPECT_EQ(ChooseConfigurationUrl(), u"http://env/vespar.ini");
  // The argument wins even while VESPAR_CONFIG_URL is still set from the step before.
  EXPECT_EQ(ChooseConfigurationUrl(u"http://flag/vespar.ini"), u"http://flag/vespar.ini");
}

// scope_ is declared before server_, so the prompt is installed before the server starts and is
// removed only after the server is gone.
class RunStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    // RunStartup reads this global rather than taking a URL, so it must name the server before any
    // test calls it.
    ConfigurationUrl = FromUtf8(server_.Url("/vespar.ini"));
    server_.AddFile("/full/a.exe", "a");
    server_.AddFile("/full/b.exe", "b");
    server_.AddFolder("/full/");
  }
  // Clears the global so it does not keep naming a server that is destroyed with the fixture.
  void TearDown() override { ConfigurationUrl.clear(); }

  std::vector<ScriptedPrompt::Asked> Asked() const { return scope_.asked(); }

  RecordingPromptScope scope_;
  TestServer server_;
};

TEST_F(RunStartupTest, BuildsTheListAndLoadsTheStrings) {
  server_.AddFile("/vespar.ini", "r\n" + server_.Url("/") + "\nfull/*.*:patch/p.exe\nsetup.exe\n");
  StartupResult result = RunStartup();
  EXPECT_EQ(result.outcome, StartupOutcome::kReady);
  EXPECT_EQ(result.fetchResult, 0);
  EXPECT_EQ(FolderLayoutFlag, u"r");
  EXPECT_EQ(LaunchFileName, u"setup.exe");
  // With no module named in the configuration, the expected name is the lower-case form of the
  // built-in descriptor's "ResourceDLL_kor".
  EXPECT_EQ(LanguageModuleName, u"resourcedll_kor");
  EXPECT_EQ(ApplicationTitle, u"Vespar Downloader");
  EXPECT_EQ(ScriptUrl, u"none");
  EXPECT_EQ(DownloadNames, (std::vector<std::u16string>{u"a.exe", u"b.exe", u"p.exe"}));
  // A successful start-up shows no box at all.
  EXPECT_TRUE(Asked().empty());
}

TEST_F(RunStartupTest, FailedFetchShowsTheNumberInOneBox) {
  static const struct {
    int status;
    std::u16string_view text;
  } kCases[] = {
      // A server that answered with a status: the URL, no word about the network.
      {404, u"통신 실패 : 404\r\n"},
      {500, u"통신 실패 : 500\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    RecordingPromptScope scope;
    // The body would parse; the failure comes only from the status injected for this path.
    server_.AddFile("/vespar.ini", "r\nhttp://h/\na.exe\n");
    Fault fault;
    fault.status = c.status;
    server_.SetFault("/vespar.ini", fault);
    StartupResult result = RunStartup();
    EXPECT_EQ(result.outcome, StartupOutcome::kConfigurationFailed);
    EXPECT_EQ(result.fetchResult, c.status);
    // Nothing after the fetch runs: the list stays empty and no title is set.
    EXPECT_TRUE(DownloadNames.empty());
    EXPECT_EQ(ApplicationTitle, u"");
    auto asked = scope.asked();
    ASSERT_EQ(asked.size(), 1u);
    // Because the server answered with a status, the box holds only the number line and the URL.
    EXPECT_EQ(asked[0].text, std::u16string(c.text) + ConfigurationUrl);
    EXPECT_EQ(asked[0].caption, u"DownList Failed");
  }
}

// With kNumber, only a client number such as 12007 adds the sentence about the network. With
// kNumberAndCause, every HTTP status drops the network sentence. The 418 case shows an unnamed
// status falling back to its class ("HTTP client error"), and 12099, which has no words, gets no
// parenthesis.
TEST(FetchFailedMessageTest, TheUrlIsNamedAndTheNetworkOnlyBlamedWithoutAnAnswer) {
  constexpr std::u16string_view kUrl = u"http://h:8080/vespar.ini";
  static const struct {
    int code;
    FetchFailureText text;
    std::u16string_view message;
  } kCases[] = {
      {12007, FetchFailureText::kNumber,
       u"통신 실패 : 12007\r\nhttp://h:8080/vespar.ini\r\n 네트워크 환경을 확인바랍니다."},
      {404, FetchFailureText::kNumber, u"통신 실패 : 404\r\nhttp://h:8080/vespar.ini"},
      {500, FetchFailureText::kNumber, u"통신 실패 : 500\r\nhttp://h:8080/vespar.ini"},
      {12007, FetchFailureText::kNumberAndCause,
       u"The configuration http://h:8080/vespar.ini could not be fetched: 12007 (could not "
       u"connect). Check the network connection."},
      {12006, FetchFailureText::kNumberAndCause,
       u"The configuration http://h:8080/vespar.ini could not be fetched: 12006 (host not "
       u"found). Check the network connection."},
      {12028, FetchFailureText::kNumberAndCause,
       u"The configuration http://h:8080/vespar.ini could not be fetched: 12028 (timed out). "
       u"Check the network connection."},
      {12003, FetchFailureText::kNumberAndCause,
       u"The configuration http://h:8080/vespar.ini could not be fetched: 12003 (malformed "
       u"URL). Check the network connection."},
      {404, FetchFailureText::kNumberAndCause,
       u"The configuration http://h:8080/vespar.ini could not be fetched: 404 (Not Found)."},
      {503, FetchFailureText::kNumberAndCause,
       u"The configuration http://h:8080/vespar.ini could not be fetched: 503 (Service "
       u"Unavailable)."},
      {418, FetchFailureText::kNumberAndCause,
       u"The configuration http://h:8080/vespar.ini could not be fetched: 418 (HTTP client "
       u"error)."},
      // No better words than the number: nothing is added.
      {12099, FetchFailureText::kNumberAndCause,
       u"The configuration http://h:8080/vespar.ini could not be fetched: 12099. Check the "
       u"network connection."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(FetchFailedMessage(c.code, c.text, kUrl), c.message);
  }
}

// Changing LC_ALL changes the detected SystemLanguageId, but the module name still comes from the
// descriptor, so it stays the same for every locale and no box asks about it.
TEST_F(RunStartupTest, BuiltInModuleHoldsOnEverySystemLanguage) {
  static const struct {
    const char* locale;
    uint16_t id;
  } kCases[] = {{"ja_JP.UTF-8", 0x0411}, {"de_DE.UTF-8", 0x0407}, {"C", 0x0409}};
  testing::ScopedEnv env;
  // The empty last line leaves out the launch file, so the descriptor has four fields.
  server_.AddFile("/vespar.ini", "r\n" + server_.Url("/") + "\nfull/a.exe\n\n");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.locale);
    RecordingPromptScope scope;
    env.Set("LC_ALL", c.locale);
    EXPECT_EQ(RunStartup().outcome, StartupOutcome::kReady);
    EXPECT_EQ(SystemLanguageId, c.id);
    EXPECT_EQ(LanguageModuleName, u"resourcedll_kor");
    EXPECT_TRUE(scope.asked().empty());
  }
  // SystemLanguageId is not among the values RecordingPromptScope resets, so the test puts it back
  // to 0 itself.
  SystemLanguageId = 0;
}

// The fixture serves no "/missing/" folder, so building the list fails. The crawl's own box is
// then the only one shown, and the outcome is kStopped.
TEST_F(RunStartupTest, CrawlFailureStopsAfterItsOwnMessage) {
  server_.AddFile("/vespar.ini", "r\n" + server_.Url("/") + "\nmissing/*.*\n\n");
  StartupResult result = RunStartup();
  EXPECT_EQ(result.outcome, StartupOutcome::kStopped);
  auto asked = Asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, u"Not found /missing/- folder download");
  EXPECT_EQ(asked[0].caption, u"Failed...");
}

TEST_F(RunStartupTest, ScriptStepMarksTheListFinal) {
  static const struct {
    const char* name;
    bool serve_script;
    int result;
  } kCases[] = {{"switched off", false, 0}, {"missing script", true, 16}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPromptScope scope;
    // The flag is process-wide, so it is cleared first; only then does IsSet prove that this call
    // set it.
    DownloadListFinished().Reset();
    ScriptUrl = c.serve_script ? FromUtf8(server_.Url("/missing-script.txt")) : u"none";
    EXPECT_EQ(RunScriptStep(), c.result);
    EXPECT_TRUE(DownloadListFinished().IsSet());
  }
  DownloadListFinished().Reset();
}

}  // namespace
}  // namespace vespar
