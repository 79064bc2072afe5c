#include "src/platform/message_queue.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vespar {

namespace {

void SignalFd(int fd) {
  if (fd < 0) return;
  uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void DrainFd(int fd) {
  if (fd < 0) return;
  uint64_t count;
  while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

// Descriptors of ended queues, kept unread for the next queues: a range
// worker's run makes a queue, and with many small files that was an eventfd
// made and closed per file.
class SpareEventFds {
 public:
  int Take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!fds_.empty()) {
        int fd = fds_.back();
        fds_.pop_back();
        return fd;
      }
    }
    return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  // REQUIRES: nothing is left to read from fd.
  void Keep(int fd) {
    if (fd < 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (fds_.size() < kKept) {
        fds_.push_back(fd);
        return;
      }
    }
    close(fd);
  }

 private:
  static constexpr size_t kKept = 8;
  std::mutex mutex_;
  std::vector<int> fds_;  // GUARDED_BY(mutex_)
};

SpareEventFds& Spares() {
  static SpareEventFds* spares = new SpareEventFds;  // outlives every queue
  return *spares;
}

}  // namespace

struct ThreadQueue::Impl {
  Impl() : event_fd(Spares().Take()) {}
  // The queue's owner drained both descriptors when it ended the queue.
  ~Impl() {
    Spares().Keep(event_fd);
    Spares().Keep(watch_fd);
  }

  // Makes the descriptor readable. REQUIRES: mutex is held.
  void Signal() {
    if (signalled) return;
    signalled = true;
    if (fd_used.load(std::memory_order_relaxed)) SignalFd(event_fd);
  }
  // Makes the descriptor unreadable. REQUIRES: mutex is held.
  void Drain() {
    if (!signalled) return;
    signalled = false;
    if (fd_used.load(std::memory_order_relaxed)) DrainFd(event_fd);
  }

  // REQUIRES: mutex is held.
  bool Watched(uint32_t number) const {
    for (uint32_t w : watched)
      if (w == number) return true;
    return false;
  }
  // A watched message came into the queue. REQUIRES: mutex is held.
  void Added(uint32_t number) {
    if (Watched(number) && watched_queued++ == 0) SignalFd(watch_fd);
  }
  // A message left the queue. REQUIRES: mutex is held.
  void Removed(uint32_t number) {
    if (Watched(number) && --watched_queued == 0) DrainFd(watch_fd);
  }
  // Moves the oldest message into *out. REQUIRES: mutex is held, a message.
  void TakeFront(Message* out) {
    *out = messages.front();
    messages.pop_front();
    Removed(out->message);
    if (messages.empty()) Drain();
  }

  std::mutex mutex;
  std::condition_variable cv;
  int waiters = 0;               // GUARDED_BY(mutex); threads inside Wait()
  std::deque<Message> messages;  // GUARDED_BY(mutex)
  // A waking message came since the queue was last empty; the descriptor is
  // readable exactly then.
  bool signalled = false;        // GUARDED_BY(mutex)
  bool ended = false;            // GUARDED_BY(mutex); no posts once set
  // Readable while `messages` is non-empty; -1 when eventfd failed (then
  // only Wait and Peek serve).
  const int event_fd;
  // Set once the owner asked for the descriptor (written under `mutex`): a
  // queue served by Wait alone, as the manager's is, costs no write and
  // read of it per message.
  std::atomic<bool> fd_used{false};
  std::vector<uint32_t> watched;  // GUARDED_BY(mutex)
  size_t watched_queued = 0;      // GUARDED_BY(mutex); messages of those numbers
  // Readable while watched_queued > 0; made by the first watch (a range
  // worker's queue never has one); -1 before, or when eventfd failed.
  int watch_fd = -1;              // GUARDED_BY(mutex)
};

namespace {

// Ids start well above 0 (which means "no queue") and are never reused.
std::atomic<ThreadId> g_next_id{1000};

struct Registry {
  std::mutex mutex;
  std::unordered_map<ThreadId, std::shared_ptr<ThreadQueue::Impl>>
      queues;  // GUARDED_BY(mutex)
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives every thread's queue
  return *registry;
}

std::shared_ptr<ThreadQueue::Impl> FindQueue(ThreadId id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.queues.find(id);
  return it == r.queues.end() ? nullptr : it->second;
}

}  // namespace

