#pragma once

// A word to the player when the window is not in front: a desktop
// notification (org.freedesktop.Notifications on the session bus) with the
// window's icon. A new notification replaces the one shown before. When the
// player activates it, Activated() lets the window raise itself (or ask for
// attention where the window system does not let it raise). Without a session
// bus or a notification server nothing is shown and nothing fails.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

namespace vespar {

class CDesktopNotifier : public QObject {
  Q_OBJECT

 public:
  // `desktopId` is the entry's id and the icon's name (see desktop_id.h);
  // `appName` is the program's name the server shows.
  CDesktopNotifier(const QString& desktopId, const QString& appName,
                   const QDBusConnection& bus = QDBusConnection::sessionBus(),
                   QObject* parent = nullptr);
  // Leaves the shown notification on the screen: the one that says the
  // download is complete outlives the window.
  ~CDesktopNotifier() override;
  CDesktopNotifier(const CDesktopNotifier&) = delete;
  CDesktopNotifier& operator=(const CDesktopNotifier&) = delete;

  // Shows `summary` and `body`, in place of the notification shown before.
  void Notify(const QString& summary, const QString& body);
  // Takes the shown notification away (the window came to the front).
  void Withdraw();

  // The server's id of the shown notification; 0 when none is shown or the
  // server has not answered yet.
  uint shownId() const { return id_; }

 signals:
  // The player activated the shown notification. `activationToken` is the
  // token the server handed over for it (empty when none), with which the
  // window may raise itself on Wayland.
  void Activated(const QString& activationToken);
  // The server answered a Notify (with an id, or with an error).
  void Answered();

 private slots:
  void OnActionInvoked(uint id, const QString& action);
  void OnActivationToken(uint id, const QString& token);
  void OnClosed(uint id, uint reason);

 private:
  void OnNotifyAnswer(QDBusPendingCallWatcher* watcher);
  void Close(uint id);

  QString desktopId_;
  QString appName_;
  QDBusConnection bus_;
  uint id_ = 0;                  // the shown notification's id
  int waiting_ = 0;              // Notify calls without an answer yet
  bool withdrawWhenShown_ = false;
  QString token_;                // activation token for id_, when the server sent one
};

}  // namespace vespar
