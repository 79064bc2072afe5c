/*
 * Runs RunLaunchStep with its output sent to a temporary file and a scripted prompt installed,
 * then reads back what it wrote and which boxes it showed. One table checks the three target
 * shapes in print-only mode; one case runs a real shell script and checks its side effect.
 */
#include "src/console/launch_step.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "src/console/progress_line.h"
#include "src/platform/code_page.h"
#include "src/platform/prompt.h"
#include "tests/support/console_runner.h"
#include "tests/support/temp_dir.h"

namespace vespar {
namespace {

// What RunLaunchStep writes on `out`, and the boxes it shows.
struct Shown {
  std::string lines;
  std::vector<std::string> boxes;
};

// The prompt is local, so it is uninstalled before returning; nothing may call the prompt after
// this.
Shown RunStep(const LaunchTarget& target, LaunchChoice choice) {
  ScriptedPrompt prompt;
  SetPrompt(&prompt);
  std::FILE* file = std::tmpfile();
  ConsoleOutput out(file, false);
  RunLaunchStep(target, choice, out);
  // The file was written through the same handle, so it is rewound before being read from the
  // start.
  std::rewind(file);
  Shown shown;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) shown.lines.append(buffer, n);
  std::fclose(file);
  for (const auto& asked : prompt.asked()) shown.boxes.push_back(ToUtf8(asked.text));
  SetPrompt(nullptr);
  return shown;
}

TEST(LaunchStepTest, PrintOnlySaysWhereThingsAre) {
  static const struct {
    const char* name;
    // Fields in aggregate order: folder, named, inside, path, as the cases below fill them.
    LaunchTarget target;
    const char* lines;
    size_t boxes;
  } kCases[] = {
      {"no launch file", {"/d/game/", false, false, ""}, "download folder: /d/game/\n", 0},
      {"launch file inside",
       {"/d/game/", true, true, "/d/game/setup.sh"},
       "launch file: /d/game/setup.sh\n",
       0},
      // The refused file is named in a box; only the folder is printed.
      {"launch file outside", {"/d/game/", true, false, ""}, "download folder: /d/game/\n", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Shown shown = RunStep(c.target, LaunchChoice::kPrintOnly);
    EXPECT_EQ(shown.lines, c.lines);
    EXPECT_EQ(shown.boxes.size(), c.boxes);
  }
}

TEST(LaunchStepTest, RunsTheLaunchFileInItsFolder) {
  testing::TempDir dir("vespar-launch-step");
  ASSERT_TRUE(dir.ok());
  const std::string script = dir.str() + "/setup.sh";
  // The script writes "ran\n" to a relative path, so the file appears in `dir` only if the launch
  // runs it with that folder as its working directory.
  std::ofstream(script) << "#!/bin/sh\necho ran > ran.txt\n";
  const Shown shown = RunStep({dir.str() + "/", true, true, script}, LaunchChoice::kRun);
  EXPECT_EQ(shown.lines, "started " + script + "\n");
  EXPECT_TRUE(shown.boxes.empty());
  // 4 is the length of "ran\n"; the test waits because the launched script may finish after the
  // step returns.
  EXPECT_TRUE(testing::WaitForFileSize(dir.str() + "/ran.txt", 4));
}

}  // namespace
}  // namespace vespar
