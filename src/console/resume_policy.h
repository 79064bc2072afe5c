#pragma once

// When the console resumes a stopped transfer, when it gives up, and when a
// transfer that the engine keeps alive counts as stopped all the same.
//
// Passive: the console tells it what happened and when (a steady-clock time
// point), and acts on its answers. Resumes wait 1 s, then twice as long each
// time up to 30 s; bytes arriving start a fresh series. One thread only.

#include <chrono>
#include <optional>

namespace vespar {

// The pause before resume `attempt` (1, 2, 3 ...): 1 s doubling to 30 s.
std::chrono::milliseconds ResumeDelay(int attempt);

class ResumePolicy {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct Limits {
    int retries = 10;  // resumes without new data before giving up
    // A started transfer that brings no byte for this long counts as
    // stopped, so a server that refuses every connection (which the engine
    // retries without end) cannot hold the console for ever.
    std::chrono::milliseconds noDataLimit = std::chrono::seconds(120);
    // A resume that restarted nothing leaves no part running and brings no
    // report; after this long without a part it counts as a stop.
    std::chrono::milliseconds resumeSilence = std::chrono::seconds(3);
  };

  explicit ResumePolicy(Limits limits) : limits_(limits) {}

  // The transfer was started: the wait for data begins.
  void OnStarted(TimePoint now) { lastData_ = now; }
  // Bytes arrived. Unless a resume is already due, the next stop starts a
  // fresh series of attempts.
  void OnData(TimePoint now);
  // A part (re)started: the last resume did restart something.
  void OnPartStarted() { resumeFired_.reset(); }

  enum class StopAction {
    kNone,    // a resume is due already: one stop, one resume
    kResume,  // resume `attempt` is due after `delay`
    kGiveUp,  // `attempt` resumes brought nothing: the run fails
  };
  struct StopDecision {
    StopAction action = StopAction::kNone;
    int attempt = 0;
    std::chrono::milliseconds delay{0};
  };
  // The transfer stopped at `now`.
  StopDecision OnStopped(TimePoint now);

  // When the due resume is to be posted; empty when none is due.
  std::optional<TimePoint> resumeAt() const { return resumeAt_; }
  bool ResumeDue(TimePoint now) const { return resumeAt_ && now >= *resumeAt_; }
  // The resume was posted at `now`.
  void OnResumed(TimePoint now);

  enum class Stall {
    kNone,
    kResumeRestartedNothing,  // no part runs `resumeSilence` after a resume
    kNoData,  // no byte for `noDataLimit`: cancel the parts, then a stop
  };
  // The periodic look at `now`; `partsRunning` is whether any range worker
  // is active. A stall is reported once; each counts as a stop of its own,
  // which the console then passes to OnStopped.
  Stall Check(TimePoint now, bool partsRunning);

  int attempts() const { return attempts_; }
  const Limits& limits() const { return limits_; }

 private:
  const Limits limits_;
  int attempts_ = 0;                     // resumes since bytes last arrived
  std::optional<TimePoint> resumeAt_;    // a resume is due then
  std::optional<TimePoint> resumeFired_; // posted, no part started since
  TimePoint lastData_{};                 // start, resume or the latest bytes
  bool noDataReported_ = false;          // kNoData given since the last resume
};

}  // namespace vespar
