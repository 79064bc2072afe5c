/*
 * Talks to the org.freedesktop.Notifications server on the given bus and tracks which notification
 * is shown. Notify sends an asynchronous call counted in waiting_, and OnNotifyAnswer stores the
 * server's id in id_, which the next Notify passes as the id to replace. The signal slots act only
 * on the current id_, and Withdraw waits while any Notify is still unanswered.
 */
#include "src/ui/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

#include "src/log/log.h"

namespace vespar {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// The action a server invokes when the notification itself is clicked.
constexpr char kDefaultAction[] = "default";

QDBusMessage Call(const char* member) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                        QString::fromLatin1(kInterface),
                                        QString::fromLatin1(member));
}

}  // namespace

CDesktopNotifier::CDesktopNotifier(const QString& desktopId, const QString& appName,
                                   const QDBusConnection& bus, QObject* parent)
    : QObject(parent), desktopId_(desktopId), appName_(appName), bus_(bus) {
  // Without a connection no signals are subscribed, and later Notify and Withdraw calls do nothing
  // because bus_ stays unconnected and id_ stays 0.
  if (!bus_.isConnected()) {
    LogPrintf("notifications: no session bus, the desktop shows no notifications");
    return;
  }
  const QString service = QString::fromLatin1(kService);
  const QString path = QString::fromLatin1(kPath);
  const QString interface = QString::fromLatin1(kInterface);
  bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
               SLOT(OnActionInvoked(uint, QString)));
  bus_.connect(service, path, interface, QStringLiteral("ActivationToken"), this,
               SLOT(OnActivationToken(uint, QString)));
  bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
               SLOT(OnClosed(uint, uint)));
}

CDesktopNotifier::~CDesktopNotifier() = default;

void CDesktopNotifier::Notify(const QString& summary, const QString& body) {
  if (!bus_.isConnected()) return;
  // A new notification cancels a withdraw still waiting for an earlier answer, so the new one
  // stays on the screen.
  withdrawWhenShown_ = false;
  QDBusMessage call = Call("Notify");
  const QVariantMap hints{
      {QStringLiteral("desktop-entry"), desktopId_},
      {QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)},  // normal
  };
  // Arguments in the order Notify takes them: app name, the id to replace (0 for a new one), icon
  // name, summary, body, actions as key and label pairs, hints, and -1 to let the server choose
  // the timeout.
  call << appName_ << id_ << desktopId_ << summary << body
       << QStringList{QString::fromLatin1(kDefaultAction), QString::fromUtf16(u"열기")} << hints
       << int(-1);
  ++waiting_;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, &CDesktopNotifier::OnNotifyAnswer);
}

void CDesktopNotifier::OnNotifyAnswer(QDBusPendingCallWatcher* watcher) {
  watcher->deleteLater();
  --waiting_;
  const QDBusMessage reply = watcher->reply();
  if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
    const uint id = reply.arguments().front().toUInt();
    // A different id means a new notification, so a token kept for the old one no longer applies.
    if (id != id_) token_.clear();
    id_ = id;
  } else {
    LogPrintf("notifications: not shown: %s", qPrintable(reply.errorMessage()));
  }
  // A withdraw asked for while calls were pending runs only once the last answer is in, so it
  // closes the id that answer left.
  if (withdrawWhenShown_ && waiting_ == 0) {
    withdrawWhenShown_ = false;
    Withdraw();
  }
  emit Answered();
}

void CDesktopNotifier::Withdraw() {
  if (waiting_ > 0) {
    withdrawWhenShown_ = true;
    return;
  }
  // Nothing is shown, or every answer was an error; a second Withdraw also ends here.
  if (id_ == 0) return;
  Close(id_);
  id_ = 0;
  token_.clear();
}

void CDesktopNotifier::Close(uint id) {
  QDBusMessage call = Call("CloseNotification");
  call << id;
  bus_.send(call);
}

void CDesktopNotifier::OnActivationToken(uint id, const QString& token) {
  if (id != 0 && id == id_) token_ = token;
}

void CDesktopNotifier::OnActionInvoked(uint id, const QString& action) {
  if (id == 0 || id != id_ || action != QLatin1String(kDefaultAction)) return;
  emit Activated(token_);
}

void CDesktopNotifier::OnClosed(uint id, uint reason) {
  if (id == 0 || id != id_) return;
  // Gone from the screen (expired, dismissed or clicked): a later Notify
  // makes a new one. ActionInvoked comes before this, so nothing is lost.
  id_ = 0;
  token_.clear();
}

}  // namespace vespar
