#pragma once

// The window among the desktop's services: its progress on the dock icon, an
// inhibitor against sleep while a transfer runs, and a notification when the
// download stops on an error (or completes) while the window is not in front.
// It follows the window's signals and never changes the window's state.

#include <QObject>
#include <functional>
#include <memory>

#include "src/ui/desktop_notifier.h"
#include "src/ui/dock_progress.h"
#include "src/ui/sleep_inhibitor.h"

namespace vespar {

class CParcelonDlg;

class CDesktopSession : public QObject {
  Q_OBJECT

 public:
  // `dialog` is borrowed and must outlive this object. The services are
  // reached on `bus`.
  explicit CDesktopSession(CParcelonDlg& dialog,
                           const QDBusConnection& bus = QDBusConnection::sessionBus());
  ~CDesktopSession() override;

  // Whether the window is in front; the window's own isActiveWindow unless
  // a test says otherwise.
  void SetActiveCheck(std::function<bool()> check) { active_ = std::move(check); }

  CDockProgress& dock() { return dock_; }
  CSleepInhibitor& inhibitor() { return inhibitor_; }
  CDesktopNotifier& notifier() { return notifier_; }

 private:
  void OnRunning(bool running);
  void OnFailed(const QString& text);
  void OnCompleted();
  void RaiseWindow();

  CParcelonDlg& dialog_;
  CDockProgress dock_;
  CSleepInhibitor inhibitor_;
  CDesktopNotifier notifier_;
  std::function<bool()> active_;
  bool running_ = false;
};

}  // namespace vespar
