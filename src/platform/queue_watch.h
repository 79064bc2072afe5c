#pragma once

// Lets a blocking step of a thread (a probe, a name look-up) give up when a
// message with one of a few numbers, a quit say, is posted to the thread's
// own queue, without taking anything from the queue: the step waits on
// interrupt()->fd beside its socket. Only those messages make the descriptor
// readable, so the interrupt always gives up. Construct, use and destroy on
// the queue's thread; one watch at a time. The numbers stay watched after the
// step, until a watch of others: a step repeated per item (a probe) then sets
// the same numbers again without a walk through a long queue.

#include <cstdint>
#include <vector>

#include "src/platform/message_queue.h"
#include "src/platform/wait_interrupt.h"

namespace vespar {

class QueueWatch {
 public:
  // A null queue watches nothing (the interrupt's descriptor is -1).
  QueueWatch(ThreadQueue* queue, const std::vector<uint32_t>& numbers) : queue_(queue) {
    if (queue_) interrupt_.fd = queue_->Watch(numbers);
  }
  QueueWatch(const QueueWatch&) = delete;
  QueueWatch& operator=(const QueueWatch&) = delete;

  const WaitInterrupt* interrupt() const { return &interrupt_; }
  // True when a watched message waits already.
  bool Posted() const { return queue_ && queue_->WatchedWaiting(); }

 private:
  ThreadQueue* queue_;
  WaitInterrupt interrupt_;  // no abandon function: always gives up
};

}  // namespace vespar
