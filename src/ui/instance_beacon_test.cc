/*
 * Tests the beacon over a real local socket in a temporary folder named by VESPAR_INSTANCE_DIR. It
 * checks the socket's name, a second start calling the first, the cases where nobody answers, and
 * requests that are refused. The client side runs on another thread through RunBeside, because
 * CallFirstInstance blocks while the beacon is served by this thread's event loop.
 */
#include "src/ui/instance_beacon.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QEventLoop>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "src/ui/controls/qt_test_application.h"
#include "tests/support/scoped_env.h"

namespace vespar {
namespace {

// The limit for each blocking wait and for RunBeside as a whole.
constexpr int kBoundMs = 30000;

// Runs `work` on a thread of its own (a second instance blocks in its calls)
// while the UI thread's event loop serves the first; false when it did not
// end within the bound.
bool RunBeside(const std::function<void()>& work) {
  QEventLoop loop;
  std::atomic<bool> done{false};
  std::thread other([&] {
    work();
    done = true;
    // A queued call, so quit runs on the loop's own thread. If work ends before exec starts, the
    // queued quit still ends the loop.
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
  bound.start(kBoundMs);
  loop.exec();
  // Joined before returning because the thread uses this frame's locals. done shows whether the
  // work finished before the limit.
  other.join();
  return done.load();
}

class InstanceBeaconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    // Points the lock and socket paths into the temporary folder.
    env_.Set("VESPAR_INSTANCE_DIR", runtime_.path().toUtf8().constData());
  }
  std::string path() const { return InstanceSocketPath(u"Vespar Downloader"); }

  QTemporaryDir runtime_;
  testing::ScopedEnv env_;
};

TEST_F(InstanceBeaconTest, SocketSitsBesideTheLockNamedAfterTheTitle) {
  static const struct {
    std::u16string title;
    const char* file;
  } kCases[] = {{u"Vespar Downloader", "Vespar Downloader.socket"},
                {u"a/b", "a_b.socket"},
                {u"", "vespar-downloader.socket"}};
  // Expected names: "/" becomes "_", and an empty title falls back to "vespar-downloader".
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(InstanceSocketPath(c.title), runtime_.path().toStdString() + "/" + c.file);
  }
}

TEST_F(InstanceBeaconTest, SecondStartBringsTheFirstWindowBack) {
  enum class Start { kHidden, kMinimised };
  static const struct {
    const char* name;
    Start start;
  } kCases[] = {{"hidden", Start::kHidden}, {"minimised", Start::kMinimised}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    // The minimised case checks that the window is restored; in the hidden case it was never
    // shown.
    if (c.start == Start::kMinimised) window.showMinimized();
    InstanceBeacon first;
    int requests = 0;
    QObject::connect(&first, &InstanceBeacon::showRequested, [&] { ++requests; });
    ASSERT_TRUE(first.Listen(path(), &window)) << first.error().toStdString();
    bool answered = false;
    ASSERT_TRUE(RunBeside([&] { answered = CallFirstInstance(path()); }));
    EXPECT_TRUE(answered);
    // Exactly one showRequested for the one request.
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
  }
}

TEST_F(InstanceBeaconTest, NobodyListeningOrAStaleSocketAnswersNothingAndTheNextBeaconTakesOver) {
  bool answered = true;
  // The first instance has no window yet: no socket at all.
  ASSERT_TRUE(RunBeside([&] { answered = CallFirstInstance(path(), 2000); }));
  // With no socket file the connection fails, so the call returns false within its 2000 ms.
  EXPECT_FALSE(answered);

  // A socket file left by an instance that crashed.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path().c_str(), sizeof address.sun_path - 1);
  // Binding without listening leaves a socket file on which nobody accepts, as a crashed instance
  // would.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  answered = true;
  ASSERT_TRUE(RunBeside([&] { answered = CallFirstInstance(path(), 2000); }));
  // The stale file refuses the connection, so again nobody answers.
  EXPECT_FALSE(answered);

  // Two beacons in turn: the one that ended no longer answers, the next one does.
  QWidget gone_window;
  auto gone = std::make_unique<InstanceBeacon>();
  ASSERT_TRUE(gone->Listen(path(), &gone_window)) << gone->error().toStdString();
  // After the first beacon ends, a second Listen at the same path must still succeed.
  gone.reset();
  QWidget window;
  InstanceBeacon next;
  ASSERT_TRUE(next.Listen(path(), &window)) << next.error().toStdString();
  answered = false;
  ASSERT_TRUE(RunBeside([&] { answered = CallFirstInstance(path()); }));
  EXPECT_TRUE(answered);
  EXPECT_TRUE(window.isVisible());
  // The request reached only the beacon still listening.
  EXPECT_FALSE(gone_window.isVisible());
}

TEST_F(InstanceBeaconTest, ARequestThatIsNotOursShowsNothing) {
  static const struct {
    const char* name;
    QByteArray request;
  } kCases[] = {{"another word", "hello\n"},
                {"the word without its line end, then closed", "show"},
                {"an overlong line", QByteArray(200, 'x') + "\n"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    InstanceBeacon first;
    int requests = 0;
    QObject::connect(&first, &InstanceBeacon::showRequested, [&] { ++requests; });
    ASSERT_TRUE(first.Listen(path(), &window)) << first.error().toStdString();
    QByteArray reply;
    bool connected = false;
    ASSERT_TRUE(RunBeside([&] {
      QLocalSocket socket;
      socket.connectToServer(QString::fromStdString(path()));
      connected = socket.waitForConnected(kBoundMs);
      socket.write(c.request);
      socket.waitForBytesWritten(kBoundMs);
      // Without a line end the beacon keeps waiting for a full line, so the client closes the
      // connection itself.
      if (!c.request.endsWith('\n')) socket.disconnectFromServer();
      // The beacon closes the connection without a reply.
      while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(kBoundMs))
        reply += socket.readAll();
      // Picks up anything still buffered after the connection closed.
      reply += socket.readAll();
    }));
    EXPECT_TRUE(connected);
    // No "ok" reply for any of these requests.
    EXPECT_EQ(reply, QByteArray());
    // Delivers anything still queued before showRequested is counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(window.isVisible());
  }
}

}  // namespace
}  // namespace vespar
