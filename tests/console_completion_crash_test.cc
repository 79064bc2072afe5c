// vespar-console killed while the downloaded files take their final names
// (SIGKILL right after the first rename, half-way, and after the last one
// while the resume file is still there) and started again with the same
// folder and configuration: every file is whole under its own name, no file
// whose bytes were complete is fetched again, no numbered copy is made and
// no part file is left.
//
// The console stops itself at the rename asked for through a test-only
// variable (src/console/rename_stop.h); the test kills it there.

#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console_e2e.h"
#include "tools/serving/test_server.h"

namespace vespar {
namespace {

using namespace e2e;
using serving::TestServer;

constexpr int kFiles = 10;

class CompletionCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    std::string entries;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".pak";
      sources_.push_back(Pattern(3000 + 7919 * static_cast<size_t>(i), 40 + i));
      server_.AddFile("/files/" + name, sources_.back());
      names_.push_back(name);
      entries += (i == 0 ? "" : ":") + std::string("files/") + name;
    }
    server_.AddFile("/vespar.ini", "r\r\n" + server_.Url("/") + "\r\n" + entries + "\r\n\r\n");
  }

  std::vector<std::string> Args() const {
    return {ConsoleBinary(), "--config-url", server_.Url("/vespar.ini"), "--folder",
            folder().string(), "--overwrite", "no", "--no-launch"};
  }
  fs::path folder() const { return case_->path() / "download"; }
  fs::path home() const { return case_->path() / "home"; }
  fs::path resumeFile() const {
    return home() / "documents" / "Vespar Downloader" / "Vespar Downloader.qzx";
  }
  // GETs of the downloaded files (the configuration is fetched by every run).
  size_t GetCount() const {
    size_t gets = 0;
    for (const auto& r : server_.Requests())
      gets += r.method == "GET" && r.path.rfind("/files/", 0) == 0;
    return gets;
  }

  TestServer server_;
  std::vector<std::string> names_;
  std::vector<std::string> sources_;
  std::unique_ptr<TempDir> case_;
};

TEST_F(CompletionCrashTest, KilledWhileFilesTakeTheirNamesNothingIsFetchedAgainNorCopied) {
  static const struct {
    const char* label;
    int after;  // renames done when the console is killed
  } kCases[] = {
      {"after the first rename", 1},
      {"half-way", kFiles / 2},
      {"after the last rename, before the resume file goes", kFiles},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    case_ = std::make_unique<TempDir>();
    server_.ClearLog();
    {
      Child console(Args(), ChildEnvironment(home(), {{"VESPAR_TEST_STOP_AFTER_RENAMES",
                                                       std::to_string(c.after)}}));
      ASSERT_TRUE(console.started());
      const std::string marker = "stopped after " + std::to_string(c.after) + " renames";
      std::string line;
      bool stopped = false;
      while (!stopped && console.ReadLine(&line, 60000))
        stopped = line.find(marker) != std::string::npos;
      ASSERT_TRUE(stopped) << console.out() << console.err();
      console.Signal(SIGKILL);
      ASSERT_EQ(console.Wait(), 128 + SIGKILL);
    }
    EXPECT_EQ(GetCount(), static_cast<size_t>(kFiles));
    EXPECT_EQ(PartFilesBelow(folder()).size(), static_cast<size_t>(kFiles - c.after));
    ASSERT_TRUE(fs::exists(resumeFile()));

    server_.ClearLog();
    std::vector<std::string> args = Args();
    args.erase(args.begin());
    RunResult run = RunConsole(home(), args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(GetCount(), 0u) << "a file whose bytes were complete was fetched again";
    std::vector<std::string> expected;
    for (const std::string& name : names_) expected.push_back("files/" + name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesBelow(folder()), expected);  // no numbered copy, no part file
    for (int i = 0; i < kFiles; ++i)
      EXPECT_TRUE(ReadFile(folder() / "files" / names_[i]) == sources_[i]) << names_[i];
    EXPECT_FALSE(fs::exists(resumeFile()));
  }
}

}  // namespace
}  // namespace vespar
