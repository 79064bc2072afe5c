#pragma once

// Lets a blocking step of a thread (a probe, a name look-up) give up when a
// message with one of a few numbers, a quit say, is posted to the thread's
// own queue, without taking anything from the queue: the step waits on
// interrupt()->fd beside its socket. Only those messages make the descriptor
// readable, so the interrupt always gives up. Construct, use and destroy on
// the queue's thread; one watch at a time.

#include <poll.h>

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
  ~QueueWatch() {
    if (queue_) queue_->Watch({});
  }
  QueueWatch(const QueueWatch&) = delete;
  QueueWatch& operator=(const QueueWatch&) = delete;

  const WaitInterrupt* interrupt() const { return &interrupt_; }
  // True when a watched message waits already.
  bool Posted() const {
    pollfd p{interrupt_.fd, POLLIN, 0};
    return interrupt_.fd >= 0 && ::poll(&p, 1, 0) == 1;
  }

 private:
  ThreadQueue* queue_;
  WaitInterrupt interrupt_;  // no abandon function: always gives up
};

}  // namespace vespar
