// vespar-console: the terminal front end.

#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "src/app/console_text.h"
#include "src/app/mini_dump.h"
#include "src/console/console_options.h"
#include "src/console/console_prompt.h"
#include "src/console/console_window.h"
#include "src/console/download_mode.h"
#include "src/console/list_mode.h"
#include "src/console/rename_stop.h"
#include "src/console/verify_mode.h"
#include "src/log/log.h"
#include "src/net/connection.h"
#include "src/platform/paths.h"
#include "src/platform/prompt.h"

namespace {

constexpr int kUsageError = vespar::kExitUsage;

// Step 1: from here on a crash anywhere in the process leaves a report.
vespar::CMiniDump& CrashReport() {
  static vespar::CMiniDump dump;
  return dump;
}

vespar::ConsolePrompt::Fixed FixedAnswer(vespar::OverwriteAnswer answer) {
  switch (answer) {
    case vespar::OverwriteAnswer::kYes: return vespar::ConsolePrompt::Fixed::kYes;
    case vespar::OverwriteAnswer::kNo: return vespar::ConsolePrompt::Fixed::kNo;
    case vespar::OverwriteAnswer::kAsk: break;
  }
  return vespar::ConsolePrompt::Fixed::kNone;
}

}  // namespace

int main(int argc, char** argv) {
  // One malloc arena for the whole process. The console runs a handful of
  // threads that allocate little besides the receive blocks; an arena per
  // thread keeps the pages it once touched, about 0.4 MiB of the peak with
  // many small files, and saves no measurable time here.
  mallopt(M_ARENA_MAX, 1);
  const std::string dump_path = vespar::WritableProgramFolder() + "/RiVizaVudiduve.dmp";
  CrashReport().SetDumpPath(dump_path.c_str());
  CrashReport().Install(nullptr);

  vespar::SetUpConsoleLanguage();

  std::vector<std::string> args(argv + 1, argv + argc);
  vespar::ConsoleOptions options;
  std::string error;
  if (!vespar::ParseConsoleOptions(args, &options, &error)) {
    std::fprintf(stderr, "%s\n",
                 vespar::Fill(vespar::Tr("vespar-console: {} (see --help)"), {error}).c_str());
    return kUsageError;
  }
  if (options.help) {
    std::fputs(vespar::ConsoleUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(vespar::ConsoleVersion().c_str(), stdout);
    return 0;
  }

  vespar::IgnoreSigpipe();
  vespar::InstallRenameStopForTesting();  // tests only: see rename_stop.h
  // Every message box becomes one line on standard error.
  vespar::ConsolePrompt prompt(FixedAnswer(options.overwrite));
  vespar::SetPrompt(&prompt);
  int status = kUsageError;
  if (options.list) {
    status = vespar::RunListMode(options, stdout);
  } else if (options.verify) {
    status = vespar::RunVerifyMode(options, stdout);
  } else {
    status = vespar::RunDownloadMode(options, prompt);
  }
  vespar::SetPrompt(nullptr);
  if (status == vespar::kExitFailed) {
    // The one-line reason is above; the log has every step that led to it.
    const std::string log = vespar::LogFolder() + "/" + vespar::LogFileName(vespar::NowLocal());
    std::fprintf(stderr, "vespar-console: %s\n",
                 vespar::Fill(vespar::Tr("details are in the log {}"), {log}).c_str());
  }
  return status;
}
