/*
 * Shows progress on the dock by emitting the Unity launcher entry Update signal with the
 * application's desktop URI and a property map. SetProgress and Hide remember the last state sent
 * and skip signals that would repeat it; without a connected bus nothing is sent.
 */
#include "src/ui/dock_progress.h"

#include <QDBusMessage>
#include <algorithm>
#include <cmath>

#include "src/log/log.h"

namespace vespar {
namespace {

constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";

// An object path of our own for the signal: "/net/vespar/Downloader/LauncherEntry".
QString SignalPath(const QString& desktopId) {
  QString path = QStringLiteral("/");
  for (QChar c : desktopId) {
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                       (c >= u'0' && c <= u'9') || c == u'_';
    // Dots become path separators and any character other than a letter, digit or underscore
    // becomes "_", since D-Bus object paths allow only these: "a.b-c" gives "/a/b_c".
    path += c == u'.' ? QChar(u'/') : plain ? c : QChar(u'_');
  }
  return path + QStringLiteral("/LauncherEntry");
}

}  // namespace

CDockProgress::CDockProgress(const QString& desktopId, const QDBusConnection& bus)
    : appUri_(QStringLiteral("application://%1.desktop").arg(desktopId)),
      path_(SignalPath(desktopId)),
      bus_(bus) {
  if (!bus_.isConnected()) LogPrintf("dock progress: no session bus, the dock shows no progress");
}

// The destructor hides the bar, so it does not stay on the dock after the object is gone.
CDockProgress::~CDockProgress() { Hide(); }

void CDockProgress::SetProgress(double fraction) {
  fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  if (shown_ && fraction == fraction_) return;
  shown_ = true;
  fraction_ = fraction;
  Send({{QStringLiteral("progress"), fraction}, {QStringLiteral("progress-visible"), true}});
}

void CDockProgress::Hide() {
  if (!shown_) return;
  shown_ = false;
  Send({{QStringLiteral("progress-visible"), false}});
}

void CDockProgress::Send(const QVariantMap& properties) {
  if (!bus_.isConnected()) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(path_, QString::fromLatin1(kInterface), QStringLiteral("Update"));
  signal << appUri_ << properties;
  bus_.send(signal);
}

}  // namespace vespar