ThreadQueue::ThreadQueue()
    : id_(g_next_id.fetch_add(1)), impl_(std::make_shared<Impl>()) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.queues.emplace(id_, impl_);
}

ThreadQueue::~ThreadQueue() {
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.queues.erase(id_);
  }
  // A poster that found the queue before it was unregistered sees `ended`
  // under the lock and fails, keeping its record.
  std::deque<Message> left;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->ended = true;
    left.swap(impl_->messages);
    impl_->Drain();
    if (impl_->watched_queued > 0) DrainFd(impl_->watch_fd);
    impl_->watched_queued = 0;
  }
  for (Message& m : left) m.Free();
}

bool ThreadQueue::Peek(Message* out) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->messages.empty()) return false;
  impl_->TakeFront(out);
  return true;
}

bool ThreadQueue::TakeIf(uint32_t number, Message* out) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->messages.empty() || impl_->messages.front().message != number) return false;
  impl_->TakeFront(out);
  return true;
}

WaitResult ThreadQueue::Wait(int timeout_ms) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  auto ready = [this] { return impl_->signalled; };
  if (ready()) return WaitResult::kMessage;
  ++impl_->waiters;
  bool woken = true;
  if (timeout_ms < 0) {
    impl_->cv.wait(lock, ready);
  } else {
    woken = impl_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
  }
  --impl_->waiters;
  return woken ? WaitResult::kMessage : WaitResult::kTimeout;
}

int ThreadQueue::fd() const {
  if (!impl_->fd_used.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->fd_used.load(std::memory_order_relaxed)) {
      impl_->fd_used.store(true, std::memory_order_release);
      if (impl_->signalled) SignalFd(impl_->event_fd);
    }
  }
  return impl_->event_fd;
}

int ThreadQueue::Watch(const std::vector<uint32_t>& numbers) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // The count follows every post and take while the numbers are watched.
  if (numbers == impl_->watched) return impl_->watch_fd;
  if (impl_->watch_fd < 0 && !numbers.empty()) impl_->watch_fd = Spares().Take();
  impl_->watched = numbers;
  size_t queued = 0;
  for (const Message& m : impl_->messages)
    if (impl_->Watched(m.message)) ++queued;
  if (queued > 0 && impl_->watched_queued == 0) SignalFd(impl_->watch_fd);
  if (queued == 0 && impl_->watched_queued > 0) DrainFd(impl_->watch_fd);
  impl_->watched_queued = queued;
  return impl_->watch_fd;
}

int ThreadQueue::watchFd() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->watch_fd;
}

bool ThreadQueue::WatchedWaiting() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->watched_queued > 0;
}

bool ThreadQueue::Holds(uint32_t number) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (const Message& m : impl_->messages)
    if (m.message == number) return true;
  return false;
}

namespace {

bool Post(ThreadId thread, const Message& m, bool wake_receiver) {
  std::shared_ptr<ThreadQueue::Impl> queue = FindQueue(thread);
  if (!queue) return false;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (queue->ended) return false;
    queue->messages.push_back(m);
    queue->Added(m.message);
    // The descriptor stays readable from the first waking message until the
    // queue is empty again: a message more changes nothing for it. Only a
    // thread inside Wait() needs the condition variable.
    if (wake_receiver && !queue->signalled) {
      queue->Signal();
      wake = queue->waiters > 0;
    }
  }
  if (wake) queue->cv.notify_all();
  return true;
}

}  // namespace

bool PostThreadMessage(ThreadId thread, uint32_t message, uintptr_t wParam,
                       intptr_t lParam, RecordDeleter deleter) {
  return Post(thread, Message{message, wParam, lParam, deleter}, true);
}

bool PostThreadMessageLazily(ThreadId thread, uint32_t message, uintptr_t wParam,
                             intptr_t lParam, RecordDeleter deleter) {
  return Post(thread, Message{message, wParam, lParam, deleter}, false);
}

}  // namespace vespar
