#include "src/ui/qt_translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "src/ui/controls/qt_test_application.h"

namespace vespar {
namespace {

// The texts of a box's standard buttons.
QStringList ButtonTexts(QMessageBox::StandardButtons buttons) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("t"), QStringLiteral("x"), buttons);
  QStringList texts;
  for (QAbstractButton* b : box.buttons()) texts << b->text().remove(QLatin1Char('&'));
  texts.sort();
  return texts;
}

// The boxes speak the desktop's language: Korean buttons on a Korean desktop.
TEST(QtTranslationsTest, KoreanDesktopGetsKoreanButtons) {
  ASSERT_TRUE(InstallQtTranslations(QLocale(QLocale::Korean, QLocale::SouthKorea)));
  EXPECT_EQ(ButtonTexts(QMessageBox::Ok | QMessageBox::Cancel),
            QStringList({QString::fromUtf16(u"취소"), QString::fromUtf16(u"확인")}));
  EXPECT_EQ(ButtonTexts(QMessageBox::Yes | QMessageBox::No),
            QStringList({QString::fromUtf16(u"아니요(N)"), QString::fromUtf16(u"예(Y)")}));
  // Undo it for the other tests of this binary.
  for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
  EXPECT_EQ(ButtonTexts(QMessageBox::Ok), QStringList({QStringLiteral("OK")}));
}

}  // namespace
}  // namespace vespar
