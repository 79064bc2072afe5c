/*
 * Turns the console's argument list into a ConsoleOptions through CLI11, then checks every value
 * itself so each refusal names its flag in the console's words. CLI11 only collects raw text:
 * switches as repeated "true" entries, valued flags as optional single values that keep the last
 * occurrence, and anything unknown as leftovers. A second pass rebuilds the options from defaults
 * and writes *options only after every check has passed. The usage and version texts sit beside
 * the parser.
 */
#include "src/console/console_options.h"

#include <CLI/CLI.hpp>

#include "src/app/console_text.h"
#include "src/app/rate_limit_text.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

struct CountFlag {
  const char* name;
  int low;
  int high;
  std::optional<int> ConsoleOptions::*field;
};

// Each entry gives the inclusive range a numeric flag accepts and the optional field it fills, so
// the three counting flags share one check and one message.
constexpr CountFlag kCountFlags[] = {
    {"--parts", 1, 5, &ConsoleOptions::parts},
    {"--extra-parts", 0, 5, &ConsoleOptions::extraParts},
    {"--retries", 0, 1000, &ConsoleOptions::retries},
};

}  // namespace

bool ParseConsoleOptions(const std::vector<std::string>& args, ConsoleOptions* options,
                         std::string* error) {
  // CLI11 splits "--flag value" and "--flag=value" and collects what it does
  // not know; the values are checked below, so every refusal names its flag
  // in the console's own words. A value flag given twice keeps the last.
  CLI::App app;
  app.set_help_flag();  // --help prints ConsoleUsage(), not CLI11's text
  // Unknown arguments, including bare words like "list", land in remaining() instead of making
  // CLI11 throw, so they get the console's own message.
  app.allow_extras();
  struct Switch {
    const char* name;
    bool ConsoleOptions::*field;
    std::vector<std::string> given;  // "true" per plain use, else the value
  };
  Switch switches[] = {{"--help,-h", &ConsoleOptions::help, {}},
                       {"--list", &ConsoleOptions::list, {}},
                       {"--no-launch", &ConsoleOptions::noLaunch, {}},
                       {"--verify", &ConsoleOptions::verify, {}},
                       {"--version", &ConsoleOptions::version, {}}};
  for (Switch& s : switches) app.add_flag(s.name, s.given);
  struct Valued {
    const char* name;
    std::vector<std::string> given;  // empty text for a flag without value
    CLI::Option* option = nullptr;
  };
  Valued valued[] = {{"--config-url", {}}, {"--folder", {}}, {"--overwrite", {}},
                     {"--parts", {}},      {"--extra-parts", {}}, {"--retries", {}},
                     {"--limit-rate", {}}};
  for (Valued& v : valued) {
    // expected(0, 1) lets a flag appear with no value, so its absence of a value is refused below
    // as "needs a value" rather than by CLI11.
    v.option = app.add_option(v.name, v.given)
                   ->expected(0, 1)
                   ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  try {
    // CLI11's vector overload of parse consumes arguments from the back, so the list is handed
    // over reversed.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    return false;
  }
  // Only the first leftover is reported.
  if (!app.remaining().empty()) {
    *error = Fill(Tr("unknown argument \"{}\""), {app.remaining().front()});
    return false;
  }

  // The options are built in a local copy from defaults, so a refusal leaves the caller's *options
  // exactly as it was and no earlier call's values leak in.
  ConsoleOptions parsed;
  for (const Switch& s : switches) {
    // The reported name stops at the comma, so "--help,-h" is named "--help".
    const std::string name = std::string(s.name).substr(0, std::string(s.name).find(','));
    for (const std::string& value : s.given) {
      if (value != "true") {
        *error = Fill(Tr("{} takes no value"), {name});
        return false;
      }
    }
    // A switch given any number of times is on.
    parsed.*(s.field) = !s.given.empty();
  }
  for (const Valued& v : valued) {
    // A flag that never appeared leaves its default, including an unset optional.
    if (v.option->count() == 0) continue;
    const std::string flag = v.name;
    // The last value wins: "--limit-rate 2M --limit-rate 0" leaves 0, meaning no limit.
    const std::string text = v.given.empty() ? std::string() : v.given.back();
    // Both "--folder=" and a trailing "--config-url" reach here with empty text.
    if (text.empty()) {
      *error = Fill(Tr("{} needs a value"), {flag});
      return false;
    }
    if (flag == "--config-url") {
      parsed.configUrl = text;
    } else if (flag == "--folder") {
      parsed.folder = text;
    } else if (flag == "--overwrite") {
      if (text == "yes") {
        parsed.overwrite = OverwriteAnswer::kYes;
      } else if (text == "no") {
        parsed.overwrite = OverwriteAnswer::kNo;
      } else {
        *error = Fill(Tr("--overwrite takes yes or no, not \"{}\""), {text});
        return false;
      }
    } else if (flag == "--limit-rate") {
      if (!ParseRateLimit(text, &parsed.limitRate)) {
        *error = Fill(Tr("--limit-rate takes bytes per second with an optional k, M or G (as "
                         "500k or 2M; 0 for no limit), not \"{}\""),
                      {text});
        return false;
      }
    } else {
      // Only the three counting flags are left at this point; the name picks the range and field.
      for (const CountFlag& f : kCountFlags) {
        if (flag != f.name) continue;
        int64_t number = 0;
        if (!ParseDecimal(text, f.low, f.high, &number)) {
          *error = Fill(Tr("{} takes a number from {} to {}, not \"{}\""),
                        {flag, std::to_string(f.low), std::to_string(f.high), text});
          return false;
        }
        // The range is at most 0 to 1000, so the number fits an int.
        parsed.*(f.field) = static_cast<int>(number);
      }
    }
  }
  *options = std::move(parsed);
  return true;
}
// The whole text goes through Tr, so a translation replaces it as one piece.
std::string ConsoleUsage() {
  return Tr("Usage: vespar-console [options]\n"
            "Downloads the game client named by the configuration file into a folder.\n"
            "\n"
            "  --config-url URL     fetch the configuration from URL (else $VESPAR_CONFIG_URL,\n"
            "                       else the built-in address)\n"
            "  --folder DIR         download into DIR\n"
            "  --overwrite yes|no   the answer to the question about existing files (else\n"
            "                       asked on the terminal, \"no\" without one)\n"
            "  --no-launch          print the launch file's path instead of running it\n"
            "  --parts N            parts fetched at once (1 to 5, default 1 from the layout\n"
            "                       table): a file above 256 MiB is split, and parts it does\n"
            "                       not use fetch the next files beside it\n"
            "  --extra-parts N      parts beyond --parts that a file above 256 MiB is split\n"
            "                       into (0 to 5, default 0 from the layout table)\n"
            "  --retries N          resumes in a row that bring no new data before giving up\n"
            "                       (0 to 1000, default 10); data that arrives starts the count\n"
            "                       again. A part that receives nothing for 60 s is stopped and\n"
            "                       the transfer counts as stopped once every part has (or after\n"
            "                       120 s without any data)\n"
            "  --limit-rate RATE    the most bytes per second the whole download takes, with\n"
            "                       an optional k, M or G (powers of 1024): 500k, 2M; 0 for\n"
            "                       no limit (the default)\n"
            "  --list               print the URL of every file to download, one a line, and exit\n"
            "  --verify             check the files in the download folder (--folder, else the\n"
            "                       download folder) against the manifest, print each missing\n"
            "                       or differing file, and exit: 0 when all match, else 1\n"
            "  --help               show this text\n"
            "  --version            show the version\n"
            "\n"
            "On a terminal a progress line is redrawn once a second; otherwise only whole\n"
            "lines appear (the start, \"complete:\" for each file, resumes, the end). Lines\n"
            "are in the locale's language (Korean under a Korean locale, else English).\n"
            "\n"
            "Exit status: 0 when everything is complete; 1 on failure, with a one-line reason;\n"
            "2 for a bad flag; 3 when another instance is running; 128 + the signal number\n"
            "when stopped by SIGINT, SIGTERM or SIGHUP (the parts received so far are kept).\n");
}

// VESPAR_VERSION must expand to a string literal, since it is joined to the neighbouring literals
// at compile time.
std::string ConsoleVersion() {
  return "vespar-console " VESPAR_VERSION "\n";
}

}  // namespace vespar
