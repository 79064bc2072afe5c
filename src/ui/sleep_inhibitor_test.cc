/*
 * Tests CSleepInhibitor against fake bus services created under the portal, power manager and
 * screen saver names. The fakes answer Inhibit with fixed values: a request handle path, cookie 41
 * and cookie 77. Each Desktop owns the fakes a case asks for, and Calls waits on each fake's
 * Barrier before listing what it received, so lists compare in the fixed order portal, power,
 * saver. The cases cover the order of preference, a refusing portal, repeated Take and Release, a
 * Release before the answer, release on destruction, a service found later, and a process without
 * a session bus.
 */
#include "src/ui/sleep_inhibitor.h"

#include <gtest/gtest.h>

#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "src/log/log.h"
#include "src/ui/controls/qt_test_application.h"
#include "src/ui/desktop_notifier.h"
#include "src/ui/dock_progress.h"
#include "src/ui/fake_bus_service.h"

namespace vespar {
namespace {

using Service = CSleepInhibitor::Service;

const QString kPortalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPowerName = QStringLiteral("org.freedesktop.PowerManagement");
const QString kSaverName = QStringLiteral("org.freedesktop.ScreenSaver");
// The request handle the fake portal returns; Close must later be called on this path.
const QString kHandle = QStringLiteral("/org/freedesktop/portal/desktop/request/1_7/vespar");

// "path interface.member(arg, arg, ...)" with maps as {key=value}.
std::string Describe(const FakeBusService::Message& m) {
  QStringList args;
  for (const QVariant& a : m.args) {
    if (a.metaType() == QMetaType::fromType<QDBusArgument>()) {
      const QVariantMap map = qdbus_cast<QVariantMap>(a);
      QStringList items;
      for (auto it = map.begin(); it != map.end(); ++it) items << it.key() + "=" + it->toString();
      args << "{" + items.join(", ") + "}";
    } else {
      args << "'" + a.toString() + "'";
    }
  }
  return (m.path + " " + m.interface + "." + m.member + "(" + args.join(", ") + ")").toStdString();
}

// Counts occurrences of the text across all log files, not lines, so one message containing it
// once counts 1.
int LogLinesWith(const QString& folder, const QString& text) {
  int n = 0;
  for (const QString& name : QDir(folder).entryList(QDir::Files)) {
    QFile file(folder + "/" + name);
    if (!file.open(QIODevice::ReadOnly)) continue;
    n += QString::fromUtf8(file.readAll()).count(text);
  }
  return n;
}

// The three services, each present or not; the portal may refuse.
struct Desktop {
  // portalRefuses makes the portal's Inhibit fail with AccessDenied, which the inhibitor treats
  // like any refusal by asking the next service.
  Desktop(bool portal, bool power, bool saver, bool portalRefuses) {
    if (portal) {
      this->portal = std::make_unique<FakeBusService>(kPortalName);
      this->portal->Answer(QStringLiteral("Inhibit"),
                           {QVariant::fromValue(QDBusObjectPath(kHandle))});
      if (portalRefuses) {
        this->portal->Fail(QStringLiteral("Inhibit"),
                           QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
      }
    }
    if (power) {
      this->power = std::make_unique<FakeBusService>(kPowerName);
      this->power->Answer(QStringLiteral("Inhibit"), {41u});
    }
    if (saver) {
      this->saver = std::make_unique<FakeBusService>(kSaverName);
      this->saver->Answer(QStringLiteral("Inhibit"), {77u});
    }
  }
  // True when every fake that was created is ready; an absent service does not count against it.
  bool ok() const {
    return (!portal || portal->ok()) && (!power || power->ok()) && (!saver || saver->ok());
  }
  // Every call each service received, in order, prefixed by the service.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (auto* s : {portal.get(), power.get(), saver.get()}) {
      if (!s) continue;
      EXPECT_TRUE(s->Barrier(QDBusConnection::sessionBus()));
      for (const auto& m : s->calls()) out.push_back(Describe(m));
    }
    return out;
  }
  std::unique_ptr<FakeBusService> portal, power, saver;
};

// Take twice, then a third Take after the grant, must send just one Inhibit, and Release twice
// must send one release. Calls accumulate over the test, so each released list repeats the
// whileHeld calls before adding the release.
TEST(SleepInhibitorTest, TakesFromTheFirstServiceThatGrantsAndReleasesOnce) {
  const std::string portalInhibit =
      "/org/freedesktop/portal/desktop org.freedesktop.portal.Inhibit.Inhibit('', '12', "
      "{reason=Downloading})";
  const std::string portalClose = kHandle.toStdString() + " org.freedesktop.portal.Request.Close()";
  const std::string powerInhibit =
      "/org/freedesktop/PowerManagement/Inhibit "
      "org.freedesktop.PowerManagement.Inhibit.Inhibit('net.vespar.Test', 'Downloading')";
  const std::string powerRelease =
      "/org/freedesktop/PowerManagement/Inhibit "
      "org.freedesktop.PowerManagement.Inhibit.UnInhibit('41')";
  const std::string saverInhibit =
      "/org/freedesktop/ScreenSaver org.freedesktop.ScreenSaver.Inhibit('net.vespar.Test', "
      "'Downloading')";
  const std::string saverRelease =
      "/org/freedesktop/ScreenSaver org.freedesktop.ScreenSaver.UnInhibit('77')";
  static const struct {
    const char* name;
    bool portal, power, saver, portalRefuses;
    Service held;
    std::vector<std::string> whileHeld;  // calls after Take, Take
    std::vector<std::string> released;   // calls after Release, Release
  } kCases[] = {
      {"all three: the portal", true, true, true, false, Service::kPortal,
       {portalInhibit}, {portalInhibit, portalClose}},
      {"no portal: the power manager", false, true, true, false, Service::kPowerManagement,
       {powerInhibit}, {powerInhibit, powerRelease}},
      {"only the screen saver", false, false, true, false, Service::kScreenSaver,
       {saverInhibit}, {saverInhibit, saverRelease}},
      {"the portal refuses: the power manager", true, true, false, true,
       Service::kPowerManagement, {portalInhibit, powerInhibit},
       {portalInhibit, powerInhibit, powerRelease}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Desktop desktop(c.portal, c.power, c.saver, c.portalRefuses);
    ASSERT_TRUE(desktop.ok());
    CSleepInhibitor inhibitor(QStringLiteral("net.vespar.Test"), QStringLiteral("Downloading"));
    inhibitor.Take();
    inhibitor.Take();
    ASSERT_TRUE(WaitUntil([&] { return inhibitor.held() != Service::kNone; }));
    inhibitor.Take();
    EXPECT_EQ(inhibitor.held(), c.held);
    EXPECT_EQ(desktop.Calls(), c.whileHeld);
    inhibitor.Release();
    inhibitor.Release();
    EXPECT_EQ(inhibitor.held(), Service::kNone);
    EXPECT_EQ(desktop.Calls(), c.released);
  }
}

// Settled must fire exactly once for the whole exchange, and asking() must be false again
// afterwards. Close is counted only when the portal granted, because a refusal leaves nothing to
// close.
TEST(SleepInhibitorTest, AReleaseBeforeTheAnswerGivesTheGrantedInhibitorBack) {
  // The portal grants after the Release: its inhibitor is closed at once. The
  // power manager behind it is not asked, even when the portal refuses.
  for (bool refuses : {false, true}) {
    SCOPED_TRACE(refuses ? "the portal refuses" : "the portal grants");
    Desktop desktop(true, true, false, refuses);
    ASSERT_TRUE(desktop.ok());
    CSleepInhibitor inhibitor(QStringLiteral("net.vespar.Test"), QStringLiteral("Downloading"));
    int settled = 0;
    QObject::connect(&inhibitor, &CSleepInhibitor::Settled, [&] { ++settled; });
    inhibitor.Take();
    EXPECT_TRUE(inhibitor.asking());
    inhibitor.Release();
    ASSERT_TRUE(WaitUntil([&] { return settled == 1; }));
    EXPECT_EQ(inhibitor.held(), Service::kNone);
    EXPECT_FALSE(inhibitor.asking());
    ASSERT_TRUE(desktop.portal->Barrier(QDBusConnection::sessionBus()));
    EXPECT_EQ(desktop.portal->CountCalls(QStringLiteral("Inhibit")), 1);
    EXPECT_EQ(desktop.portal->CountCalls(QStringLiteral("Close")), refuses ? 0 : 1);
    ASSERT_TRUE(desktop.power->Barrier(QDBusConnection::sessionBus()));
    EXPECT_EQ(desktop.power->calls().size(), 0u);
  }
}

// Leaving the inner block destroys the inhibitor; its destructor's Release must reach the screen
// saver as one UnInhibit.
TEST(SleepInhibitorTest, LeavingReleasesTheHeldInhibitor) {
  Desktop desktop(false, false, true, false);
  ASSERT_TRUE(desktop.ok());
  {
    CSleepInhibitor inhibitor(QStringLiteral("net.vespar.Test"), QStringLiteral("Downloading"));
    inhibitor.Take();
    ASSERT_TRUE(WaitUntil([&] { return inhibitor.held() == Service::kScreenSaver; }));
  }
  ASSERT_TRUE(desktop.saver->Barrier(QDBusConnection::sessionBus()));
  EXPECT_EQ(desktop.saver->CountCalls(QStringLiteral("UnInhibit")), 1);
}

// Two rounds of Take and Release must each settle unheld, yet the miss must be logged only once.
TEST(SleepInhibitorTest, NoServiceIsNotAnErrorAndIsLoggedOnce) {
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  SetLogFolderForTesting(logs.path().toStdString());
  CSleepInhibitor inhibitor(QStringLiteral("net.vespar.Test"), QStringLiteral("Downloading"));
  int settled = 0;
  QObject::connect(&inhibitor, &CSleepInhibitor::Settled, [&] { ++settled; });
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    inhibitor.Take();
    ASSERT_TRUE(WaitUntil([&] { return settled == round; }));
    EXPECT_EQ(inhibitor.held(), Service::kNone);
    EXPECT_FALSE(inhibitor.asking());
    inhibitor.Release();
  }
  // A service that comes later is found by the next Take.
  Desktop desktop(false, true, false, false);
  ASSERT_TRUE(desktop.ok());
  inhibitor.Take();
  // The earlier misses do not block later searches: Take starts again from the first endpoint and
  // reaches the power manager.
  ASSERT_TRUE(WaitUntil([&] { return inhibitor.held() == Service::kPowerManagement; }));
  inhibitor.Release();
  SetLogFolderForTesting("");
  // One line for both misses: loggedMissing_ is set per object and is not reset by the later
  // grant.
  EXPECT_EQ(LogLinesWith(logs.path(), QStringLiteral("sleep inhibitor:")), 1);
}

// Runs where the session bus cannot be reached (the ui_bus_no_session test);
// skipped on a bus.
TEST(DesktopNoSessionBusTest, EveryPieceCarriesOnQuietly) {
  if (QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "a session bus is here";
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  SetLogFolderForTesting(logs.path().toStdString());
  {
    CSleepInhibitor inhibitor(QStringLiteral("net.vespar.Test"), QStringLiteral("Downloading"));
    int settled = 0;
    QObject::connect(&inhibitor, &CSleepInhibitor::Settled, [&] { ++settled; });
    inhibitor.Take();
    inhibitor.Release();
    inhibitor.Take();
    // Ask emits Settled before returning when the bus is not connected, so the first and the third
    // Take each count one at once.
    EXPECT_EQ(settled, 2);  // answered at once: no bus to wait for
    EXPECT_EQ(inhibitor.held(), Service::kNone);
    EXPECT_FALSE(inhibitor.asking());

    CDockProgress dock(QStringLiteral("net.vespar.Test"));
    dock.SetProgress(0.5);
    EXPECT_TRUE(dock.shown());
    dock.Hide();

    CDesktopNotifier notifier(QStringLiteral("net.vespar.Test"), QStringLiteral("Test"));
    int answered = 0;
    QObject::connect(&notifier, &CDesktopNotifier::Answered, [&] { ++answered; });
    notifier.Notify(QStringLiteral("summary"), QStringLiteral("body"));
    notifier.Withdraw();
    EXPECT_EQ(notifier.shownId(), 0u);
    EXPECT_EQ(answered, 0);  // nothing was asked
  }
  SetLogFolderForTesting("");
  // Three lines contain "no session bus": one from the inhibitor, and the test expects one more
  // each from the dock progress and the notifier.
  EXPECT_EQ(LogLinesWith(logs.path(), QStringLiteral("no session bus")), 3);
}

}  // namespace
}  // namespace vespar
