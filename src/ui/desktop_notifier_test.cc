/*
 * Runs CDesktopNotifier against a fake notification service on the session bus. It checks the
 * Notify call's arguments, replacing the shown notification, withdrawing once or after the answer,
 * a server error, and which signals lead to Activated. Each test waits on the Answered signal or
 * on shownId rather than on time, and Barrier runs before calls that expect no reply are counted.
 */
#include "src/ui/desktop_notifier.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "src/ui/controls/qt_test_application.h"
#include "src/ui/fake_bus_service.h"

namespace vespar {
namespace {

const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kId = QStringLiteral("net.vespar.Test");

class DesktopNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    // Default answer to Notify, id 7, for calls made without Show, as in the deferred-withdraw
    // test.
    server_.Answer(QStringLiteral("Notify"), {7u});
  }

  // Shows a notification with `notifier` and waits for the server's answer.
  void Show(CDesktopNotifier& notifier, uint id) {
    // Set before the call so that the answer to this Notify carries `id`.
    server_.Answer(QStringLiteral("Notify"), {id});
    int answered = 0;
    QMetaObject::Connection c =
        QObject::connect(&notifier, &CDesktopNotifier::Answered, [&] { ++answered; });
    notifier.Notify(QStringLiteral("Download stopped"), QStringLiteral("The server is gone."));
    const bool done = WaitUntil([&] { return answered == 1; });
    // Disconnected so that later Answered signals do not touch the counter, which is a local of
    // this call.
    QObject::disconnect(c);
    ASSERT_TRUE(done);
    ASSERT_EQ(notifier.shownId(), id);
  }

  void Emit(const QString& member, const QVariantList& args) {
    server_.Emit(kPath, kName, member, args);
  }

  FakeBusService server_{kName};
};

TEST_F(DesktopNotifierTest, NotifiesWithTheIconReplacesAndWithdraws) {
  CDesktopNotifier notifier(kId, QStringLiteral("Vespar Downloader"));
  Show(notifier, 7);
  ASSERT_EQ(server_.calls().size(), 1u);
  const FakeBusService::Message& notify = server_.calls()[0];
  EXPECT_EQ(notify.path, kPath);
  EXPECT_EQ(notify.interface, kName);
  EXPECT_EQ(notify.member, QStringLiteral("Notify"));
  ASSERT_EQ(notify.args.size(), 8);
  EXPECT_EQ(notify.args[0].toString(), QStringLiteral("Vespar Downloader"));
  EXPECT_EQ(notify.args[1].toUInt(), 0u);   // replaces nothing
  EXPECT_EQ(notify.args[2].toString(), kId);  // the icon's name
  EXPECT_EQ(notify.args[3].toString(), QStringLiteral("Download stopped"));
  EXPECT_EQ(notify.args[4].toString(), QStringLiteral("The server is gone."));
  const QStringList actions = qdbus_cast<QStringList>(notify.args[5]);
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0], QStringLiteral("default"));
  const QVariantMap hints = qdbus_cast<QVariantMap>(notify.args[6]);
  EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")).toString(), kId);
  EXPECT_EQ(notify.args[7].toInt(), -1);

  // The next one takes the place of the shown one.
  Show(notifier, 7);
  ASSERT_EQ(server_.calls().size(), 2u);
  // The second call passes 7, the id the first answer gave.
  EXPECT_EQ(server_.calls()[1].args[1].toUInt(), 7u);

  // The second Withdraw finds id_ already 0 and sends nothing, so only one CloseNotification is
  // counted, carrying id 7.
  notifier.Withdraw();
  notifier.Withdraw();
  EXPECT_EQ(notifier.shownId(), 0u);
  // CloseNotification expects no reply, so the count is read only after Barrier on the same
  // connection.
  ASSERT_TRUE(server_.Barrier(QDBusConnection::sessionBus()));
  ASSERT_EQ(server_.CountCalls(QStringLiteral("CloseNotification")), 1);
  EXPECT_EQ(server_.calls().back().args, QVariantList{7u});
}

