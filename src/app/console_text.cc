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
