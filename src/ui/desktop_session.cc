/*
 * Ties the download window's signals to three desktop services. A running transfer takes the sleep
 * inhibitor and lets progress ticks reach the dock; a pause or the end releases the inhibitor and
 * hides the dock bar. A failure or completion posts a notification only when the active check says
 * the window is not in front, and activating that notification raises the window.
 */
#include "src/ui/desktop_session.h"

#include "src/bootstrap/globals.h"
#include "src/ui/desktop_id.h"
#include "src/ui/instance_beacon.h"
#include "src/ui/parcelon_dlg.h"

namespace vespar {
namespace {

QString Title() { return QString::fromStdU16String(ApplicationTitle); }

}  // namespace

CDesktopSession::CDesktopSession(CParcelonDlg& dialog, const QDBusConnection& bus)
    : dialog_(dialog),
      dock_(QString::fromLatin1(kDesktopId), bus),
      inhibitor_(QString::fromLatin1(kDesktopId), QString::fromUtf16(u"게임 클라이언트를 받는 중"), bus),
      notifier_(QString::fromLatin1(kDesktopId), Title(), bus),
      active_([this] { return dialog_.isActiveWindow(); }) {
  connect(&dialog_, &CParcelonDlg::transferRunning, this, &CDesktopSession::OnRunning);
  connect(&dialog_, &CParcelonDlg::progressed, this, [this](double fraction) {
    // Ticks are dropped unless a transfer is running, so a tick that arrives after a pause or the
    // end cannot bring back a dock bar that OnRunning already hid.
    if (running_) dock_.SetProgress(fraction);
  });
  connect(&dialog_, &CParcelonDlg::failed, this, &CDesktopSession::OnFailed);
  connect(&dialog_, &CParcelonDlg::completed, this, &CDesktopSession::OnCompleted);
  connect(&dialog_, &CParcelonDlg::ended, this, [this] { OnRunning(false); });
  connect(&notifier_, &CDesktopNotifier::Activated, this, [this] { RaiseWindow(); });
}

CDesktopSession::~CDesktopSession() = default;

void CDesktopSession::OnRunning(bool running) {
  running_ = running;
  if (running) {
    inhibitor_.Take();
  } else {
    inhibitor_.Release();
    dock_.Hide();
  }
}

void CDesktopSession::OnFailed(const QString& text) {
  if (active_()) return;
  notifier_.Notify(Title(), text);
}

void CDesktopSession::OnCompleted() {
  // Stopping comes before the in-front check, so the inhibitor is released and the dock hidden
  // even when no notification follows.
  OnRunning(false);
  if (active_()) return;
  notifier_.Notify(Title(), QString::fromUtf16(u"다운로드가 끝났습니다. 설치 프로그램을 시작합니다."));
}

void CDesktopSession::RaiseWindow() {
  // Raised as a second start raises it; where the window system refuses,
  // the window asks for attention.
  BringToFront(&dialog_);
}

}  // namespace vespar
