// The real window over the real engine against the in-process test server,
// with stand-ins for the desktop's services on a private session bus: what
// the window tells the dock, the power service and the notification server
// as a download starts, pauses, resumes, fails and completes.

#include "src/ui/desktop_session.h"

#include <gtest/gtest.h>

#include <QDBusObjectPath>

#include "src/ui/dialog_engine_fixture.h"
#include "src/ui/fake_bus_service.h"

namespace vespar {
namespace {

using namespace ui_testing;
using engine_testing::TestBytes;

// The object path the fake portal returns from Inhibit.
const QString kHandle = QStringLiteral("/org/freedesktop/portal/desktop/request/1_9/vespar");

class DesktopSessionTest : public DialogEngineTest {
 protected:
  void SetUp() override {
    DialogEngineTest::SetUp();
    ASSERT_TRUE(dock_.ok());
    ASSERT_TRUE(dock_.Listen(QStringLiteral("com.canonical.Unity.LauncherEntry"),
                             QStringLiteral("Update")));
    ASSERT_TRUE(portal_.ok());
    portal_.Answer(QStringLiteral("Inhibit"), {QVariant::fromValue(QDBusObjectPath(kHandle))});
    ASSERT_TRUE(notifications_.ok());
    notifications_.Answer(QStringLiteral("Notify"), {7u});
  }
  void TearDown() override {
    session_.reset();
    DialogEngineTest::TearDown();
  }
  void OpenWithSession() {
    Open();
    session_ = std::make_unique<CDesktopSession>(*dialog_);
    // The session reads active_ instead of the window's focus, so each test decides whether the
    // window counts as in front.
    session_->SetActiveCheck([this] { return active_; });
  }
  // Dock signals so far: "progress" for one that shows a fraction,
  // "hidden" for one that takes it away.
  std::vector<std::string> DockSignals() {
    // Barrier first, so signals already sent on the session bus have reached the fake dock before
    // they are read.
    EXPECT_TRUE(dock_.Barrier(QDBusConnection::sessionBus()));
    std::vector<std::string> out;
    for (const auto& m : dock_.signalsSeen()) {
      // Argument 1 is the property map CDockProgress::Send puts after the application URI; only
      // its progress-visible flag is looked at.
      const QVariantMap p = qdbus_cast<QVariantMap>(m.args.value(1));
      const bool visible = p.value(QStringLiteral("progress-visible")).toBool();
      out.push_back(visible ? "progress" : "hidden");
    }
    return out;
  }
  int Calls(FakeBusService& service, const char* member) {
    EXPECT_TRUE(service.Barrier(QDBusConnection::sessionBus()));
    return service.CountCalls(QString::fromLatin1(member));
  }

  // The dock fake takes no bus name, since the dock's Update is a signal it listens for rather
  // than a method called on a name.
  FakeBusService dock_{QString()};
  FakeBusService portal_{QStringLiteral("org.freedesktop.portal.Desktop")};
  FakeBusService notifications_{QStringLiteral("org.freedesktop.Notifications")};
  std::unique_ptr<CDesktopSession> session_;
  bool active_ = true;
};

TEST_F(DesktopSessionTest, DockAndInhibitorFollowTheTransfer) {
  const std::string data = TestBytes(3 * 1024 * 1024, 5);
  server_.AddFile("/files/a.bin", data);
  // At 768 KiB a second, 3 MiB takes about four seconds, long enough for the pause below to land
  // while the transfer still runs.
  server_.SetRateLimit(768 * 1024);
  SetList({u"files/"}, {u"a.bin"});
  OpenWithSession();
  ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); }));
  EXPECT_EQ(Calls(portal_, "Inhibit"), 0) << "nothing is held before the start";

  Click(Button(kCmdStart));
  ASSERT_TRUE(RunUntil([&] { return Calls(portal_, "Inhibit") == 1; }));
  // A tick of a running transfer shows its share on the dock.
  ASSERT_TRUE(RunUntil([&] { return !DockSignals().empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(DockSignals().back(), "progress");

  Click(Button(kCmdPause));
  // The pause releases the inhibitor, seen as one Close on the portal, and hides the dock bar.
  ASSERT_TRUE(RunUntil([&] { return Calls(portal_, "Close") == 1; }));
  EXPECT_EQ(DockSignals().back(), "hidden");

  active_ = false;  // the player looks at something else meanwhile
  server_.SetRateLimit(0);
  ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); })) << "the pause is answered";
  Click(Button(kCmdStart));
  ASSERT_TRUE(RunUntil([&] { return ended_; }, std::chrono::seconds(60)));
  RunUntil([&] { return Calls(portal_, "Close") == 2; });
  EXPECT_EQ(Calls(portal_, "Inhibit"), 2) << "taken again by the resume";
  EXPECT_EQ(Calls(portal_, "Close"), 2) << "released at the pause and at the end";
  EXPECT_EQ(DockSignals().back(), "hidden");
  // The window is now behind, so the completion notifies once; argument 4 of a Notify call is its
  // body text.
  ASSERT_TRUE(RunUntil([&] { return Calls(notifications_, "Notify") == 1; }));
  const QString body = notifications_.calls().back().args.value(4).toString();
  EXPECT_TRUE(body.contains(QString::fromUtf16(u"설치"))) << body.toStdString();
}

TEST_F(DesktopSessionTest, AFailureIsNotifiedOnlyWhenTheWindowIsNotInFront) {
  for (bool active : {true, false}) {
    SCOPED_TRACE(active ? "in front" : "behind another window");
    // Each pass rebuilds the engine fixture, but the fake services are members of this fixture and
    // keep their counts. Notify calls are therefore compared against the count taken before the
    // pass.
    session_.reset();
    DialogEngineTest::TearDown();
    DialogEngineTest::SetUp();
    const int before = Calls(notifications_, "Notify");
    active_ = active;
    server_.AddFile("/files/a.bin", TestBytes(100));
    // gone.bin is never added to the server, so the round fails on it.
    SetList({u"files/", u"files/"}, {u"a.bin", u"gone.bin"});
    OpenWithSession();
    ASSERT_TRUE(RunUntil([&] { return dialog_->engineView().roundFailed; }));
    // Runs the loop another 300 ms so that a notification sent after roundFailed would still be
    // counted.
    RunUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(Calls(notifications_, "Notify") - before, active ? 0 : 1);
    // Start is never clicked, so no transfer runs and nothing is inhibited in either pass.
    EXPECT_EQ(Calls(portal_, "Inhibit"), 0);
  }
}

}  // namespace
}  // namespace vespar
