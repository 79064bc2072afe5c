#include "src/net/kept_connections.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/net/connection.h"

namespace vespar {
namespace {

// A connection whose far end the test holds (a local stream pair).
struct Pair {
  Connection near;
  int far = -1;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    near.socket = fds[0];
    far = fds[1];
  }
  ~Pair() {
    if (far >= 0) ::close(far);
  }
};

class KeptConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ForgetKeptConnectionsForTesting(); }
  void TearDown() override { ForgetKeptConnectionsForTesting(); }
};

TEST_F(KeptConnectionsTest, HandedOutOnlyUnderItsKeyAndWhileTheServerKeepsIt) {
  Pair a;
  const int socket = a.near.socket;
  KeepConnection(a.near, "http a.test");
  EXPECT_EQ(a.near.socket, -1);
  EXPECT_EQ(KeptConnectionCountForTesting(), 1u);

  Connection other;
  EXPECT_FALSE(TakeKeptConnection(other, "http b.test"));
  EXPECT_FALSE(TakeKeptConnection(other, "https a.test"));
  Connection taken;
  ASSERT_TRUE(TakeKeptConnection(taken, "http a.test"));
  EXPECT_EQ(taken.socket, socket);
  EXPECT_EQ(KeptConnectionCountForTesting(), 0u);

  // The server closed it while it was kept: not handed out, and gone.
  KeepConnection(taken, "http a.test");
  ::close(a.far);
  a.far = -1;
  EXPECT_FALSE(TakeKeptConnection(taken, "http a.test"));
  EXPECT_EQ(KeptConnectionCountForTesting(), 0u);

  // Bytes past an answer: such a connection is closed, not kept.
  Pair b;
  ASSERT_EQ(::write(b.far, "x", 1), 1);
  KeepConnection(b.near, "http a.test");
  EXPECT_EQ(b.near.socket, -1);
  EXPECT_EQ(KeptConnectionCountForTesting(), 0u);
}

TEST_F(KeptConnectionsTest, TheLatestAreKeptUpToALimitPerHost) {
  std::vector<std::unique_ptr<Pair>> pairs;
  std::vector<int> sockets;
  for (int i = 0; i < 12; ++i) {
    pairs.push_back(std::make_unique<Pair>());
    sockets.push_back(pairs.back()->near.socket);
    KeepConnection(pairs.back()->near, "http a.test");
  }
  Pair other;
  KeepConnection(other.near, "http b.test");
  EXPECT_EQ(KeptConnectionCountForTesting(), 9u);  // eight of a.test, b.test's one
  // The latest first; the oldest four were closed.
  Connection c;
  for (int i = 11; i >= 4; --i) {
    ASSERT_TRUE(TakeKeptConnection(c, "http a.test"));
    EXPECT_EQ(c.socket, sockets[static_cast<size_t>(i)]);
  }
  EXPECT_FALSE(TakeKeptConnection(c, "http a.test"));
  EXPECT_TRUE(TakeKeptConnection(c, "http b.test"));
}

// A connection idle past the limit is not handed out, and the next one kept,
// of any host, closes it: it does not stay open until the program ends.
TEST_F(KeptConnectionsTest, IdleTooLongIsClosed) {
  SetKeptConnectionIdleLimitForTesting(std::chrono::milliseconds(0));
  Pair a, b;
  KeepConnection(a.near, "http a.test");
  Connection c;
  EXPECT_FALSE(TakeKeptConnection(c, "http a.test"));
  char byte;
  EXPECT_EQ(::read(a.far, &byte, 1), 0);  // closed
  Pair d;
  KeepConnection(d.near, "http a.test");
  KeepConnection(b.near, "http b.test");
  EXPECT_EQ(KeptConnectionCountForTesting(), 1u);
  EXPECT_EQ(::read(d.far, &byte, 1), 0);
}

TEST_F(KeptConnectionsTest, HostsAreRememberedByNameAndPort) {
  EXPECT_FALSE(HostKeepsConnections(u"http://A.test:81/x"));
  RememberKeepingHost(u"http://A.test:81/x");
  EXPECT_TRUE(HostKeepsConnections(u"http://a.test:81/other/y"));
  EXPECT_FALSE(HostKeepsConnections(u"http://a.test/x"));
  EXPECT_FALSE(HostKeepsConnections(u"http://b.test:81/x"));
}

}  // namespace
}  // namespace vespar
