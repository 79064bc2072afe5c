/*
 * Implements the two sinks. ThreadQueueWindowSink chooses, for each message, between a post that
 * wakes the front end's queue and one that waits for the next waking post. RecordingWindowSink
 * keeps every posted message with its arrival time under one mutex and wakes waiters through a
 * condition variable.
 */
#include "src/engine/window_sink.h"

#include "src/engine/messages.h"

namespace vespar {

// Records of accepted posts belong to the sink, so each is freed here; refused posts were never
// stored.
RecordingWindowSink::~RecordingWindowSink() {
  for (Message& m : messages_) m.Free();
}

namespace {

// Notices whose news can wait for the next one that wakes the front end:
// they only feed its figures. What it prints or acts on (a file complete, an
// error, the end of a round) wakes it.
bool CanWait(uint32_t msg) {
  switch (msg) {
    case DLGN_PROGRESS: case DLGN_PART_STARTED: case DLGN_PART_COMPLETE:
    case DLGN_ITEM_BEGIN: case DLGN_ITEM_ADDED:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ThreadQueueWindowSink::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                 RecordDeleter deleter) {
  // Progress and part or item notices go out lazily; every other message wakes the front end.
  if (CanWait(msg)) return PostThreadMessageLazily(thread_, msg, wParam, lParam, deleter);
  return PostThreadMessage(thread_, msg, wParam, lParam, deleter);
}

bool ThreadQueueWindowSink::PostFollowed(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                         RecordDeleter deleter) {
  // Lazy whatever the message: the caller has said that a waking post follows.
  return PostThreadMessageLazily(thread_, msg, wParam, lParam, deleter);
}

bool RecordingWindowSink::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                               RecordDeleter deleter) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A refused post stores nothing and returns false, so the caller keeps the record and must
    // free it.
    if (refuse_) return false;
    messages_.push_back(Message{msg, wParam, lParam, deleter});
    // messages_ and times_ grow together under the lock, so TimeOf(i) gives the arrival time of
    // message i.
    times_.push_back(std::chrono::steady_clock::now());
  }
  cv_.notify_all();
  return true;
}

void RecordingWindowSink::RefusePosts(bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuse_ = refuse;
}

int RecordingWindowSink::WaitFor(const std::function<bool(const Message&)>& match,
                                 size_t from, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // next keeps the scan position across wake-ups, so match tests each message once.
  size_t next = from;
  while (true) {
    for (; next < messages_.size(); ++next) {
      if (match(messages_[next])) return static_cast<int>(next);
    }
    // After the deadline, one more scan catches a message that was posted while the wait was
    // timing out.
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      for (; next < messages_.size(); ++next) {
        if (match(messages_[next])) return static_cast<int>(next);
      }
      return -1;
    }
  }
}

int RecordingWindowSink::WaitFor(uint32_t msg, size_t from,
                                 std::chrono::milliseconds timeout) {
  return WaitFor([msg](const Message& m) { return m.message == msg; }, from, timeout);
}

size_t RecordingWindowSink::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}

Message RecordingWindowSink::at(size_t i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Message copy = messages_.at(i);
  // The copy is handed out with no deleter; freeing stays with the sink's own entry.
  copy.deleter = nullptr;
  return copy;
}

std::vector<Message> RecordingWindowSink::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Message> copy = messages_;
  for (Message& m : copy) m.deleter = nullptr;
  return copy;
}

std::chrono::steady_clock::time_point RecordingWindowSink::TimeOf(size_t i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return times_.at(i);
}

size_t RecordingWindowSink::Count(uint32_t msg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const Message& m : messages_) n += m.message == msg;
  return n;
}

}  // namespace vespar
