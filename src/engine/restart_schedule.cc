/*
 * Keeps parts with their restart times in an unsorted list: DueInMs scans it for the earliest
 * time, and Take removes and returns the due entries, or all of them.
 */
#include "src/engine/restart_schedule.h"

#include <algorithm>

namespace vespar {

void RestartSchedule::Add(CPartWorker* part, std::chrono::milliseconds after) {
  entries_.push_back({part, std::chrono::steady_clock::now() + after});
}

int RestartSchedule::DueInMs() const {
  if (entries_.empty()) return -1;
  auto due = entries_.front().due;
  for (const Entry& e : entries_) due = std::min(due, e.due);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      due - std::chrono::steady_clock::now());
  // duration_cast truncates, so the added 1 ms keeps a wake-up from coming early; for example, 2.7
  // ms left becomes 2, then 3. Past-due times clamp to 0.
  return static_cast<int>(std::max<int64_t>(0, left.count() + 1));
}

std::vector<CPartWorker*> RestartSchedule::Take(Which which) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<CPartWorker*> taken;
  // Taken parts come out in the order they were added, and the entries left keep their order.
  auto it = std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    if (which == Which::kDue && e.due > now) return false;
    taken.push_back(e.part);
    return true;
  });
  entries_.erase(it, entries_.end());
  return taken;
}

}  // namespace vespar
