#pragma once

// Giving up a blocking wait early. A thread that waits for the network (a
// connect, a response head, a name look-up) watches a descriptor of its own
// beside the socket: its message queue, or a queue's watch descriptor. When
// that turns readable the thread is asked whether to give the wait up.

#include <functional>

namespace vespar {

struct WaitInterrupt {
  // Readable when the waiting thread should look; -1: nothing interrupts.
  int fd = -1;
  // Called on the waiting thread when `fd` is readable. True gives the wait
  // up; false goes on waiting, so it must first take whatever made `fd`
  // readable (or the wait would wake again at once). Unset: always give up.
  std::function<bool()> abandon;

  bool Abandon() const { return !abandon || abandon(); }
};

enum class WaitOutcome { kReady, kInterrupted, kTimedOut, kFailed };

// Waits until `fd` reports one of `events` (its revents go to *revents when
// given), `interrupt` (may be null) asks to give up, or timeout_ms passes
// (-1: no limit; 0: one look). Signals do not shorten the wait, and an
// interrupt that does not give up does not lengthen it. kFailed: poll
// failed, errno set.
WaitOutcome WaitForFd(int fd, short events, int timeout_ms,
                      const WaitInterrupt* interrupt, short* revents = nullptr);

// Runs `work` on a thread of its own and waits until it has run, or until
// `interrupt` gives the wait up. A call the system offers only blocking (the
// system's host look-up) can so be abandoned: it runs on to its own end on
// that thread, which is detached, and then frees what it holds. `work` must
// therefore own everything it touches (capture by value, results in a
// shared_ptr). True when the work has run, false when it was abandoned.
// When no thread can be started the work runs here, not abandonable.
bool RunAbandonable(const std::function<void()>& work, const WaitInterrupt& interrupt);

}  // namespace vespar
