/*
 * Keeps one translator in an atomic pointer shared by all threads and fills "{}" patterns in
 * order. Say looks the pattern up through that translator when one is set, then fills it.
 */
#include "src/bootstrap/words.h"

#include <atomic>

namespace vespar {
namespace {

std::atomic<Translator> g_translate{nullptr};

}  // namespace

void SetTranslator(Translator translate) { g_translate.store(translate); }

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A "{}" with no argument left stays as written, and extra arguments are dropped: Fill("{} of
    // {}", {"2"}) gives "2 of {}".
    if (pattern.compare(i, 2, "{}") == 0 && next != args.end()) {
      out.append(*next++);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

std::string Say(const char* pattern, std::initializer_list<std::string_view> args) {
  const Translator translate = g_translate.load();
  return Fill(translate != nullptr ? translate(pattern) : std::string(pattern), args);
}

}  // namespace vespar
