#include "src/app/console_text.h"

#include <libintl.h>
#include <locale.h>

#include <cstdlib>
#include <filesystem>

namespace vespar {
namespace {

// <program folder>/../share/locale: the installed catalogues beside an
// installed program, the built ones beside a built one.
std::string CatalogueFolder() {
  if (const char* env = std::getenv("VESPAR_LOCALE_DIR"); env && *env) return env;
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (exe.parent_path().parent_path() / "share" / "locale").string();
}

}  // namespace

void SetUpConsoleLanguage() {
  setlocale(LC_ALL, "");
  // Numbers keep their dot: the progress line and the byte sizes are built
  // with printf and read the same in every language.
  setlocale(LC_NUMERIC, "C");
  const std::string folder = CatalogueFolder();
  if (!folder.empty()) bindtextdomain(kConsoleTextDomain, folder.c_str());
  bind_textdomain_codeset(kConsoleTextDomain, "UTF-8");
  // The start-up code's messages (the manifest's refusals) in the same language.
  SetTranslator([](const char* pattern) { return Tr(pattern); });
}

std::string Tr(const char* msgid) { return dgettext(kConsoleTextDomain, msgid); }

std::string TrN(const char* msgid, const char* plural, unsigned long n) {
  return dngettext(kConsoleTextDomain, msgid, plural, n);
}

}  // namespace vespar
