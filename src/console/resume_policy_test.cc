/*
 * Tests ResumeDelay's doubling and cap, then drives ResumePolicy through table rows of timed
 * steps. Each step calls one method at a millisecond offset from a fixed origin, and stop, check
 * and due steps compare the answer with the expected fields. Only the retry count changes per row;
 * the other limits stay at their defaults.
 */
#include "src/console/resume_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vespar {
namespace {

using Action = ResumePolicy::StopAction;
using Stall = ResumePolicy::Stall;

// Attempt 6 doubles past the cap and is clamped to 30000 ms. Attempt 100 checks that the cap holds
// for any later attempt.
TEST(ResumeDelayTest, DoublesFromOneSecondToThirty) {
  static const struct {
    int attempt;
    int64_t ms;
  } kCases[] = {{1, 1000}, {2, 2000}, {3, 4000}, {4, 8000}, {5, 16000},
                {6, 30000}, {7, 30000}, {100, 30000}};
  for (const auto& c : kCases) {
    EXPECT_EQ(ResumeDelay(c.attempt).count(), c.ms) << "attempt " << c.attempt;
  }
}

// One thing that happens to the policy at a time (ms after the start), and
// what it must answer.
struct Step {
  // Aggregate initialisation fills the fields in declaration order, and each field a helper leaves
  // out keeps its default.
  enum Kind { kStart, kData, kPartStarted, kStop, kResume, kCheck, kCheckRunning, kDue } kind;
  int64_t atMs;
  // kStop: the decision. kCheck*: the stall. kDue: 1 when a resume is due.
  Action action = Action::kNone;
  int attempt = 0;
  int64_t delayMs = 0;
  Stall stall = Stall::kNone;
  bool due = false;
};

Step Start(int64_t at) { return {Step::kStart, at}; }
Step Data(int64_t at) { return {Step::kData, at}; }
Step PartStarted(int64_t at) { return {Step::kPartStarted, at}; }
// A give-up step keeps delayMs at 0, matching the decision's empty delay.
Step Stop(int64_t at, Action action, int attempt = 0, int64_t delayMs = 0) {
  return {Step::kStop, at, action, attempt, delayMs};
}
Step Resume(int64_t at) { return {Step::kResume, at}; }
Step Check(int64_t at, Stall stall) { return {Step::kCheck, at, {}, 0, 0, stall}; }
Step CheckRunning(int64_t at, Stall stall) { return {Step::kCheckRunning, at, {}, 0, 0, stall}; }
Step Due(int64_t at, bool due) { return {Step::kDue, at, {}, 0, 0, {}, due}; }

// For example, in the no-data row the check at 120000 reports kNoData and the one at 121000
// reports kNone. The resume at 122000 resets the watch, so kNoData returns at 242000 even with
// parts running.
TEST(ResumePolicyTest, Table) {
  static const struct {
    const char* name;
    int retries;
    std::vector<Step> steps;
  } kCases[] = {
      {"pauses double and the attempts run out",
       3,
       {Start(0), Stop(10, Action::kResume, 1, 1000), Due(1009, false), Due(1010, true),
        Resume(1010), Stop(1020, Action::kResume, 2, 2000), Resume(3020),
        Stop(3030, Action::kResume, 3, 4000), Resume(7030), Stop(7040, Action::kGiveUp, 3)}},
      {"no retries: the first stop gives up", 0, {Start(0), Stop(5, Action::kGiveUp, 0)}},
      {"one stop, one resume",
       10,
       {Start(0), Stop(10, Action::kResume, 1, 1000), Stop(20, Action::kNone),
        Due(1009, false), Due(1010, true)}},
      {"bytes start a fresh series",
       10,
       {Start(0), Stop(10, Action::kResume, 1, 1000), Resume(1010),
        Stop(1020, Action::kResume, 2, 2000), Resume(3020), Data(3500),
        Stop(4000, Action::kResume, 1, 1000)}},
      {"bytes while a resume is due keep the count",
       10,
       {Start(0), Stop(10, Action::kResume, 1, 1000), Data(500), Resume(1010),
        Stop(1020, Action::kResume, 2, 2000)}},
      {"the pause stays at 30 s",
       10,
       {Start(0), Stop(0, Action::kResume, 1, 1000), Resume(1000),
        Stop(1000, Action::kResume, 2, 2000), Resume(3000), Stop(3000, Action::kResume, 3, 4000),
        Resume(7000), Stop(7000, Action::kResume, 4, 8000), Resume(15000),
        Stop(15000, Action::kResume, 5, 16000), Resume(31000),
        Stop(31000, Action::kResume, 6, 30000), Resume(61000),
        Stop(61000, Action::kResume, 7, 30000)}},
      {"no data for 120 s is a stall, reported once",
       10,
       {Start(0), Check(119999, Stall::kNone), Check(120000, Stall::kNoData),
        Check(121000, Stall::kNone), Stop(121000, Action::kResume, 1, 1000),
        Resume(122000), CheckRunning(241999, Stall::kNone),
        CheckRunning(242000, Stall::kNoData)}},
      {"bytes put the no-data limit off",
       10,
       {Start(0), Data(100000), Check(200000, Stall::kNone), Check(220000, Stall::kNoData)}},
      {"no stall while a resume is due",
       10,
       {Start(0), Stop(10, Action::kResume, 1, 1000), Check(500000, Stall::kNone)}},
      {"a resume that restarts nothing is a stop after 3 s",
       10,
       {Start(0), Stop(10, Action::kResume, 1, 1000), Resume(1010),
        Check(4009, Stall::kNone), Check(4010, Stall::kResumeRestartedNothing),
        Check(5010, Stall::kNone)}},
      {"a resume with parts running is not silent",
       10,
       {Start(0), Stop(10, Action::kResume, 1, 1000), Resume(1010),
        CheckRunning(9000, Stall::kNone), Check(9000, Stall::kResumeRestartedNothing)}},
      {"a started part ends the silence watch",
       10,
       {Start(0), Stop(10, Action::kResume, 1, 1000), Resume(1010), PartStarted(1500),
        Check(9000, Stall::kNone)}},
  };
  using Ms = std::chrono::milliseconds;
  // The origin is the clock's epoch, which equals the policy's default last-data time. Each step's
  // time is an offset from it.
  const ResumePolicy::TimePoint origin{};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Only the retries are set. The 120 s no-data limit and 3 s silence stay at their defaults,
    // and the table's times depend on them; for example a resume at 1010 turns silent at 4010.
    ResumePolicy policy(ResumePolicy::Limits{.retries = c.retries});
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(::testing::Message() << "step " << i << " at " << s.atMs << " ms");
      const ResumePolicy::TimePoint now = origin + Ms(s.atMs);
      switch (s.kind) {
        case Step::kStart: policy.OnStarted(now); break;
        case Step::kData: policy.OnData(now); break;
        case Step::kPartStarted: policy.OnPartStarted(); break;
        case Step::kResume: policy.OnResumed(now); break;
        // A stop step checks all three decision fields, so a kNone or kGiveUp answer must also
        // carry the expected attempt and a zero delay.
        case Step::kStop: {
          const ResumePolicy::StopDecision d = policy.OnStopped(now);
          EXPECT_EQ(d.action, s.action);
          EXPECT_EQ(d.attempt, s.attempt);
          EXPECT_EQ(d.delay.count(), s.delayMs);
          break;
        }
        case Step::kCheck: EXPECT_EQ(policy.Check(now, false), s.stall); break;
        // The same instant checked with parts running must not report a silent resume. A plain
        // check right after it still does.
        case Step::kCheckRunning: EXPECT_EQ(policy.Check(now, true), s.stall); break;
        case Step::kDue: EXPECT_EQ(policy.ResumeDue(now), s.due); break;
      }
    }
  }
}

}  // namespace
}  // namespace vespar
