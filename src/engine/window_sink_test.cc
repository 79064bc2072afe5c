#include "src/engine/window_sink.h"

#include <poll.h>

#include <vector>

#include <gtest/gtest.h>

#include "src/engine/messages.h"

namespace vespar {
namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// The console is woken by what it acts on; progress and a probe answer that
// another one follows wait for it, and everything comes in posting order.
TEST(ThreadQueueWindowSinkTest, OnlyNoticesTheFrontEndActsOnWakeIt) {
  ThreadQueue queue;
  const int fd = queue.fd();
  ThreadQueueWindowSink sink(queue.id());
  ASSERT_TRUE(sink.Post(DLGN_ITEM_ADDED, 0, 0, nullptr));
  ASSERT_TRUE(sink.PostFollowed(DLGN_ITEM_PROBED, 0, 0, nullptr));
  ASSERT_TRUE(sink.Post(DLGN_PROGRESS, 0, 0, nullptr));
  EXPECT_FALSE(Readable(fd));
  ASSERT_TRUE(sink.Post(DLGN_ITEM_PROBED, 0, 1, nullptr));  // the last answer
  EXPECT_TRUE(Readable(fd));

  std::vector<uint32_t> taken;
  Message m;
  while (queue.Peek(&m)) taken.push_back(m.message);
  EXPECT_EQ(taken, (std::vector<uint32_t>{DLGN_ITEM_ADDED, DLGN_ITEM_PROBED, DLGN_PROGRESS,
                                          DLGN_ITEM_PROBED}));
  EXPECT_FALSE(Readable(fd));
}

}  // namespace
}  // namespace vespar
