/*
 * Tests the log module: first the pure formatting of file names and lines, then real writes into a
 * temporary folder set with SetLogFolderForTesting. The LogTest fixture points logging at a
 * missing "deep/Log" folder below a fresh temporary directory in SetUp, and resets it with "" in
 * TearDown. The tests cover the switch to a new day's file, appending, cutting at
 * kLogMessageLimit, whole lines under concurrent writers, and lines dropped without fuss when
 * folders or the file system fail.
 */
#include "src/log/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "src/platform/file_system.h"
#include "src/platform/paths.h"
#include "tests/support/temp_dir.h"

namespace vespar {
namespace {

namespace fs = std::filesystem;

// Binary mode, so the "\r\n" endings are compared byte for byte as written.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The file LogPrintf writes to now; tests that log at the real clock look it up with this.
std::string TodaysFile() { return LogFileName(NowLocal()); }

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    root_ = temp_.path();
    // Two missing levels, so a test can check that every missing parent folder is created, not
    // just the last one.
    folder_ = root_ / "deep" / "Log";
    SetLogFolderForTesting(folder_.string());
  }
  void TearDown() override { SetLogFolderForTesting(""); }

  testing::TempDir temp_{"vespar-log"};
  fs::path root_;
  fs::path folder_;
};

// The year 999 case shows the file name padding the year to four digits ("0999") while the line
// keeps "999".
TEST(LogFormatTest, FileNameAndLine) {
  static const struct {
    LocalTime t;
    const char* file;
    const char* line;
  } kCases[] = {
      {{2025, 12, 31, 23, 59, 59}, "DOWNLOAD_20251231.log",
       "2025/12/31 23:59:59 msg\r\n"},
      {{2026, 1, 1, 0, 0, 0}, "DOWNLOAD_20260101.log", "2026/01/01 00:00:00 msg\r\n"},
      {{999, 2, 3, 4, 5, 6}, "DOWNLOAD_09990203.log", "999/02/03 04:05:06 msg\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(LogFileName(c.t), c.file);
    EXPECT_EQ(FormatLogLine(c.t, "msg"), c.line);
  }
}

TEST(LogFormatTest, ControlCharactersCannotSplitOrForgeALine) {
  static const struct {
    const char* name;
    std::string message;
    const char* line;
  } kCases[] = {
      {"bare line feed", "HTTP/1.0 416 x\n2026/01/01 00:00:00 forged",
       "2026/01/01 00:00:00 HTTP/1.0 416 x?2026/01/01 00:00:00 forged\r\n"},
      {"carriage return and line feed", "a\r\nb", "2026/01/01 00:00:00 a??b\r\n"},
      {"escape, tab, delete and NUL", std::string("a\x1b[2J\t\x7f\0z", 9),
       "2026/01/01 00:00:00 a?[2J???z\r\n"},
      {"UTF-8 stays", "파일 \xc3\xa9", "2026/01/01 00:00:00 파일 \xc3\xa9\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatLogLine({2026, 1, 1, 0, 0, 0}, c.message), c.line);
  }
}

TEST(LogFormatTest, DefaultFolderIsLogBelowTheWritableProgramFolder) {
  // Runs without the fixture, so it clears the test folder itself.
  SetLogFolderForTesting("");
  EXPECT_EQ(LogFolder(), WritableProgramFolder() + "/Log");
}

// One second apart across a year end: each day's file holds only its own line.
TEST_F(LogTest, MidnightStartsTheNextDaysFile) {
  LogLineAt({2025, 12, 31, 23, 59, 59}, "before");
  LogLineAt({2026, 1, 1, 0, 0, 0}, "after");
  EXPECT_EQ(ReadFile(folder_ / "DOWNLOAD_20251231.log"),
            "2025/12/31 23:59:59 before\r\n");
  EXPECT_EQ(ReadFile(folder_ / "DOWNLOAD_20260101.log"),
            "2026/01/01 00:00:00 after\r\n");
}

TEST_F(LogTest, CreatesTheFolderAndAppendsAfterExistingLines) {
  ASSERT_FALSE(fs::exists(folder_));
  std::string file = TodaysFile();
  LogPrintf("resolve failed: %s (%d)", "cdn.example.com", 80);
  ASSERT_TRUE(fs::is_directory(folder_));
  LogPrintf("second");
  // Two writes around midnight land in two files.
  if (TodaysFile() != file) GTEST_SKIP() << "the day changed during the test";
  std::string text = ReadFile(folder_ / file);
  std::regex expected(
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d resolve failed: cdn.example.com \\(80\\)\r\n"
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d second\r\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogTest, KeepsWhatTheFileAlreadyHolds) {
  fs::create_directories(folder_);
  { std::ofstream(folder_ / "DOWNLOAD_20250101.log", std::ios::binary) << "old\r\n"; }
  LogLineAt({2025, 1, 1, 8, 0, 0}, "new");
  EXPECT_EQ(ReadFile(folder_ / "DOWNLOAD_20250101.log"),
            "old\r\n2025/01/01 08:00:00 new\r\n");
}

TEST_F(LogTest, LongMessagesAreCutOnACharacterBoundary) {
  const std::string kHangul = "\xEA\xB0\x80";
  static const struct {
    const char* name;
    std::string message;
    std::string kept;
  } kCases[] = {
      {"exact", std::string(kLogMessageLimit, 'x'), std::string(kLogMessageLimit, 'x')},
      {"over", std::string(kLogMessageLimit + 500, 'y'), std::string(kLogMessageLimit, 'y')},
      {"split character", std::string(kLogMessageLimit - 1, 'z') + kHangul,
       std::string(kLogMessageLimit - 1, 'z')},
      {"whole character at the end", std::string(kLogMessageLimit - 3, 'w') + kHangul + "tail",
       std::string(kLogMessageLimit - 3, 'w') + kHangul},
  };
  const LocalTime kDay{2025, 3, 4, 5, 6, 7};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Logging appends, so each case removes the file first and reads back only its own line.
    fs::remove(folder_ / LogFileName(kDay));
    LogLineAt(kDay, c.message);
    EXPECT_EQ(ReadFile(folder_ / LogFileName(kDay)), FormatLogLine(kDay, c.kept));
    // LogPrintf cuts the formatted text the same way.
    fs::remove(folder_ / TodaysFile());
    LogPrintf("%s", c.message.c_str());
    std::string text = ReadFile(folder_ / TodaysFile());
    ASSERT_GE(text.size(), 2u);
    // Skips the 20-byte "YYYY/MM/DD hh:mm:ss " prefix and the 2-byte "\r\n" ending, leaving just
    // the message.
    EXPECT_EQ(text.substr(20, text.size() - 22), c.kept);
  }
}

TEST_F(LogTest, ConcurrentLinesNeverMix) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const LocalTime kDay{2025, 6, 1, 12, 0, 0};
  {
    // The jthreads join when this block ends, so every line is on disk before the file is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t, kDay] {
        // Each thread fills its 3000-byte body with its own letter ('a' for thread 0), so bytes
        // from another thread inside a line show up as a wrong letter.
        std::string body(3000, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i)
          LogLineAt(kDay, std::to_string(t) + ":" + std::to_string(i) + ":" + body);
      });
    }
  }
  std::string text = ReadFile(folder_ / LogFileName(kDay));
  std::set<std::string> seen;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(start, end - start);
    start = end + 2;
    ASSERT_EQ(line.compare(0, 20, "2025/06/01 12:00:00 "), 0) << line.substr(0, 40);
    std::string msg = line.substr(20);
    size_t c1 = msg.find(':');
    size_t c2 = msg.find(':', c1 + 1);
    ASSERT_NE(c2, std::string::npos);
    int t = std::stoi(msg.substr(0, c1));
    ASSERT_EQ(msg.substr(c2 + 1), std::string(3000, static_cast<char>('a' + t)));
    seen.insert(msg.substr(0, c2));
  }
  // "t:i" keys are unique, so 8 × 200 = 1600 keys means every line arrived whole.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(LogTest, UnwritableFolderIsASilentNoOp) {
  // A regular file where the folder should be: nothing can be created below it.
  fs::path blocker = root_ / "blocker";
  { std::ofstream(blocker) << "not a folder"; }
  SetLogFolderForTesting((blocker / "Log").string());
  LogPrintf("dropped %d", 1);
  LogLineAt({2025, 1, 1, 0, 0, 0}, "dropped");
  // The blocker file keeps its content and stays a regular file: the failed writes touched
  // nothing.
  EXPECT_EQ(ReadFile(blocker), "not a folder");
  EXPECT_TRUE(fs::is_regular_file(blocker));
}

