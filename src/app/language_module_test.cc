/*
 * Tests how a locale name maps to a language id, which environment variable supplies the locale,
 * and how ResolveLanguageModule turns the configured module name into a file name. Resolution
 * reads the globals LanguageModuleName and SystemLanguageId and rewrites the name. An unsupported
 * language is reported through a prompt, which RecordingPromptScope captures instead of showing.
 */
#include "src/app/language_module.h"

#include <string>

#include <gtest/gtest.h>

#include "src/bootstrap/bootstrap_testing.h"
#include "src/bootstrap/globals.h"
#include "src/platform/code_page.h"
#include "tests/support/scoped_env.h"

namespace vespar {
namespace {

// Case does not matter ("KO_kr"), nor what follows the territory: a code set after '.' or a
// modifier after '@'. A bare "ko" gives the same id as "ko_KR", and "C", "C.UTF-8", "POSIX", the
// empty name and "xx_YY" all give 0x0409.
TEST(LanguageModuleTest, LanguageIdFromLocaleName) {
  static const struct {
    const char* locale;
    uint16_t id;
  } kCases[] = {
      {"ko_KR.UTF-8", 0x0412}, {"ko_KR.eucKR", 0x0412}, {"ko", 0x0412},
      {"ja_JP.UTF-8", 0x0411}, {"en_US.UTF-8", 0x0409}, {"en_GB.UTF-8", 0x0809},
      {"zh_CN.UTF-8", 0x0804}, {"zh_TW.Big5", 0x0404},  {"zh_hk", 0x0C04},
      {"de_DE.UTF-8", 0x0407}, {"de_AT@euro", 0x0C07},  {"fr_FR", 0x040C},
      {"pt_BR.UTF-8", 0x0416}, {"pt_PT", 0x0816},       {"KO_kr", 0x0412},
      {"C", 0x0409},           {"C.UTF-8", 0x0409},     {"POSIX", 0x0409},
      {"", 0x0409},            {"xx_YY", 0x0409},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(LanguageIdFromLocale(c.locale), c.id);
  }
}

// LC_ALL wins over LC_MESSAGES, which wins over LANG; an empty value is passed over like an unset
// one, so with the first two empty LANG decides, and with none set the result is 0x0409.
TEST(LanguageModuleTest, SystemLanguagePrefersLcAllThenLcMessagesThenLang) {
  static const struct {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    uint16_t id;
  } kCases[] = {
      {"ja_JP.UTF-8", "ko_KR.UTF-8", "de_DE.UTF-8", 0x0411},
      {nullptr, "ko_KR.UTF-8", "de_DE.UTF-8", 0x0412},
      {"", "", "de_DE.UTF-8", 0x0407},
      {nullptr, nullptr, "C", 0x0409},
      {nullptr, nullptr, nullptr, 0x0409},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << (c.lc_all ? c.lc_all : "-") << " "
                                      << (c.lc_messages ? c.lc_messages : "-") << " "
                                      << (c.lang ? c.lang : "-"));
    // A fresh scope for each case; the nullptr entries stand for an unset variable.
    testing::ScopedEnv environment;
    environment.Set("LC_ALL", c.lc_all);
    environment.Set("LC_MESSAGES", c.lc_messages);
    environment.Set("LANG", c.lang);
    EXPECT_EQ(SystemLanguageIdFromLocale(), c.id);
  }
}

// A name other than "auto" is kept but lowercased and gets no ".dll" ("ResourceDLL_kor" becomes
// "resourcedll_kor"). "auto" in any case picks a file by SystemLanguageId: 0x0412 and 0x0411 give
// ResourceDLL_kor.dll and ResourceDLL_jpn.dll. For 0x0409 and 0x0804 the call returns false,
// leaves the name as "auto" and asks once with "Not support Language!" under "Failed".
TEST(LanguageModuleTest, ResolvesTheModuleName) {
  static const struct {
    std::u16string_view name;
    uint16_t language;
    bool ok;
    std::u16string_view resolved;
  } kCases[] = {
      {u"ResourceDLL_kor", 0x0409, true, u"resourcedll_kor"},
      {u"auto", 0x0412, true, u"ResourceDLL_kor.dll"},
      {u"AUTO", 0x0411, true, u"ResourceDLL_jpn.dll"},
      {u"Auto", 0x0409, false, u"auto"},
      {u"auto", 0x0804, false, u"auto"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(ToUtf8(c.name) + " " + std::to_string(c.language));
    // Captures only this case's prompts, so `asked` holds just what this call showed.
    RecordingPromptScope scope;
    LanguageModuleName = c.name;
    SystemLanguageId = c.language;
    EXPECT_EQ(ResolveLanguageModule(), c.ok);
    EXPECT_EQ(LanguageModuleName, c.resolved);
    auto asked = scope.asked();
    if (c.ok) {
      EXPECT_TRUE(asked.empty());
    } else {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].text, u"Not support Language!");
      EXPECT_EQ(asked[0].caption, u"Failed");
    }
  }
  // Puts SystemLanguageId back to 0 for later tests.
  SystemLanguageId = 0;
}

}  // namespace
}  // namespace vespar
