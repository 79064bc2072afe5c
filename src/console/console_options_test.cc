/*
 * Tests ParseConsoleOptions against whole option sets, refusals and rate values, and checks that
 * the usage text names each flag. Parsed results are compared as one line of text, so a failing
 * case shows every field at once.
 */
#include "src/console/console_options.h"

#include <gtest/gtest.h>

namespace vespar {
namespace {

// Flattens the fields into one string for comparison; verify and limitRate are left out and
// checked by their own tests.
std::string Describe(const ConsoleOptions& o) {
  // An unset optional shows as "-", telling it apart from an explicit 0.
  auto number = [](const std::optional<int>& v) { return v ? std::to_string(*v) : "-"; };
  const char* overwrite = o.overwrite == OverwriteAnswer::kYes  ? "yes"
                          : o.overwrite == OverwriteAnswer::kNo ? "no"
                                                                : "ask";
  return "url=" + o.configUrl + " folder=" + o.folder + " overwrite=" + overwrite +
         " nolaunch=" + std::to_string(o.noLaunch) + " parts=" + number(o.parts) +
         " extra=" + number(o.extraParts) + " retries=" + number(o.retries) +
         " list=" + std::to_string(o.list) + " help=" + std::to_string(o.help) +
         " version=" + std::to_string(o.version);
}

TEST(ConsoleOptionsTest, ParsesEveryFlag) {
  static const struct {
    std::vector<std::string> args;
    const char* parsed;
  } kCases[] = {
      {{},
       "url= folder= overwrite=ask nolaunch=0 parts=- extra=- retries=- list=0 help=0 version=0"},
      {{"--list", "--config-url", "http://h:81/vespar.ini"},
       "url=http://h:81/vespar.ini folder= overwrite=ask nolaunch=0 parts=- extra=- retries=- "
       "list=1 help=0 version=0"},
      {{"--config-url=http://h/a=b.ini", "--folder=/tmp/x y", "--overwrite=yes", "--no-launch"},
       "url=http://h/a=b.ini folder=/tmp/x y overwrite=yes nolaunch=1 parts=- extra=- retries=- "
       "list=0 help=0 version=0"},
      {{"--parts", "5", "--extra-parts", "0", "--retries=3", "--overwrite", "no"},
       "url= folder= overwrite=no nolaunch=0 parts=5 extra=0 retries=3 list=0 help=0 version=0"},
      {{"--help"},
       "url= folder= overwrite=ask nolaunch=0 parts=- extra=- retries=- list=0 help=1 version=0"},
      {{"--version"},
       "url= folder= overwrite=ask nolaunch=0 parts=- extra=- retries=- list=0 help=0 version=1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.parsed);
    ConsoleOptions options;
    std::string error;
    ASSERT_TRUE(ParseConsoleOptions(c.args, &options, &error)) << error;
    EXPECT_EQ(Describe(options), c.parsed);
  }
}

// The second call reuses the same options object, and verify turns false because parsing starts
// again from defaults.
TEST(ConsoleOptionsTest, VerifyIsASwitch) {
  ConsoleOptions options;
  std::string error;
  ASSERT_TRUE(ParseConsoleOptions({"--folder", "/games", "--verify"}, &options, &error)) << error;
  EXPECT_TRUE(options.verify);
  EXPECT_EQ(options.folder, "/games");
  ASSERT_TRUE(ParseConsoleOptions({"--folder", "/games"}, &options, &error)) << error;
  EXPECT_FALSE(options.verify);
}

// Each message is compared in full, so a changed wording fails here as well as a wrong refusal.
TEST(ConsoleOptionsTest, RefusesBadArguments) {
  static const struct {
    std::vector<std::string> args;
    const char* error;
  } kCases[] = {
      {{"--bogus"}, "unknown argument \"--bogus\""},
      {{"list"}, "unknown argument \"list\""},
      {{"--config-url"}, "--config-url needs a value"},
      {{"--folder="}, "--folder needs a value"},
      {{"--overwrite", "maybe"}, "--overwrite takes yes or no, not \"maybe\""},
      {{"--parts", "0"}, "--parts takes a number from 1 to 5, not \"0\""},
      {{"--parts", "6"}, "--parts takes a number from 1 to 5, not \"6\""},
      {{"--extra-parts", "2x"}, "--extra-parts takes a number from 0 to 5, not \"2x\""},
      {{"--retries", "-1"}, "--retries takes a number from 0 to 1000, not \"-1\""},
      {{"--list=yes"}, "--list takes no value"},
      {{"--version=2"}, "--version takes no value"},
      {{"--limit-rate", "2MB"},
       "--limit-rate takes bytes per second with an optional k, M or G (as 500k or 2M; 0 for "
       "no limit), not \"2MB\""},
      {{"--verify=yes"}, "--verify takes no value"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    ConsoleOptions options;
    // Preset before parsing so the test can confirm that a refusal leaves the caller's options
    // untouched.
    options.list = true;
    std::string error;
    EXPECT_FALSE(ParseConsoleOptions(c.args, &options, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(options.list);  // left as it was
  }
}

// Shifts give powers of 1024: 2 << 20 is 2097152 and 500 << 10 is 512000; the last case shows that
// a repeated flag keeps its final value.
TEST(ConsoleOptionsTest, LimitRateIsBytesPerSecond) {
  static const struct {
    std::vector<std::string> args;
    int64_t limit;
  } kCases[] = {
      {{}, 0},
      {{"--limit-rate", "2M"}, 2 << 20},
      {{"--limit-rate=500k"}, 500 << 10},
      {{"--limit-rate", "2M", "--limit-rate", "0"}, 0},
  };
  for (const auto& c : kCases) {
    ConsoleOptions options;
    std::string error;
    ASSERT_TRUE(ParseConsoleOptions(c.args, &options, &error)) << error;
    EXPECT_EQ(options.limitRate, c.limit);
  }
}

// Only substrings are checked, so the layout and wrapping of the usage text may change freely.
TEST(ConsoleOptionsTest, UsageNamesEveryFlag) {
  std::string usage = ConsoleUsage();
  for (const char* flag : {"--config-url URL", "--folder DIR", "--overwrite yes|no", "--no-launch",
                           "--parts N", "--extra-parts N", "--retries N", "--list", "--help",
                           "--version", "--limit-rate RATE"}) {
    EXPECT_NE(usage.find(flag), std::string::npos) << flag;
  }
}

}  // namespace
}  // namespace vespar
