// The speed limit in the window: set from the menu and the input box as a
// player sets it, applied to the running download at once, shown with the
// speed and kept for the next start.

#include <QContextMenuEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include "src/ui/dialog_engine_fixture.h"

namespace vespar::ui_testing {
namespace {

class DialogLimitTest : public DialogEngineTest {
 protected:
  // A right click on the window's body opens the menu; `entry` is chosen
  // with the keyboard as a player would. With `typed`, the input box that
  // entry opens is answered with it.
  void ChooseFromMenu(const QString& entry, const QString& typed = {}) {
    QStringList seen;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      QAction* chosen = nullptr;
      for (QAction* a : menu->actions()) {
        seen << a->text();
        if (a->text() == entry) chosen = a;
      }
      if (chosen == nullptr) {
        menu->close();
        return;
      }
      if (!typed.isNull()) {
        QTimer::singleShot(0, [typed] {
          if (auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            box->setTextValue(typed);
            box->accept();
          }
        });
      }
      menu->setActiveAction(chosen);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(menu, &enter);
    });
    const QPoint body(dialog_->width() / 2, dialog_->height() / 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, body, dialog_->mapToGlobal(body));
    QApplication::sendEvent(dialog_.get(), &click);
    EXPECT_TRUE(seen.contains(entry)) << entry.toStdString() << " not in the menu: "
                                      << seen.join(QStringLiteral(", ")).toStdString();
  }
};

TEST_F(DialogLimitTest, TheMenuOffersTheStepsAndKeepsTheChoice) {
  SetList({u"files/"}, {u"a.bin"});
  server_.AddFile("/files/a.bin", TestBytes(1000, 1));
  Open();
  const std::string settings = temp_.str() + "/config/settings.ini";
  dialog_->SetSettingsPath(QString::fromStdString(settings));
  EXPECT_EQ(manager_->RateLimitValue(), 0);

  for (const char* step : {"1 MB/sec", "2 MB/sec", "5 MB/sec", "10 MB/sec", "20 MB/sec"}) {
    ChooseFromMenu(QString::fromUtf8(step));
  }
  EXPECT_EQ(dialog_->rateLimit(), 20 << 20);
  EXPECT_EQ(manager_->RateLimitValue(), 20 << 20);
  EXPECT_TRUE(Text(kTextSpeedValue).endsWith(QStringLiteral(" (제한 20 MB/sec)")))
      << Text(kTextSpeedValue).toStdString();

  // The next start reads it back.
  CParcelonDlg next(skin_->config, skin_->images);
  next.SetSettingsPath(QString::fromStdString(settings));
  EXPECT_EQ(next.rateLimit(), 20 << 20);

  ChooseFromMenu(QStringLiteral("제한 없음"));
  EXPECT_EQ(manager_->RateLimitValue(), 0);
  EXPECT_FALSE(Text(kTextSpeedValue).contains(QStringLiteral("제한")));
  CParcelonDlg after(skin_->config, skin_->images);
  after.SetSettingsPath(QString::fromStdString(settings));
  EXPECT_EQ(after.rateLimit(), 0);
}

// A limit typed into the input box slows the running download; lifting it
// from the menu lets the rest come at once.
TEST_F(DialogLimitTest, AChangeWhileTheDownloadRunsTakesEffect) {
  const std::string data = TestBytes(8 << 20, 2);
  server_.AddFile("/files/big.bin", data);
  SetList({u"files/"}, {u"big.bin"});
  Open();
  ChooseFromMenu(QStringLiteral("직접 입력…"), QStringLiteral("256k"));
  EXPECT_EQ(manager_->RateLimitValue(), 256 << 10);
  ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); }));
  Click(Button(kCmdStart));
  ASSERT_TRUE(RunUntil([&] { return Handled(DLGN_PROGRESS) > 0; }));
  RunUntil([] { return false; }, std::chrono::milliseconds(1000));
  // About a second at 256 KB/sec: far from the 8 MB of the file.
  EXPECT_LT(manager_->TotalWritten(), 2 << 20);

  ChooseFromMenu(QStringLiteral("직접 입력… (256 KB/sec)"), QStringLiteral("0"));
  EXPECT_EQ(manager_->RateLimitValue(), 0);
  const auto lifted = Clock::now();
  ASSERT_TRUE(RunUntil([&] { return ended_; }, std::chrono::seconds(30)));
  EXPECT_LT(Clock::now() - lifted, std::chrono::seconds(10));
  EXPECT_TRUE(ReadWholeFile(download_ + "files/big.bin") == data);
}

}  // namespace
}  // namespace vespar::ui_testing