TEST_F(DesktopNotifierTest, AWithdrawBeforeTheAnswerClosesTheNotificationOnceShown) {
  CDesktopNotifier notifier(kId, QStringLiteral("Vespar Downloader"));
  int answered = 0;
  QObject::connect(&notifier, &CDesktopNotifier::Answered, [&] { ++answered; });
  notifier.Notify(QStringLiteral("Download stopped"), QString());
  // Withdraw comes while the Notify is unanswered, so it is only marked; the answer with id 7 then
  // triggers the close and resets shownId.
  notifier.Withdraw();
  ASSERT_TRUE(WaitUntil([&] { return answered == 1; }));
  EXPECT_EQ(notifier.shownId(), 0u);
  ASSERT_TRUE(server_.Barrier(QDBusConnection::sessionBus()));
  EXPECT_EQ(server_.CountCalls(QStringLiteral("CloseNotification")), 1);
}

TEST_F(DesktopNotifierTest, AServerErrorShowsNothing) {
  // With Notify failing, id_ stays 0, so the later Withdraw has nothing to close.
  server_.Fail(QStringLiteral("Notify"), QStringLiteral("org.freedesktop.DBus.Error.Failed"));
  CDesktopNotifier notifier(kId, QStringLiteral("Vespar Downloader"));
  int answered = 0;
  QObject::connect(&notifier, &CDesktopNotifier::Answered, [&] { ++answered; });
  notifier.Notify(QStringLiteral("Download stopped"), QString());
  ASSERT_TRUE(WaitUntil([&] { return answered == 1; }));
  EXPECT_EQ(notifier.shownId(), 0u);
  notifier.Withdraw();
  ASSERT_TRUE(server_.Barrier(QDBusConnection::sessionBus()));
  EXPECT_EQ(server_.CountCalls(QStringLiteral("CloseNotification")), 0);
}

TEST_F(DesktopNotifierTest, ActivatingTheShownNotificationCallsBack) {
  struct Signal {
    const char* member;
    uint id;
    QString text;   // action or token
    uint reason;    // NotificationClosed only
  };
  // Each case lists the signals the fake server emits after notification 7 is shown, and the
  // tokens Activated must hand over: none for another id, another action, or after
  // NotificationClosed has reset id_.
  static const struct {
    const char* name;
    std::vector<Signal> signals_;
    std::vector<QString> activations;  // the tokens handed to Activated
  } kCases[] = {
      {"clicked", {{"ActionInvoked", 7, "default", 0}}, {""}},
      {"clicked with an activation token",
       {{"ActivationToken", 7, "token-1", 0}, {"ActionInvoked", 7, "default", 0}},
       {"token-1"}},
      {"another program's notification", {{"ActionInvoked", 9, "default", 0}}, {}},
      {"another action", {{"ActionInvoked", 7, "other", 0}}, {}},
      {"closed before the click",
       {{"NotificationClosed", 7, "", 2}, {"ActionInvoked", 7, "default", 0}},
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CDesktopNotifier notifier(kId, QStringLiteral("Vespar Downloader"));
    std::vector<QString> activations;
    QObject::connect(&notifier, &CDesktopNotifier::Activated,
                     [&](const QString& token) { activations.push_back(token); });
    Show(notifier, 7);
    // A second notifier on the same connection sees the same signals in the
    // same order; its own notification's closing marks the end.
    CDesktopNotifier marker(kId, QStringLiteral("Vespar Downloader"));
    Show(marker, 8);
    for (const Signal& s : c.signals_) {
      // NotificationClosed carries the reason as its second argument; the others carry the action
      // or token text.
      if (QLatin1String(s.member) == QLatin1String("NotificationClosed")) {
        Emit(QStringLiteral("NotificationClosed"), {s.id, s.reason});
      } else {
        Emit(QString::fromLatin1(s.member), {s.id, s.text});
      }
    }
    // Closing the marker's notification 8 comes last; once the marker's shownId drops to 0,
    // notifier has handled every signal before it.
    Emit(QStringLiteral("NotificationClosed"), {8u, 3u});
    ASSERT_TRUE(WaitUntil([&] { return marker.shownId() == 0; }));
    EXPECT_EQ(activations, c.activations);
  }
}

}  // namespace
}  // namespace vespar
