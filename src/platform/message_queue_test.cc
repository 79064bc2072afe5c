#include "src/platform/message_queue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "src/platform/event.h"

namespace vespar {
namespace {

constexpr int kGenerousMs = 10000;

// A record that counts its deletions.
struct CountedRecord {
  static std::atomic<int> deleted;
  explicit CountedRecord(int v = 0) : value(v) {}
  ~CountedRecord() { deleted.fetch_add(1); }
  int value;
};
std::atomic<int> CountedRecord::deleted{0};

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Runs a queue on its own thread until told to end; reports its id.
class QueueThread {
 public:
  QueueThread()
      : thread_([this] {
          ThreadQueue queue;
          id_.set_value(queue.id());
          end_.Wait();
        }) {}
  ~QueueThread() { End(); }
  ThreadId id() { return id_future_.get(); }
  void End() {
    end_.Set();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::promise<ThreadId> id_;
  std::shared_future<ThreadId> id_future_ = id_.get_future().share();
  ManualResetEvent end_;
  std::thread thread_;
};

TEST(MessageQueueTest, MessagesFromSeveralThreadsArriveInPostingOrder) {
  constexpr int kPosters = 4;
  constexpr int kPerPoster = 2000;
  ThreadQueue queue;
  ThreadId id = queue.id();
  std::vector<std::jthread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([id, p] {
      for (int i = 0; i < kPerPoster; ++i)
        ASSERT_TRUE(PostThreadMessage(id, 100 + p, i, -i));
    });
  }
  std::vector<int> next(kPosters, 0);
  int received = 0;
  while (received < kPosters * kPerPoster) {
    ASSERT_EQ(WaitResult::kMessage, queue.Wait(kGenerousMs));
    Message m;
    while (queue.Peek(&m)) {
      int p = static_cast<int>(m.message) - 100;
      ASSERT_GE(p, 0);
      ASSERT_LT(p, kPosters);
      ASSERT_EQ(static_cast<uintptr_t>(next[p]), m.wParam);
      ASSERT_EQ(-static_cast<intptr_t>(next[p]), m.lParam);
      ++next[p];
      ++received;
    }
  }
  Message m;
  EXPECT_FALSE(queue.Peek(&m));
}

TEST(MessageQueueTest, WaitLeavesTheMessageAndTimesOutWhenEmpty) {
  ThreadQueue queue;
  EXPECT_EQ(WaitResult::kTimeout, queue.Wait(0));
  EXPECT_EQ(WaitResult::kTimeout, queue.Wait(30));
  ASSERT_TRUE(PostThreadMessage(queue.id(), 7, 1, 2));
  EXPECT_EQ(WaitResult::kMessage, queue.Wait(0));
  EXPECT_EQ(WaitResult::kMessage, queue.Wait(-1));
  Message m;
  ASSERT_TRUE(queue.Peek(&m));
  EXPECT_EQ(7u, m.message);
  EXPECT_EQ(WaitResult::kTimeout, queue.Wait(0));
}

TEST(MessageQueueTest, WaitWakesWhenAnotherThreadPosts) {
  ThreadQueue queue;
  ThreadId id = queue.id();
  ManualResetEvent waiting;
  std::jthread poster([&] {
    waiting.Wait(kGenerousMs);
    PostThreadMessage(id, 9, 0, 0);
  });
  waiting.Set();
  EXPECT_EQ(WaitResult::kMessage, queue.Wait(kGenerousMs));
}

TEST(MessageQueueTest, DescriptorIsReadableExactlyWhileMessagesWait) {
  ThreadQueue queue;
  ASSERT_GE(queue.fd(), 0);
  EXPECT_FALSE(Readable(queue.fd()));
  ASSERT_TRUE(PostThreadMessage(queue.id(), 1, 0, 0));
  ASSERT_TRUE(PostThreadMessage(queue.id(), 2, 0, 0));
  EXPECT_TRUE(Readable(queue.fd()));
  Message m;
  ASSERT_TRUE(queue.Peek(&m));
  EXPECT_TRUE(Readable(queue.fd()));  // one still queued
  ASSERT_TRUE(queue.Peek(&m));
  EXPECT_FALSE(Readable(queue.fd()));
  ASSERT_TRUE(PostThreadMessage(queue.id(), 3, 0, 0));
  EXPECT_TRUE(Readable(queue.fd()));
}

// A lazy post neither makes the descriptor readable nor ends a Wait; it
// comes, in its order, with the next message that wakes the queue.
TEST(MessageQueueTest, LazyMessagesWaitForAWakingOne) {
  ThreadQueue queue;
  ASSERT_GE(queue.fd(), 0);
  ASSERT_TRUE(PostThreadMessageLazily(queue.id(), 1, 0, 0));
  ASSERT_TRUE(PostThreadMessageLazily(queue.id(), 2, 0, 0));
  EXPECT_FALSE(Readable(queue.fd()));
  EXPECT_EQ(WaitResult::kTimeout, queue.Wait(0));
  ASSERT_TRUE(PostThreadMessage(queue.id(), 3, 0, 0));
  ASSERT_TRUE(PostThreadMessageLazily(queue.id(), 4, 0, 0));
  EXPECT_TRUE(Readable(queue.fd()));
  EXPECT_EQ(WaitResult::kMessage, queue.Wait(0));
  std::vector<uint32_t> taken;
  Message m;
  while (queue.Peek(&m)) {
    taken.push_back(m.message);
    // Readable until the queue is empty, lazy messages included.
    EXPECT_EQ(Readable(queue.fd()), taken.size() < 4) << taken.size();
  }
  EXPECT_EQ(taken, (std::vector<uint32_t>{1, 2, 3, 4}));
  // A lazy post to a queue that is empty again waits as before.
  ASSERT_TRUE(PostThreadMessageLazily(queue.id(), 5, 0, 0));
  EXPECT_FALSE(Readable(queue.fd()));
  // A queue taken for a reason of its own hands lazy messages over too.
  ASSERT_TRUE(queue.Peek(&m));
  EXPECT_EQ(m.message, 5u);
  EXPECT_FALSE(queue.Peek(&m));
}

TEST(MessageQueueTest, TakeIfTakesTheOldestMessageOnlyWhenItHasTheNumber) {
  ThreadQueue queue;
  Message m;
  EXPECT_FALSE(queue.TakeIf(1, &m));
  ASSERT_TRUE(PostThreadMessage(queue.id(), 1, 10, 0));
  ASSERT_TRUE(PostThreadMessage(queue.id(), 2, 20, 0));
  ASSERT_TRUE(PostThreadMessage(queue.id(), 1, 30, 0));
  EXPECT_FALSE(queue.TakeIf(2, &m));  // a 1 is older
  ASSERT_TRUE(queue.TakeIf(1, &m));
  EXPECT_EQ(m.wParam, 10u);
  EXPECT_FALSE(queue.TakeIf(1, &m));  // the 2 comes first now
  ASSERT_TRUE(queue.Peek(&m));
  EXPECT_EQ(m.wParam, 20u);
  ASSERT_TRUE(queue.TakeIf(1, &m));
  EXPECT_EQ(m.wParam, 30u);
  EXPECT_FALSE(Readable(queue.fd()));
}

TEST(MessageQueueTest, WaitWakesForAWakingPostAfterLazyOnes) {
  ThreadQueue queue;
  ThreadId id = queue.id();
  ManualResetEvent waiting;
  std::jthread poster([&] {
    waiting.Wait(kGenerousMs);
    PostThreadMessageLazily(id, 8, 0, 0);
    PostThreadMessage(id, 9, 0, 0);
  });
  waiting.Set();
  ASSERT_EQ(WaitResult::kMessage, queue.Wait(kGenerousMs));
  Message m;
  ASSERT_TRUE(queue.Peek(&m));
  EXPECT_EQ(m.message, 8u);
}

TEST(MessageQueueTest, PollWakesOnAPostFromAnotherThread) {
  ThreadQueue queue;
  ThreadId id = queue.id();
  std::jthread poster([id] { PostThreadMessage(id, 5, 0, 0); });
  pollfd p{queue.fd(), POLLIN, 0};
  ASSERT_EQ(1, poll(&p, 1, kGenerousMs));
  Message m;
  ASSERT_TRUE(queue.Peek(&m));
  EXPECT_EQ(5u, m.message);
}

// The watch descriptor follows the watched numbers only: a backlog of other
// messages leaves it quiet, so a busy thread can wait on it for a quit.
TEST(MessageQueueTest, WatchDescriptorIsReadableExactlyWhileAWatchedMessageWaits) {
  constexpr uint32_t kQuit = 7, kCancel = 8, kOther = 1;
  ThreadQueue queue;
  EXPECT_EQ(queue.watchFd(), -1);  // made by the first watch
  ASSERT_GE(queue.Watch({kQuit}), 0);
  EXPECT_EQ(queue.watchFd(), queue.Watch({kQuit}));
  ASSERT_TRUE(PostThreadMessage(queue.id(), kOther, 0, 0));
  ASSERT_TRUE(PostThreadMessage(queue.id(), kCancel, 0, 0));
  EXPECT_FALSE(Readable(queue.watchFd()));
  EXPECT_TRUE(Readable(queue.fd()));
  EXPECT_TRUE(queue.Holds(kCancel));
  EXPECT_FALSE(queue.Holds(kQuit));

  ASSERT_TRUE(PostThreadMessage(queue.id(), kQuit, 0, 0));
  EXPECT_TRUE(Readable(queue.watchFd()));
  EXPECT_TRUE(queue.Holds(kQuit));
  // Watching another set takes the queue as it stands.
  queue.Watch({});
  EXPECT_FALSE(Readable(queue.watchFd()));
  queue.Watch({kCancel, kQuit});
  EXPECT_TRUE(Readable(queue.watchFd()));

  Message m;
  ASSERT_TRUE(queue.Peek(&m));  // kOther
  ASSERT_TRUE(queue.Peek(&m));  // kCancel: the quit still waits
  EXPECT_EQ(kCancel, m.message);
  EXPECT_TRUE(Readable(queue.watchFd()));
  ASSERT_TRUE(queue.Peek(&m));
  EXPECT_EQ(kQuit, m.message);
  EXPECT_FALSE(Readable(queue.watchFd()));
  EXPECT_FALSE(queue.Holds(kQuit));

  // A post from another thread wakes a poll on the watch descriptor.
  const ThreadId id = queue.id();
  std::jthread poster([id] {
    PostThreadMessage(id, kOther, 0, 0);
    PostThreadMessage(id, kQuit, 0, 0);
  });
  pollfd p{queue.watchFd(), POLLIN, 0};
  ASSERT_EQ(1, poll(&p, 1, kGenerousMs));
  EXPECT_TRUE(queue.Holds(kQuit));
  poster.join();

  // Watching the same numbers again keeps the count, without a new walk.
  EXPECT_TRUE(queue.WatchedWaiting());
  queue.Watch({kQuit});
  EXPECT_TRUE(queue.WatchedWaiting());
  while (queue.Peek(&m)) {
  }
  EXPECT_FALSE(queue.WatchedWaiting());
  queue.Watch({kQuit});
  EXPECT_FALSE(Readable(queue.watchFd()));
}

// Queues ended with messages in them hand their descriptors on to the next
// queues, which must find nothing to read in them.
TEST(MessageQueueTest, DescriptorsOfEndedQueuesComeToTheNextOnesUnread) {
  constexpr uint32_t kQuit = 7, kOther = 1;
  for (int i = 0; i < 20; ++i) {
    ThreadQueue queue;
    const int fd = queue.fd();
    const int watch = queue.Watch({kQuit});
    ASSERT_GE(fd, 0);
    ASSERT_GE(watch, 0);
    EXPECT_FALSE(Readable(fd)) << "queue " << i;
    EXPECT_FALSE(Readable(watch)) << "queue " << i;
    ASSERT_TRUE(PostThreadMessage(queue.id(), kOther, 0, 0));
    ASSERT_TRUE(PostThreadMessage(queue.id(), kQuit, 0, 0));
    EXPECT_TRUE(Readable(fd));
    EXPECT_TRUE(Readable(watch));
  }
}

TEST(MessageQueueTest, PostsToUnknownOrEndedQueuesFail) {
  EXPECT_FALSE(PostThreadMessage(0, 1, 0, 0));
  EXPECT_FALSE(PostThreadMessage(999, 1, 0, 0));
  QueueThread worker;
  ThreadId id = worker.id();
  EXPECT_TRUE(PostThreadMessage(id, 1, 0, 0));
  worker.End();
  EXPECT_FALSE(PostThreadMessage(id, 1, 0, 0));
}

TEST(MessageQueueTest, IdsAreNeverReused) {
  ThreadId last = 0;
  for (int i = 0; i < 50; ++i) {
    ThreadQueue queue;
    EXPECT_GE(queue.id(), 1000u);
    EXPECT_GT(queue.id(), last);
    last = queue.id();
  }
}

TEST(MessageQueueTest, RecordsTravelAndAreFreedOnce) {
  CountedRecord::deleted = 0;
  ThreadQueue queue;
  auto record = std::make_unique<CountedRecord>(42);
  ASSERT_TRUE(PostThreadRecord(queue.id(), 10, 3, record));
  EXPECT_EQ(nullptr, record);
  Message m;
  ASSERT_TRUE(queue.Peek(&m));
  std::unique_ptr<CountedRecord> taken = TakeRecord<CountedRecord>(m);
  EXPECT_EQ(42, taken->value);
  m.Free();  // taken: nothing left to free
  EXPECT_EQ(0, CountedRecord::deleted);
  taken.reset();
  EXPECT_EQ(1, CountedRecord::deleted);

  // A receiver that does not want the record frees it with Free.
  record = std::make_unique<CountedRecord>(1);
  ASSERT_TRUE(PostThreadRecord(queue.id(), 10, 0, record));
  ASSERT_TRUE(queue.Peek(&m));
  m.Free();
  m.Free();
  EXPECT_EQ(2, CountedRecord::deleted);
}

TEST(MessageQueueTest, FailedPostKeepsTheRecordWithTheCaller) {
  CountedRecord::deleted = 0;
  auto record = std::make_unique<CountedRecord>(7);
  EXPECT_FALSE(PostThreadRecord(12345678u, 10, 0, record));
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(7, record->value);
  EXPECT_EQ(0, CountedRecord::deleted);
}

TEST(MessageQueueTest, DestroyedQueueFreesQueuedRecords) {
  CountedRecord::deleted = 0;
  {
    ThreadQueue queue;
    for (int i = 0; i < 3; ++i) {
      auto record = std::make_unique<CountedRecord>(i);
      ASSERT_TRUE(PostThreadRecord(queue.id(), 10, 0, record));
    }
    ASSERT_TRUE(PostThreadMessage(queue.id(), 11, 0, 0));  // owns nothing
    EXPECT_EQ(0, CountedRecord::deleted);
  }
  EXPECT_EQ(3, CountedRecord::deleted);
}

TEST(MessageQueueTest, QueueEndingWhilePostersRunLosesNoRecord) {
  CountedRecord::deleted = 0;
  std::atomic<int> created{0};
  std::promise<ThreadId> id_promise;
  std::shared_future<ThreadId> id = id_promise.get_future().share();
  std::jthread receiver([&] {
    ThreadQueue queue;
    id_promise.set_value(queue.id());
    // Take a few messages, then end with others still queued or in flight.
    Message m;
    for (int taken = 0; taken < 100;) {
      if (queue.Wait(kGenerousMs) != WaitResult::kMessage) return;
      while (taken < 100 && queue.Peek(&m)) {
        m.Free();
        ++taken;
      }
    }
  });
  std::vector<std::jthread> posters;
  for (int p = 0; p < 3; ++p) {
    posters.emplace_back([&] {
      for (;;) {
        auto record = std::make_unique<CountedRecord>();
        created.fetch_add(1);
        if (!PostThreadRecord(id.get(), 10, 0, record)) return;
      }
    });
  }
  posters.clear();  // joins: every poster has seen the queue end
  receiver.join();
  EXPECT_EQ(created.load(), CountedRecord::deleted.load());
  EXPECT_GT(created.load(), 100);
}

TEST(ManualResetEventTest, StaysSetAndWakesEveryWaiter) {
  ManualResetEvent event;
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.Wait(0));
  EXPECT_FALSE(event.Wait(20));
  std::atomic<int> woken{0};
  {
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 4; ++i) {
      waiters.emplace_back([&] {
        if (event.Wait(kGenerousMs)) woken.fetch_add(1);
      });
    }
    event.Set();
  }
  EXPECT_EQ(4, woken.load());
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(event.Wait(0));  // manual reset: still signalled
  EXPECT_TRUE(event.Wait(-1));
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.Wait(0));
  EXPECT_TRUE(ManualResetEvent(true).Wait(0));
}

}  // namespace
}  // namespace vespar
