#pragma once

// Keeps the machine from suspending and the session from going idle while the
// download runs, through the desktop's service on the session bus: the XDG
// desktop portal (org.freedesktop.portal.Inhibit), else the power manager
// (org.freedesktop.PowerManagement.Inhibit), else the screen saver
// (org.freedesktop.ScreenSaver). Requests are asynchronous: the UI thread
// never waits for the bus. Missing services and a missing bus are not errors:
// the download goes on, and the first miss is logged.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

namespace vespar {

class CSleepInhibitor : public QObject {
  Q_OBJECT

 public:
  enum class Service { kNone, kPortal, kPowerManagement, kScreenSaver };

  // `appId` names the program to the services, `reason` is shown by the
  // desktop where it lists what keeps the machine awake.
  CSleepInhibitor(const QString& appId, const QString& reason,
                  const QDBusConnection& bus = QDBusConnection::sessionBus(),
                  QObject* parent = nullptr);
  // Releases a held inhibitor.
  ~CSleepInhibitor() override;
  CSleepInhibitor(const CSleepInhibitor&) = delete;
  CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

  // Asks for the inhibitor; does nothing while it is held or asked for.
  void Take();
  // Gives it back; does nothing when none is held. A Release that comes
  // while a request is on its way releases the inhibitor once it is granted.
  void Release();

  // The service that holds the inhibitor now; kNone also while asking.
  Service held() const { return held_; }
  // True while a request waits for its answer.
  bool asking() const { return asking_; }

 signals:
  // A request was answered (granted by a service, or no service granted it).
  void Settled();

 private:
  void Ask(int index);
  void OnAnswer(int index, QDBusPendingCallWatcher* watcher);
  void ReleaseHeld();

  QString appId_;
  QString reason_;
  QDBusConnection bus_;
  bool wanted_ = false;
  bool asking_ = false;
  Service held_ = Service::kNone;
  QDBusObjectPath portalRequest_;  // held_ == kPortal
  uint cookie_ = 0;                // held_ == kPowerManagement or kScreenSaver
  bool loggedMissing_ = false;
};

}  // namespace vespar
