#pragma once

// Per-thread message queues. A thread that wants to receive messages owns a
// ThreadQueue; other threads post to it by its id. Ids are never reused, so a
// post to a thread that has ended fails cleanly instead of reaching a stranger.

#include <cstdint>
#include <memory>
#include <vector>

namespace vespar {

using ThreadId = uint32_t;

// Frees the record a message owns. Set by the poster of a record; run by the
// receiver (Message::Free) or by a queue destroyed with the message still in it.
using RecordDeleter = void (*)(intptr_t lParam);

struct Message {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  RecordDeleter deleter = nullptr;

  // Frees the record carried in lParam, if the poster gave it one.
  void Free() {
    if (deleter) deleter(lParam);
    deleter = nullptr;
  }
};

template <typename T>
void DeleteRecord(intptr_t lParam) {
  delete reinterpret_cast<T*>(lParam);
}

// Takes ownership of the record a message carries. The message no longer frees it.
template <typename T>
std::unique_ptr<T> TakeRecord(Message& m) {
  m.deleter = nullptr;
  return std::unique_ptr<T>(reinterpret_cast<T*>(m.lParam));
}

enum class WaitResult { kMessage, kTimeout };

// A thread's queue. Peek, Wait, fd and the watch belong to the one thread
// that takes its messages; the queue may be made on another thread and handed
// over before that thread uses it (a pool thread gets each run's queue so).
// Destroying the queue unregisters its id (later posts fail) and frees every
// record still queued.
class ThreadQueue {
 public:
  ThreadQueue();
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  ThreadId id() const { return id_; }

  // Removes the oldest message into *out; false when the queue is empty.
  bool Peek(Message* out);
  // Removes the oldest message into *out only when its number is `number`;
  // false otherwise (the queue is unchanged).
  bool TakeIf(uint32_t number, Message* out);
  // Waits until a waking message is queued or timeout_ms passes (-1: no
  // limit). Leaves the messages in the queue.
  WaitResult Wait(int timeout_ms);
  // Readable while the queue holds a message and one of them was posted to
  // wake (an eventfd): lets a thread wait in one poll() for its socket and
  // its messages.
  int fd() const;

  // Watching: a thread busy with one message (a look-up, a probe) notices a
  // more urgent one, say a quit, without taking anything from its queue.
  // Sets the message numbers watched (empty: none) and returns watchFd().
  // Setting the numbers already watched costs no walk through the queue.
  int Watch(const std::vector<uint32_t>& numbers);
  // Readable while a message with a watched number waits in the queue; -1
  // before the first watch, or when no descriptor could be made.
  int watchFd() const;
  // True when a message with a watched number waits in the queue.
  bool WatchedWaiting() const;
  // True when a message with this number waits in the queue.
  bool Holds(uint32_t number) const;

  struct Impl;

 private:
  ThreadId id_;
  std::shared_ptr<Impl> impl_;
};

// Posts to the queue with the given id. Returns false when no such queue
// exists (never created, or its thread has ended); the record then stays the
// caller's. On success the queue owns the record until it is taken.
bool PostThreadMessage(ThreadId thread, uint32_t message, uintptr_t wParam,
                       intptr_t lParam, RecordDeleter deleter = nullptr);

// Posts like PostThreadMessage without waking the receiver: the message waits
// until a waking message arrives (or the receiver takes its messages for a
// reason of its own), and then comes in its order among the others. For
// frequent notices whose news can wait, such as progress.
bool PostThreadMessageLazily(ThreadId thread, uint32_t message, uintptr_t wParam,
                             intptr_t lParam, RecordDeleter deleter = nullptr);

// Posts a heap record: on success the pointer is released into the message;
// on failure `record` still owns it.
template <typename T>
bool PostThreadRecord(ThreadId thread, uint32_t message, uintptr_t wParam,
                      std::unique_ptr<T>& record) {
  if (!PostThreadMessage(thread, message, wParam,
                         reinterpret_cast<intptr_t>(record.get()),
                         &DeleteRecord<T>))
    return false;
  record.release();
  return true;
}

}  // namespace vespar
