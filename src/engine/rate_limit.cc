#include "src/engine/rate_limit.h"

#include <algorithm>

namespace vespar {

void RateLimit::Set(int64_t bytesPerSecond) {
  std::lock_guard<std::mutex> lock(mutex_);
  limit_.store(std::max<int64_t>(bytesPerSecond, 0), std::memory_order_relaxed);
  due_ = Clock::now();
}

size_t RateLimit::Slice(size_t want) const {
  const int64_t limit = limit_.load(std::memory_order_relaxed);
  if (limit <= 0) return want;
  const int64_t slice = std::max<int64_t>(limit / 16, 512);
  return static_cast<size_t>(std::min<int64_t>(slice, static_cast<int64_t>(want)));
}

void RateLimit::Take(size_t n, Clock::time_point now) {
  if (limit_.load(std::memory_order_relaxed) <= 0 || n == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t limit = limit_.load(std::memory_order_relaxed);
  if (limit <= 0) return;
  // A budget not used is saved up for at most the burst: a worker that came
  // late (a busy machine) makes up that much, an idle schedule no more.
  due_ = std::max(due_, now - kBurst) +
         std::chrono::nanoseconds(static_cast<int64_t>(n) * 1000000000 / limit);
}

int RateLimit::WaitMs(Clock::time_point now) const {
  if (limit_.load(std::memory_order_relaxed) <= 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (limit_.load(std::memory_order_relaxed) <= 0) return 0;
  const auto ahead = due_ - now - kBurst;
  if (ahead <= Clock::duration::zero()) return 0;
  // Rounded up: a wait of 0 ms would only poll.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(ahead).count();
  return static_cast<int>(std::min<int64_t>(ms, kLongestWaitMs));
}

uint64_t RateLimit::Enter() {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t ticket = nextTicket_++;
  line_.insert(ticket);
  return ticket;
}

void RateLimit::Leave(uint64_t ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  line_.erase(ticket);
}

int RateLimit::WaitMs(uint64_t ticket, Clock::time_point now) const {
  const int64_t limit = limit_.load(std::memory_order_relaxed);
  if (limit <= 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ahead = std::max(due_ - now - kBurst, Clock::duration::zero());
  // Tickets ahead of this one: each is to take a slice first.
  const auto aheadInLine = std::distance(line_.begin(), line_.lower_bound(ticket));
  if (aheadInLine == 0 && ahead <= Clock::duration::zero()) return 0;
  const int64_t slice = std::max<int64_t>(limit / 16, 512);
  const auto wait = ahead + std::chrono::nanoseconds(aheadInLine * slice * 1000000000 / limit);
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 1, kLongestWaitMs));
}

}  // namespace vespar
