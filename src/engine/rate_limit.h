#pragma once

// The speed limit: one budget of bytes per second for the whole download,
// shared by every range worker. A worker asks it how much one receive may
// take, counts what it received, and waits (on its queue's descriptor, so a
// stop still reaches it) until the budget allows the next receive. Without
// a limit each call is one relaxed atomic load: nothing waits, nothing
// wakes.
//
// The budget is a schedule: every received byte moves `due_` on by
// 1/limit seconds; a receive may start while `due_` is at most kBurst ahead
// of now, and a schedule that fell behind makes up at most kBurst. Over any
// ten seconds the download so runs at most about 3% above the limit.
//
// Workers that wait take a ticket and are served in ticket order, one slice
// each, so parts running at once share the limit evenly: the part that just
// received goes behind the ones already waiting, however soon it is back.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

namespace vespar {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // The most a limited download runs ahead of its schedule.
  static constexpr std::chrono::milliseconds kBurst{100};
  // The longest single wait; a worker then looks again, so a raised limit
  // reaches a worker waiting for a lower one within this time.
  static constexpr int kLongestWaitMs = 250;

  // Bytes per second for the whole download; 0: no limit. Any thread. The
  // schedule starts again from now, so a change applies at once.
  void Set(int64_t bytesPerSecond);
  int64_t limit() const { return limit_.load(std::memory_order_relaxed); }

  // The most one receive may ask for: `want` without a limit, else a slice
  // of about 1/16 s of the limit (at least 512 bytes), so that waits stay
  // short and the parts take turns often.
  size_t Slice(size_t want) const;
  // Counts `n` received bytes against the budget. Any thread.
  void Take(size_t n, Clock::time_point now = Clock::now());
  // Milliseconds to wait before the next receive; 0 when it may start now.
  int WaitMs(Clock::time_point now = Clock::now()) const;

  // Waiting in turn. A worker takes a ticket before its receive, waits
  // WaitMs(ticket) until it is 0 and then leaves (also when a stop ends its
  // wait). Any thread.
  uint64_t Enter();
  // As WaitMs, and besides until every ticket taken before `ticket` has
  // left: the ones ahead in the line are waited for a slice's time each.
  int WaitMs(uint64_t ticket, Clock::time_point now = Clock::now()) const;
  void Leave(uint64_t ticket);

 private:
  std::atomic<int64_t> limit_{0};
  mutable std::mutex mutex_;
  Clock::time_point due_;  // guarded by mutex_
  uint64_t nextTicket_ = 0;   // guarded by mutex_
  std::set<uint64_t> line_;   // tickets not yet left; guarded by mutex_
};

}  // namespace vespar
