#pragma once

// Parts waiting for their time to be restarted after a failed connect or a
// time-out: what the manager's loop waits for besides its queue. Manager
// thread only; the part records are the manager's and outlive their entries.

#include <chrono>
#include <vector>

#include "src/engine/part_record.h"

namespace vespar {

class RestartSchedule {
 public:
  void Add(CPartWorker* part, std::chrono::milliseconds after);
  // Milliseconds until the next restart is due, rounded up so that a
  // wake-up never comes a little early and spins; -1 when none waits.
  int DueInMs() const;
  // Takes out the parts whose time has come (`all`: every part).
  enum class Which { kDue, kAll };
  std::vector<CPartWorker*> Take(Which which);

 private:
  struct Entry {
    CPartWorker* part;
    std::chrono::steady_clock::time_point due;
  };
  std::vector<Entry> entries_;
};

}  // namespace vespar
