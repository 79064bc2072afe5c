#pragma once

// The console's own words. Every line the console writes is one English
// message looked up in the "vespar-console" gettext catalogue, so it reads
// whole in the language the locale picks (Korean under a Korean locale,
// English otherwise). The window keeps its texts and never asks here.

#include <initializer_list>
#include <string>
#include <string_view>

#include "src/bootstrap/words.h"

namespace vespar {

// The catalogue's domain; its files are <locale folder>/<lang>/LC_MESSAGES/vespar-console.mo.
inline constexpr char kConsoleTextDomain[] = "vespar-console";

// Chooses the language from the environment (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG) and binds the catalogue folder: $VESPAR_LOCALE_DIR when set, else
// share/locale beside the program's folder (the installed catalogues of an
// installed program, the built ones of a build). Called once by the console's
// main; without it every text is the English one.
void SetUpConsoleLanguage();

// `msgid` in the console's language (`msgid` itself without a catalogue).
std::string Tr(const char* msgid);
// `msgid` or `plural` by `n`, in the console's language.
std::string TrN(const char* msgid, const char* plural, unsigned long n);

// Fill ("{}" replaced by the arguments in order) comes with src/bootstrap/words.h.

}  // namespace vespar
