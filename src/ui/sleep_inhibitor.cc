/*
 * Takes a sleep inhibitor over D-Bus by trying the endpoints in kEndpoints one at a time. Ask
 * sends an asynchronous Inhibit to endpoint `index`. OnAnswer keeps the portal's request path or
 * the numeric cookie on a grant, and on anything else moves on to index + 1. wanted_ holds the
 * caller's latest Take or Release, so an answer that comes after a Release stops the search or is
 * given back at once. ReleaseHeld sends a Close or UnInhibit matching held_ without waiting for a
 * reply, and Settled is emitted once for each search.
 */
#include "src/ui/sleep_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "src/log/log.h"

namespace vespar {
namespace {

// The portal's flags: 4 suspend, 8 idle.
constexpr uint kPortalSuspendAndIdle = 4 | 8;
// A service that does not answer in this time counts as missing.
constexpr int kAnswerTimeoutMs = 5000;

// One bus service to try: its well-known name, object path and interface for the Inhibit call.
struct Endpoint {
  CSleepInhibitor::Service service;
  const char* name;
  const char* path;
  const char* interface;
};

// In the order they are tried.
constexpr Endpoint kEndpoints[] = {
    {CSleepInhibitor::Service::kPortal, "org.freedesktop.portal.Desktop",
     "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit"},
    {CSleepInhibitor::Service::kPowerManagement, "org.freedesktop.PowerManagement",
     "/org/freedesktop/PowerManagement/Inhibit", "org.freedesktop.PowerManagement.Inhibit"},
    {CSleepInhibitor::Service::kScreenSaver, "org.freedesktop.ScreenSaver",
     "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
};
constexpr int kEndpointCount = int(std::size(kEndpoints));

}  // namespace

CSleepInhibitor::CSleepInhibitor(const QString& appId, const QString& reason,
                                 const QDBusConnection& bus, QObject* parent)
    : QObject(parent), appId_(appId), reason_(reason), bus_(bus) {}

CSleepInhibitor::~CSleepInhibitor() { Release(); }

// A Take while a request is pending or an inhibitor is held starts no new request.
void CSleepInhibitor::Take() {
  wanted_ = true;
  if (held_ != Service::kNone || asking_) return;
  Ask(0);
}

void CSleepInhibitor::Release() {
  wanted_ = false;
  if (held_ != Service::kNone) ReleaseHeld();
}

void CSleepInhibitor::Ask(int index) {
  // Having no bus, or running past the last endpoint, ends the search unheld. Settled is emitted
  // every time, and synchronously when called from Take, but the log line is written only once per
  // object.
  if (!bus_.isConnected() || index >= kEndpointCount) {
    if (!loggedMissing_) {
      loggedMissing_ = true;
      LogPrintf("sleep inhibitor: %s; the machine may sleep during the download",
                bus_.isConnected() ? "no portal, power manager or screen saver on the session bus"
                                   : "no session bus");
    }
    emit Settled();
    return;
  }
  const Endpoint& e = kEndpoints[index];
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(e.name), QString::fromLatin1(e.path), QString::fromLatin1(e.interface),
      QStringLiteral("Inhibit"));
  // The portal's Inhibit takes a window handle, the flags and an options map; the other two
  // services take the application id and the reason.
  if (e.service == Service::kPortal) {
    // No parent window: the inhibitor belongs to the program.
    call << QString() << kPortalSuspendAndIdle << QVariantMap{{QStringLiteral("reason"), reason_}};
  } else {
    call << appId_ << reason_;
  }
  // asking_ stays true until OnAnswer. The watcher is owned by this object, and the timeout makes
  // a silent service count as a refusal after 5 seconds.
  asking_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kAnswerTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, index](QDBusPendingCallWatcher* w) { OnAnswer(index, w); });
}

void CSleepInhibitor::OnAnswer(int index, QDBusPendingCallWatcher* watcher) {
  // deleteLater, not delete, because the watcher is still emitting finished when this runs.
  watcher->deleteLater();
  asking_ = false;
  const Endpoint& e = kEndpoints[index];
  const QDBusMessage reply = watcher->reply();
  bool granted = false;
  if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
    const QVariant value = reply.arguments().front();
    // The portal must answer with an object path, and an empty path counts as a refusal; the
    // others must answer with exactly one unsigned integer cookie.
    if (e.service == Service::kPortal && value.canConvert<QDBusObjectPath>()) {
      portalRequest_ = value.value<QDBusObjectPath>();
      granted = !portalRequest_.path().isEmpty();
    } else if (e.service != Service::kPortal && value.metaType().id() == QMetaType::UInt) {
      cookie_ = value.toUInt();
      granted = true;
    }
  }
  if (!granted) {
    // Not there, refused, or an answer of the wrong shape: the next service.
    if (wanted_) {
      Ask(index + 1);
    } else {
      emit Settled();
    }
    return;
  }
  held_ = e.service;
  // A grant that arrives after Release is given back at once, so held_ is kNone again by the time
  // Settled fires.
  if (!wanted_) ReleaseHeld();
  emit Settled();
}

void CSleepInhibitor::ReleaseHeld() {
  QDBusMessage call;
  // Builds the release call for the endpoint matching held_. For the portal it is Close on the
  // request object returned by the Inhibit answer.
  for (const Endpoint& e : kEndpoints) {
    if (e.service != held_) continue;
    if (held_ == Service::kPortal) {
      call = QDBusMessage::createMethodCall(QString::fromLatin1(e.name), portalRequest_.path(),
                                            QStringLiteral("org.freedesktop.portal.Request"),
                                            QStringLiteral("Close"));
    } else {
      call = QDBusMessage::createMethodCall(QString::fromLatin1(e.name),
                                            QString::fromLatin1(e.path),
                                            QString::fromLatin1(e.interface),
                                            QStringLiteral("UnInhibit"));
      call << cookie_;
    }
  }
  // held_ is cleared before sending, so a second Release, or the destructor's Release, sends
  // nothing more.
  held_ = Service::kNone;
  // Nobody waits for the answer; the service drops the inhibitor anyway when
  // the program's connection to the bus ends.
  bus_.send(call);
}

}  // namespace vespar
