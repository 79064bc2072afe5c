/*
 * Decides the pause before each resume and when stopped or silent transfers count as a stop or a
 * failure. It uses only the time points the caller passes in and the counters it keeps between
 * calls.
 */
#include "src/console/resume_policy.h"

#include <algorithm>
#include <cstdint>

namespace vespar {

std::chrono::milliseconds ResumeDelay(int attempt) {
  constexpr int64_t kFirstMs = 1000;
  constexpr int64_t kMaxMs = 30000;
  int64_t ms = kFirstMs;
  // Doubling stops once the cap is reached. For example attempt 6 goes 1000, 2000, 4000, 8000,
  // 16000, 32000 and is clamped to 30000. For attempt 100 the loop ends early, so it cannot
  // overflow.
  for (int i = 1; i < attempt && ms < kMaxMs; ++i) ms *= 2;
  return std::chrono::milliseconds(std::min(ms, kMaxMs));
}

void ResumePolicy::OnData(TimePoint now) {
  // Bytes that arrive while a resume is already due do not reset the count of attempts.
  if (!resumeAt_) attempts_ = 0;
  lastData_ = now;
  resumeFired_.reset();
}

ResumePolicy::StopDecision ResumePolicy::OnStopped(TimePoint now) {
  // One stop brings at most one resume: a second stop before the resume is posted is ignored.
  if (resumeAt_) return {};
  // The decision carries the number of attempts already made, and no delay.
  if (attempts_ >= limits_.retries) return {StopAction::kGiveUp, attempts_, {}};
  ++attempts_;
  const std::chrono::milliseconds delay = ResumeDelay(attempts_);
  resumeAt_ = now + delay;
  return {StopAction::kResume, attempts_, delay};
}

void ResumePolicy::OnResumed(TimePoint now) {
  resumeAt_.reset();
  resumeFired_ = now;
  lastData_ = now;
  noDataReported_ = false;
}

ResumePolicy::Stall ResumePolicy::Check(TimePoint now, bool partsRunning) {
  if (resumeFired_ && now - *resumeFired_ >= limits_.resumeSilence && !partsRunning) {
    resumeFired_.reset();
    return Stall::kResumeRestartedNothing;
  }
  // The no-data watch is off while a resume is due, and it reports only once per resume.
  if (!resumeAt_ && !noDataReported_ && now - lastData_ >= limits_.noDataLimit) {
    noDataReported_ = true;
    return Stall::kNoData;
  }
  return Stall::kNone;
}

}  // namespace vespar
