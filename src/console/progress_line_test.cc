#include "src/console/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "src/platform/code_page.h"

namespace vespar {
namespace {

// Distinct addresses standing for two parts.
char kPartA;
char kPartB;

ItemPlanRecord Begin(std::u16string_view name, int64_t fileSize, int64_t totalSize,
                     int64_t totalWritten = 0) {
  ItemPlanRecord r;
  r.fileName.Set(name);
  r.fileSize = fileSize;
  r.totalSize = totalSize;
  r.totalWritten = totalWritten;
  return r;
}

PartRowRecord Part(const void* part, int64_t start, int64_t current, int64_t end,
                   int64_t totalWritten = 0) {
  PartRowRecord r;
  r.part = static_cast<CPartWorker*>(const_cast<void*>(part));
  r.start = start;
  r.current = current;
  r.end = end;
  r.totalWritten = totalWritten;
  return r;
}

std::string Line(ProgressDisplay& display, uint32_t now) {
  return FormatProgressLine(display.Tick(now), 200);
}

TEST(ProgressDisplayTest, AverageSinceStartGivesSpeedAndRemainingTime) {
  ProgressDisplay d;
  d.OnItemBegin(Begin(u"large.bin", 6000000, 7500000));
  d.OnPartStarted(Part(&kPartA, 0, 0, 2999999));
  d.OnPartStarted(Part(&kPartB, 3000000, 3000000, 5999999));
  d.StartOrResume(1000);
  d.OnProgress(&kPartA, 2000000, 2000000);
  d.OnProgress(&kPartB, 500000, 2500000);
  // 2,500,000 bytes over 2000 ms: 1,250,000 bytes a second, 4 s for the
  // 5,000,000 still to come.
  EXPECT_EQ(Line(d, 3000),
            "large.bin 41.67% | total 33.33% | 1.19 MB/sec | 0:04 left | 0:01 elapsed");
}

TEST(ProgressDisplayTest, SlowLineShowsItsSpeedAndTheRemainingTime) {
  ProgressDisplay d;
  d.OnItemBegin(Begin(u"a.dat", 100000, 100000));
  d.OnPartStarted(Part(&kPartA, 0, 0, 99999));
  d.StartOrResume(0);
  d.OnProgress(&kPartA, 999, 999);
  // 999 bytes in the first second: below 1 KB/s, and 99,001 bytes to come
  // at that rate take 99 s.
  EXPECT_EQ(Line(d, 1000), "a.dat 1.00% | total 1.00% | 999 Bytes/sec | 1:39 left | 0:01 elapsed");
  // Nothing new: a rate of 0 leaves "waiting" in place.
  ProgressDisplay idle;
  idle.OnItemBegin(Begin(u"a.dat", 100000, 100000));
  idle.OnPartStarted(Part(&kPartA, 0, 0, 99999));
  idle.StartOrResume(0);
  EXPECT_EQ(Line(idle, 1000), "a.dat 0.00% | total 0.00% | 0 Bytes/sec | waiting | 0:01 elapsed");
  // A tick in the millisecond of the start computes nothing.
  ProgressDisplay same;
  same.StartOrResume(500);
  EXPECT_EQ(same.Tick(500).elapsed, u"0:00 elapsed");
}

TEST(ProgressDisplayTest, StoppedTimeIsNotCountedAndResumeRestartsTheAverage) {
  ProgressDisplay d;
  d.OnItemBegin(Begin(u"a.dat", 10000000, 10000000));
  d.OnPartStarted(Part(&kPartA, 0, 0, 9999999));
  d.StartOrResume(0);
  d.OnProgress(&kPartA, 4000000, 4000000);
  d.Tick(1000);
  d.Stop();
  ProgressFigures stopped = d.Tick(2000);
  EXPECT_EQ(stopped.remaining, u"stopped");
  EXPECT_EQ(d.elapsedSeconds(), 1);
  d.Tick(11000);
  EXPECT_EQ(d.elapsedSeconds(), 1);

  // After the resume only new bytes count: 1,000,000 in one second.
  d.StartOrResume(20000);
  d.OnProgress(&kPartA, 5000000, 5000000);
  ProgressFigures resumed = d.Tick(21000);
  EXPECT_EQ(resumed.speed, u"976 KB/sec");
  EXPECT_EQ(resumed.remaining, u"0:05 left");
  EXPECT_EQ(d.elapsedSeconds(), 2);
}

TEST(ProgressDisplayTest, RestoredPartsAreTheBaseOfTheSpeed) {
  ProgressDisplay d;
  d.OnItemBegin(Begin(u"a.dat", 8000000, 8000000));
  d.StartOrResume(0);
  // A part restored from the resume file with 6,000,000 bytes on disk.
  d.OnPartStarted(Part(&kPartA, 0, 6000000, 7999999, 6000000));
  d.OnProgress(&kPartA, 7000000, 7000000);
  ProgressFigures f = d.Tick(1000);
  EXPECT_EQ(f.fileReceived, 7000000);
  EXPECT_EQ(f.speed, u"976 KB/sec");  // 1,000,000 new bytes, not 7,000,000
}

TEST(ProgressDisplayTest, NewFileClearsTheSegmentsOfThePreviousOne) {
  ProgressDisplay d;
  d.OnItemBegin(Begin(u"one", 100, 300));
  d.OnPartStarted(Part(&kPartA, 0, 0, 99));
  d.OnProgress(&kPartA, 100, 100);
  d.OnItemBegin(Begin(u"two", 200, 300, 100));
  d.OnPartStarted(Part(&kPartB, 0, 0, 199));
  d.OnProgress(&kPartA, 100, 100);  // a late report of the old part
  ProgressFigures f = d.Tick(0);
  EXPECT_EQ(f.fileName, u"two");
  EXPECT_EQ(f.fileReceived, 0);
  EXPECT_EQ(f.totalReceived, 100);
}

// Several files in flight: the line is the oldest one's, the parts of the
// others add nothing to its bar, and the files done and in flight are counted.
TEST(ProgressDisplayTest, SeveralFilesInFlightShowTheOldestAndTheCounts) {
  ProgressDisplay d;
  for (int64_t total : {100, 300, 600}) {
    ItemInfoRecord added;
    added.total = total;
    d.OnItemAdded(added);
  }
  d.OnItemBegin(Begin(u"one", 100, 600));
  PartRowRecord first = Part(&kPartA, 0, 0, 99);
  first.fileName.Set(u"one");
  d.OnPartStarted(first);
  PartRowRecord second = Part(&kPartB, 0, 0, 199);
  second.fileName.Set(u"two");
  d.OnPartStarted(second);
  d.OnProgress(&kPartA, 50, 50);
  d.OnProgress(&kPartB, 200, 250);
  d.OnItemComplete();
  d.SetFilesInFlight(2);
  EXPECT_EQ(Line(d, 0),
            "one 50.00% | total 41.67% | 1/3 files, 2 in flight | 0KB/sec | waiting | 0:00 elapsed");
}

TEST(ProgressDisplayTest, CompleteShowsTheWordAndStopsCounting) {
  ProgressDisplay d;
  d.StartOrResume(0);
  d.Complete();
  ProgressFigures f = d.Tick(1000);
  EXPECT_EQ(f.remaining, u"complete");
  EXPECT_EQ(d.elapsedSeconds(), 0);
}

// The figures stay whole at any usual width; the name gives way, its start
// kept before an ellipsis.
TEST(FormatProgressLineTest, KeepsTheFiguresAndShortensTheName) {
  ProgressFigures f;
  f.fileSize = 1000;
  f.fileReceived = 500;
  f.totalSize = 2000;
  f.totalReceived = 1500;
  f.speed = u"1.00 KB/sec";
  f.remaining = u"1:02:05 left";
  f.elapsed = u"1:02:05 elapsed";
  const std::string tail = " 50.00% | total 75.00% | 1.00 KB/sec | 1:02:05 left | 1:02:05 elapsed";
  static const struct {
    std::u16string_view name;
    size_t columns;
    const char* shown;  // the name as shown
  } kCases[] = {
      {u"large.bin", 200, "large.bin"},
      {u"large.bin", 79, "large.bin"},
      {u"a-rather-long-client-file-name.pak", 79, "a-rather-\u2026"},
      {u"a-rather-long-client-file-name.pak", 80, "a-rather-l\u2026"},
      {u"한글파일이름이아주길어서.dat", 79, "한글파일\u2026"},  // wide: two columns each
      {u"한글파일이름이아주길어서.dat", 77, "한글파\u2026"},    // no half character
      {u"large.bin", 70, "\u2026"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.columns);
    f.fileName = c.name;
    const std::string line = FormatProgressLine(f, c.columns);
    EXPECT_EQ(line, c.shown + tail);
    EXPECT_LE(DisplayWidth(line), c.columns);
  }
  // A download of several files on a narrower terminal: the time elapsed,
  // then the count of files give way before any other figure is cut.
  f.fileName = u"large.bin";
  f.filesTotal = 3000;
  f.filesDone = 1200;
  f.filesInFlight = 4;
  EXPECT_EQ(FormatProgressLine(f, 120),
            "large.bin 50.00% | total 75.00% | 1200/3000 files, 4 in flight | 1.00 KB/sec | "
            "1:02:05 left | 1:02:05 elapsed");
  EXPECT_EQ(FormatProgressLine(f, 100),
            "large.bin 50.00% | total 75.00% | 1200/3000 files, 4 in flight | 1.00 KB/sec | "
            "1:02:05 left");
  EXPECT_EQ(FormatProgressLine(f, 70), "large.bin 50.00% | total 75.00% | 1.00 KB/sec | 1:02:05 left");
  f.filesInFlight = 1;  // one file at a time: the files only
  EXPECT_EQ(FormatProgressLine(f, 120),
            "large.bin 50.00% | total 75.00% | 1200/3000 files | 1.00 KB/sec | 1:02:05 left | "
            "1:02:05 elapsed");
  f.filesTotal = 0;
  // Narrower than the figures: the line is cut, never wider than the terminal.
  f.fileName = u"large.bin";
  for (size_t columns : {60u, 10u}) EXPECT_LE(DisplayWidth(FormatProgressLine(f, columns)), columns);
}

TEST(FormatConsoleDurationTest, HoursMinutesAndSecondsInWords) {
  static const struct {
    int64_t seconds;
    const char* text;
    const char* clock;
  } kCases[] = {
      {0, "0 s", "0:00"},
      {59, "59 s", "0:59"},
      {60, "1 min 00 s", "1:00"},
      {65, "1 min 05 s", "1:05"},
      {3599, "59 min 59 s", "59:59"},
      {3600, "1 h 00 min 00 s", "1:00:00"},
      {7385, "2 h 03 min 05 s", "2:03:05"},
      {-3, "0 s", "0:00"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatConsoleDuration(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(FormatClock(c.seconds), c.clock) << c.seconds;
  }
}

TEST(DisplayWidthTest, WideCharactersCountTwoColumns) {
  static const struct {
    const char* text;
    size_t width;
  } kCases[] = {
      {"", 0},
      {"abc", 3},
      {"한글", 4},
      {"a한b", 4},
      {"\xEF\xBC\xA1", 2},  // fullwidth A
      {"\xC3\xA9", 1},      // é
      {"\xFF", 1},          // a broken byte
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DisplayWidth(c.text), c.width);
  }
}

std::string Written(bool live, void (*write)(ConsoleOutput&)) {
  std::FILE* file = std::tmpfile();
  ConsoleOutput out(file, live);
  write(out);
  std::rewind(file);
  std::string text;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

TEST(ConsoleOutputTest, LiveLineOnlyOnATerminal) {
  auto write = [](ConsoleOutput& out) {
    out.Live("50%");
    out.Line("a.dat complete");
    out.Live("60%");
    out.ClearLive();
  };
  EXPECT_EQ(Written(true, write), "\r\033[K50%\r\033[Ka.dat complete\n\r\033[K60%\r\033[K");
  EXPECT_EQ(Written(false, write), "a.dat complete\n");
}

}  // namespace
}  // namespace vespar
