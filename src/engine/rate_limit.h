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
// ten seconds the download so runs at most about 3% above the limit. Workers that wait for the same schedule take one slice each in
// turn, so parts running at once share the limit evenly.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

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

 private:
  std::atomic<int64_t> limit_{0};
  mutable std::mutex mutex_;
  Clock::time_point due_;  // guarded by mutex_
};

}  // namespace vespar
