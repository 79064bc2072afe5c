#include "src/ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "src/log/log.h"

namespace vespar {

bool InstallQtTranslations(const QLocale& locale) {
  // Owned by the application, so it lives as long as the texts it gives.
  auto* translator = new QTranslator(QCoreApplication::instance());
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
    delete translator;
    if (locale.language() != QLocale::English && locale.language() != QLocale::C) {
      LogPrintf("no Qt translation for %s in %s; Qt's own texts stay English",
                locale.name().toUtf8().constData(), folder.toUtf8().constData());
    }
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace vespar
