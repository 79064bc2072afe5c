#pragma once

// Messages in words. The code writes them in English, as patterns with "{}"
// where a name or a number goes. A front end that speaks the reader's
// language installs a translator once, before any thread starts; without
// one every message is the English pattern filled in.

#include <initializer_list>
#include <string>
#include <string_view>

namespace vespar {

// Gives an English pattern in the reader's language (the pattern itself when
// it has no translation).
using Translator = std::string (*)(const char* pattern);

// nullptr: English.
void SetTranslator(Translator translate);

// `pattern` with each "{}" replaced by the next of `args`, in order.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> args);

// `pattern` in the reader's language, filled in with `args`.
std::string Say(const char* pattern, std::initializer_list<std::string_view> args = {});

}  // namespace vespar
