#pragma once

// Qt's own texts (the buttons of message boxes, the folder dialog) in the
// desktop's language, from the translations Qt ships (Debian's
// qt6-translations-l10n): a Korean desktop reads 확인 and 취소.

#include <QLocale>

namespace vespar {

// Installs Qt's translation for `locale` into the running application.
// Returns whether one was found; without one Qt's texts stay English.
// Call once, after the QApplication exists and before the first box.
bool InstallQtTranslations(const QLocale& locale = QLocale::system());

}  // namespace vespar
