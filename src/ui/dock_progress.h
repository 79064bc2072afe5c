#pragma once

// The download's progress on the program's dock icon: the launcher-entry
// signal (com.canonical.Unity.LauncherEntry, member Update) on the session
// bus, which the docks of several desktops draw over the icon of the entry
// "application://<id>.desktop". Without a session bus nothing is sent and
// nothing fails (logged once).

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

namespace vespar {

class CDockProgress {
 public:
  // `desktopId` names the entry (see desktop_id.h); signals go out on `bus`.
  explicit CDockProgress(const QString& desktopId,
                         const QDBusConnection& bus = QDBusConnection::sessionBus());
  // Takes the progress off the icon.
  ~CDockProgress();
  CDockProgress(const CDockProgress&) = delete;
  CDockProgress& operator=(const CDockProgress&) = delete;

  // Shows `fraction` of the whole download (clamped to 0..1; not a number
  // counts as 0). Sends nothing when the same value is already shown.
  void SetProgress(double fraction);
  // Takes the progress off the icon (pause, completion, exit). Sends nothing
  // when none is shown.
  void Hide();

  bool shown() const { return shown_; }
  const QString& appUri() const { return appUri_; }

 private:
  void Send(const QVariantMap& properties);

  QString appUri_;
  QString path_;
  QDBusConnection bus_;
  bool shown_ = false;
  double fraction_ = 0;
};

}  // namespace vespar
