#pragma once

// Command-line flags of the terminal front end.

#include <optional>
#include <string>
#include <vector>

namespace vespar {

enum class OverwriteAnswer { kAsk, kYes, kNo };

struct ConsoleOptions {
  std::string configUrl;  // --config-url; empty: environment, then built in
  std::string folder;     // --folder; empty: the resume file's, else the default
  OverwriteAnswer overwrite = OverwriteAnswer::kAsk;  // --overwrite yes|no
  bool noLaunch = false;              // --no-launch
  std::optional<int> parts;           // --parts N (1 to 5)
  std::optional<int> extraParts;      // --extra-parts N (0 to 5)
  std::optional<int> retries;         // --retries N (0 or more)
  int64_t limitRate = 0;              // --limit-rate RATE, bytes per second; 0: none
  bool list = false;                  // --list
  bool verify = false;                // --verify
  bool help = false;                  // --help
  bool version = false;               // --version
};

// Parses the arguments after the program name. "--flag value" and
// "--flag=value" both work. False with a one-line reason in *error for an
// unknown flag, a missing or bad value, or a stray argument.
bool ParseConsoleOptions(const std::vector<std::string>& args, ConsoleOptions* options,
                         std::string* error);

// The --help text, one flag a line.
std::string ConsoleUsage();

// The --version text: the program's name and version on one line.
std::string ConsoleVersion();

}  // namespace vespar
