#include "src/app/console_text.h"

#include <libintl.h>
#include <locale.h>

#include <cstdlib>
#include <filesystem>

#ifndef VESPAR_LOCALE_DIR
#define VESPAR_LOCALE_DIR "/usr/share/locale"
#endif
#ifndef VESPAR_BUILD_LOCALE_DIR
#define VESPAR_BUILD_LOCALE_DIR ""
#endif

namespace vespar {
namespace {

bool HasCatalogues(const std::string& folder) {
  std::error_code error;
  return !folder.empty() &&
         std::filesystem::exists(folder + "/ko/LC_MESSAGES/" + kConsoleTextDomain + ".mo", error);
}

}  // namespace

void SetUpConsoleLanguage() {
  setlocale(LC_ALL, "");
  // Numbers keep their dot: the progress line and the byte sizes are built
  // with printf and must read the same in every language.
  setlocale(LC_NUMERIC, "C");
  std::string folder;
  if (const char* env = std::getenv("VESPAR_LOCALE_DIR"); env && *env) {
    folder = env;
  } else if (HasCatalogues(VESPAR_LOCALE_DIR)) {
    folder = VESPAR_LOCALE_DIR;
  } else {
    folder = VESPAR_BUILD_LOCALE_DIR;
  }
  if (!folder.empty()) bindtextdomain(kConsoleTextDomain, folder.c_str());
  bind_textdomain_codeset(kConsoleTextDomain, "UTF-8");
}

std::string Tr(const char* msgid) { return dgettext(kConsoleTextDomain, msgid); }

std::string TrN(const char* msgid, const char* plural, unsigned long n) {
  return dngettext(kConsoleTextDomain, msgid, plural, n);
}

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "{}") == 0 && next != args.end()) {
      out.append(*next++);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

}  // namespace vespar
