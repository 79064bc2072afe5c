// The speed limit in the window: the menu on the window's body (a right
// click, the menu key or Shift+F10), the input box for a limit of the
// player's own, the speed text that shows the limit, and the choice kept in
// the settings file for the next start.

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>

#include "src/app/rate_limit_text.h"
#include "src/engine/download_manager.h"
#include "src/platform/code_page.h"
#include "src/ui/parcelon_dlg.h"

namespace vespar {
namespace {

// Settings key for the limit, stored in bytes per second; SetSettingsPath reads it and
// SetRateLimit writes it.
constexpr char kLimitKey[] = "download/limitRate";
// The steps of the menu, in MiB per second.
constexpr int64_t kStepsMiB[] = {1, 2, 5, 10, 20};

// Converts the UTF-16 text from FormatRateLimit to a QString, passing the length explicitly rather
// than relying on a terminator.
QString Q(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The path is stored before reading, so the SetRateLimit call below saves back to the same file.
// An empty path turns off both loading and saving. A stored value that is missing, not a number,
// or zero or less leaves the current limit as it is; it does not reset it to 0.
void CParcelonDlg::SetSettingsPath(const QString& path) {
  settingsPath_ = path;
  if (path.isEmpty()) return;
  QSettings settings(path, QSettings::IniFormat);
  bool ok = false;
  const qlonglong saved = settings.value(kLimitKey, 0).toLongLong(&ok);
  if (ok && saved > 0) SetRateLimit(saved);
}

// A negative value is clamped to 0, and 0 means no limit. The new value goes to the manager if
// there is one and is saved at once. The speed text is then rebuilt from the last shown speed, so
// the suffix changes without waiting for the next speed update.
void CParcelonDlg::SetRateLimit(int64_t bytesPerSecond) {
  if (bytesPerSecond < 0) bytesPerSecond = 0;
  rateLimit_ = bytesPerSecond;
  if (manager_ != nullptr) manager_->SetRateLimit(bytesPerSecond);
  if (!settingsPath_.isEmpty()) {
    QSettings settings(settingsPath_, QSettings::IniFormat);
    settings.setValue(kLimitKey, static_cast<qlonglong>(bytesPerSecond));
  }
  ShowSpeed(shownSpeed_);
}

// The raw speed is kept in shownSpeed_ so SetRateLimit can rebuild the text. The limit suffix is
// added only when a limit is set.
void CParcelonDlg::ShowSpeed(const QString& speed) {
  shownSpeed_ = speed;
  QString text = speed;
  if (rateLimit_ > 0) text += QStringLiteral(" (제한 ") + Q(FormatRateLimit(rateLimit_)) + ')';
  SetTextAndInvalidate(kTextSpeedValue, text);
}

// A keyboard request (menu key or Shift+F10) has no useful pointer position, so the menu opens at
// the window's centre. Accepting the event stops it from reaching the parent.
void CParcelonDlg::contextMenuEvent(QContextMenuEvent* event) {
  const QPoint at = event->reason() == QContextMenuEvent::Mouse
                        ? event->globalPos()
                        : mapToGlobal(rect().center());
  ShowRateLimitMenu(at);
  event->accept();
}

// Nothing opens while the window is quitting. The action group makes the entries exclusive. Each
// entry's lambda captures its own limit by value.
void CParcelonDlg::ShowRateLimitMenu(QPoint globalPos) {
  if (quitting_) return;
  QMenu menu(this);
  menu.addSection(QStringLiteral("속도 제한"));
  QActionGroup group(&menu);
  auto add = [&](const QString& text, int64_t limit) {
    QAction* action = menu.addAction(text);
    action->setCheckable(true);
    action->setChecked(limit == rateLimit_);
    group.addAction(action);
    connect(action, &QAction::triggered, this, [this, limit] { SetRateLimit(limit); });
  };
  add(QStringLiteral("제한 없음"), 0);
  // The custom entry is checked only when a nonzero limit matches none of the steps. For example,
  // 262144 (256 KiB) is below the 1 MiB step, so the custom entry is checked and its label shows
  // the value.
  bool ownStep = rateLimit_ != 0;
  for (int64_t mib : kStepsMiB) {
    // Shifting by 20 turns MiB into bytes: 5 << 20 = 5242880.
    add(Q(FormatRateLimit(mib << 20)), mib << 20);
    if (rateLimit_ == (mib << 20)) ownStep = false;
  }
  menu.addSeparator();
  QAction* own = menu.addAction(ownStep ? QStringLiteral("직접 입력… (") +
                                              Q(FormatRateLimit(rateLimit_)) + ')'
                                        : QStringLiteral("직접 입력…"));
  own->setCheckable(true);
  own->setChecked(ownStep);
  group.addAction(own);
  connect(own, &QAction::triggered, this, &CParcelonDlg::AskRateLimit);
  // exec blocks until the menu closes, so the triggered slots run while the menu and group on the
  // stack still exist.
  menu.exec(globalPos);
}

// The box is prefilled with the current limit in MiB, to 6 significant digits, with an M suffix;
// 262144 becomes "0.25M". After a rejected entry the loop asks again with that text kept.
// quitting_ is checked after the box returns because the window may start closing while the modal
// box is open.
void CParcelonDlg::AskRateLimit() {
  QString text = rateLimit_ > 0 ? QString::number(static_cast<double>(rateLimit_) / (1 << 20), 'g', 6) + 'M'
                                : QString();
  while (true) {
    bool ok = false;
    text = QInputDialog::getText(this, QStringLiteral("속도 제한"),
                                 QStringLiteral("초당 최대 전송량 (예: 500k, 2M, 0은 제한 없음):"),
                                 QLineEdit::Normal, text, &ok);
    if (!ok || quitting_) return;
    int64_t limit = 0;
    if (ParseRateLimit(text.toStdString(), &limit)) {
      SetRateLimit(limit);
      return;
    }
    QMessageBox::warning(this, QStringLiteral("속도 제한"),
                         QStringLiteral("\"%1\"은(는) 속도가 아닙니다. 숫자에 k, M 또는 G를 붙여 "
                                        "입력하십시오 (예: 500k, 2M).")
                             .arg(text));
  }
}

}  // namespace vespar