TEST_F(LogTest, FileSystemFailuresDropTheLineQuietly) {
  PosixFileSystem real;
  FaultInjectingFileSystem faulty(&real);
  SetFileSystem(&faulty);
  const LocalTime kDay{2025, 2, 2, 2, 2, 2};
  const fs::path file = folder_ / LogFileName(kDay);
  static const struct {
    const char* name;
    void (*arm)(FaultInjectingFileSystem&);
    bool folderExists;  // a missing folder cannot be created under the fault
  } kCases[] = {
      {"read-only folder", [](FaultInjectingFileSystem& f) { f.FailMakeFolders(EROFS); },
       false},
      {"open refused", [](FaultInjectingFileSystem& f) { f.FailOpens(EACCES); }, true},
      {"disk full", [](FaultInjectingFileSystem& f) { f.FailWrites(ENOSPC); }, true},
      {"disk full within the line",
       [](FaultInjectingFileSystem& f) { f.FailWritesAfter(10, ENOSPC); }, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no folder, and with no fault armed while "kept" is written.
    fs::remove_all(folder_);
    faulty.ClearFaults();
    if (c.folderExists) LogLineAt(kDay, "kept");
    c.arm(faulty);
    LogLineAt(kDay, "dropped");
    faulty.ClearFaults();
    if (c.folderExists) {
      // Only whole lines: what was there before, nothing of the failed line.
      EXPECT_EQ(ReadFile(file), "2025/02/02 02:02:02 kept\r\n");
    } else {
      EXPECT_FALSE(fs::exists(folder_));
    }
  }
  // `faulty` lives in this function, so it is uninstalled before the function returns.
  SetFileSystem(nullptr);
}

}  // namespace
}  // namespace vespar
