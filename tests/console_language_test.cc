// vespar-console speaks the locale's language: Korean under a Korean locale,
// English otherwise, every line whole in one language.

#include <locale.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console_e2e.h"
#include "tools/serving/test_server.h"

namespace vespar {
namespace {

using namespace e2e;
using serving::TestServer;

bool HasHangul(const std::string& utf8) {
  // Hangul syllables U+AC00..U+D7A3 are EA B0 80 .. ED 9E A3 in UTF-8.
  for (size_t i = 0; i + 2 < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xEA && c <= 0xED) return true;
  }
  return false;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Words of the English lines that a Korean line never carries.
const char* const kEnglishWords[] = {"downloading", "complete",  "The server", "details",
                                     "could not",   "folder:",   "Check the",  "Giving up",
                                     "takes a number", "manifest", "differs"};

TEST(ConsoleLanguageTest, EveryLineIsWholeInTheLocalesLanguage) {
  locale_t korean = newlocale(LC_ALL_MASK, "ko_KR.UTF-8", nullptr);
  ASSERT_NE(korean, nullptr) << "the ko_KR.UTF-8 locale is missing (scripts/deps generates it)";
  freelocale(korean);

  TestServer server;
  ASSERT_TRUE(server.Start());
  server.AddFile("/files/a.dat", std::string(5000, 'a'));
  TestServer closed;
  ASSERT_TRUE(closed.Start());
  const std::string unreachable = closed.Url("/vespar.ini");
  closed.Stop();

  static const struct {
    const char* name;
    std::map<std::string, std::string> env;
    bool korean;
  } kCases[] = {
      {"Korean", {{"LANG", "ko_KR.UTF-8"}}, true},
      {"Korean by LC_ALL", {{"LANG", "C.UTF-8"}, {"LC_ALL", "ko_KR.UTF-8"}}, true},
      {"English", {{"LANG", "C.UTF-8"}}, false},
      {"no locale", {{"LANG", "C"}}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string folder = (temp.path() / "download").string();
    std::string all;
    // A download to its end, one that fails on a missing file, and one
    // without a configuration server.
    server.AddFile("/vespar.ini", "r\r\n" + server.Url("/") + "\r\nfiles/a.dat\r\n\r\n");
    RunResult done = RunConsole(temp.path() / "home",
                                {"--config-url", server.Url("/vespar.ini"), "--folder", folder,
                                 "--no-launch"},
                                c.env);
    EXPECT_EQ(done.status, 0) << done.err;
    all += done.out + done.err;
    server.AddFile("/vespar.ini", "r\r\n" + server.Url("/") + "\r\nfiles/missing.dat\r\n\r\n");
    RunResult missing = RunConsole(temp.path() / "home",
                                   {"--config-url", server.Url("/vespar.ini"), "--folder", folder},
                                   c.env);
    EXPECT_EQ(missing.status, 1) << missing.err;
    all += missing.out + missing.err;
    RunResult offline = RunConsole(temp.path() / "home", {"--config-url", unreachable}, c.env);
    EXPECT_EQ(offline.status, 1) << offline.err;
    all += offline.out + offline.err;
    // A build that trusts a key, with a configuration that names no
    // manifest: refused before anything is fetched.
    std::map<std::string, std::string> keyed = c.env;
    keyed["VESPAR_TRUSTED_KEY"] = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
    RunResult unsigned_ = RunConsole(temp.path() / "home",
                                     {"--config-url", server.Url("/vespar.ini"), "--folder", folder},
                                     keyed);
    EXPECT_EQ(unsigned_.status, 1) << unsigned_.err;
    EXPECT_NE((unsigned_.out + unsigned_.err).find(server.Url("/vespar.ini")), std::string::npos)
        << unsigned_.err;
    all += unsigned_.out + unsigned_.err;
    // A check of the folder against a manifest its file does not match.
    server.AddFile("/files/client.sha256", std::string(64, '0') + "  files/a.dat\n");
    server.AddFile("/vespar.ini", "r\r\n" + server.Url("/") +
                                      "\r\nfiles/a.dat\r\n\r\nsums=files/client.sha256\r\n");
    RunResult verify = RunConsole(temp.path() / "home",
                                  {"--verify", "--config-url", server.Url("/vespar.ini"), "--folder",
                                   folder},
                                  c.env);
    EXPECT_EQ(verify.status, 1) << verify.err;
    EXPECT_NE(verify.out.find("files/a.dat"), std::string::npos) << verify.out;
    all += verify.out + verify.err;
    // A bad option's line.
    RunResult badOption = RunConsole(temp.path() / "home", {"--parts", "9"}, c.env);
    EXPECT_EQ(badOption.status, 2) << badOption.err;
    all += badOption.out + badOption.err;
    // The help: every line that says something says it in the locale's
    // language (the option names themselves stay as typed).
    RunResult help = RunConsole(temp.path() / "home", {"--help"}, c.env);
    EXPECT_EQ(help.status, 0) << help.err;
    for (const std::string& line : Lines(help.out)) {
      if (line.empty()) continue;
      SCOPED_TRACE(line);
      EXPECT_EQ(HasHangul(line), c.korean);
    }

    const std::vector<std::string> lines = Lines(all);
    EXPECT_GE(lines.size(), 6u) << all;
    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      EXPECT_EQ(HasHangul(line), c.korean);
      if (c.korean) {
        for (const char* word : kEnglishWords) EXPECT_EQ(line.find(word), std::string::npos) << word;
      }
    }
  }
}

}  // namespace
}  // namespace vespar
