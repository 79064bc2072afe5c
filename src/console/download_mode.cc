#include "src/console/download_mode.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "resources/resources.h"
#include "src/app/console_text.h"
#include "src/app/folder_check.h"
#include "src/app/saved_download.h"
#include "src/app/single_instance.h"
#include "src/app/startup.h"
#include "src/bootstrap/globals.h"
#include "src/console/console_prompt.h"
#include "src/console/console_window.h"
#include "src/console/progress_line.h"
#include "src/app/stop_signals.h"
#include "src/engine/download_list_poster.h"
#include "src/engine/download_manager.h"
#include "src/engine/local_path.h"
#include "src/engine/resume_location.h"
#include "src/engine/resume_store.h"
#include "src/engine/window_sink.h"
#include "src/log/log.h"
#include "src/platform/code_page.h"
#include "src/platform/message_queue.h"
#include "src/platform/prompt.h"

namespace vespar {
namespace {

constexpr int kDefaultRetries = 10;

// --folder as an absolute, normalised folder ("/" at the end).
std::u16string ChosenFolder(const std::string& folder) {
  if (folder.empty()) return {};
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  if (error) absolute = folder;
  return NormaliseFolder(FromUtf8(absolute.lexically_normal().string()));
}

}  // namespace

int RunDownloadMode(const ConsoleOptions& options, ConsolePrompt& prompt) {
  // A chosen folder that cannot take the download is refused before
  // anything is fetched.
  if (!options.folder.empty()) {
    const std::u16string folder = ChosenFolder(options.folder);
    if (int refused = CheckDownloadFolder(ToUtf8(folder))) {
      std::fprintf(stderr, "vespar-console: %s\n",
                   ToUtf8(FolderRefusedText(folder, refused, Voice::kConsole)).c_str());
      return kExitFailed;
    }
  }

  // Steps 5 to 10: language, configuration, download list, strings.
  ConfigurationUrl = ChooseConfigurationUrl(FromUtf8(options.configUrl));
  if (RunStartup({}, FetchFailureText::kNumberAndCause).outcome != StartupOutcome::kReady) return kExitFailed;

  // Step 11: one instance at a time, held until the process ends.
  SingleInstanceLock lock;
  switch (lock.Acquire(InstanceLockPath())) {
    case SingleInstanceLock::Result::kAcquired: break;
    case SingleInstanceLock::Result::kHeldElsewhere:
      std::fprintf(stderr, "vespar-console: %s\n",
                   Fill(Tr("{} is already running (lock {})"),
                        {ToUtf8(ApplicationTitle), InstanceLockPath()})
                       .c_str());
      return kExitAlreadyRunning;
    case SingleInstanceLock::Result::kUnavailable:
      // Without a lock file the rule cannot be kept, but the download can.
      LogPrintf("no instance lock: %s", lock.error().c_str());
      break;
  }

  // Step 13: the manager thread, reporting to this thread's queue, keeping
  // its state in the resume file. The queue and the store outlive the
  // manager, whose destructor quits it.
  ThreadQueue queue;
  ThreadQueueWindowSink sink(queue.id());
  FileResumeStore store;
  StopSignals stop;
  if (!stop.Install()) {
    std::fprintf(stderr, "vespar-console: %s\n",
                 Tr("Ctrl-C cannot be caught; it ends the download at once").c_str());
  }
  // The saved download as this run found it, before the manager reads (and
  // may rewrite) the resume file.
  const SavedDownload saved = ReadSavedDownload(DefaultResumeLocation().file);
  CDownloadManager manager;
  manager.SetWindow(&sink);
  manager.SetResumeStore(&store);
  // The layout table's part counts, unless a flag names its own.
  PartCounts counts{FrameConfigPartsAtOnce(), FrameConfigExtraParts()};
  if (options.parts) counts.partsAtOnce = *options.parts;
  if (options.extraParts) counts.extraParts = *options.extraParts;
  manager.SetRateLimit(options.limitRate);
  // The folder is known before the list is probed, so files already in
  // place there are found in the first round (the resume file's folder,
  // when it has one, is read in its stead and the choice comes after).
  if (!options.folder.empty()) manager.SetDownloadFolder(ChosenFolder(options.folder));
  if (!manager.Start(nullptr, true, counts)) {
    std::fprintf(stderr, "vespar-console: %s\n", Tr("the download manager cannot be started").c_str());
    return kExitFailed;
  }

  // Step 14: the contents script may add to the list and name the launch
  // file. Whatever its result, the list is final now; the resume reader on
  // the manager thread waits for that.
  const int script = RunScriptStep();
  if (script != 0) {
    ShowMessage(ScriptErrorText, ApplicationTitle);
    manager.Quit();
    return kExitFailed;
  }

  // The one resume file keeps one download: say whose is given up before
  // this run replaces it.
  const std::u16string chosen = ChosenFolder(options.folder);
  if (const GivenUp why = SavedDownloadGivenUp(saved, chosen, DownloadNames);
      why != GivenUp::kNothing) {
    const std::string text = ToUtf8(GivenUpText(saved, why, chosen, Voice::kConsole));
    LogPrintf("%s", text.c_str());
    std::fprintf(stderr, "vespar-console: %s\n", text.c_str());
  }

  if (DownloadNames.empty()) {
    std::fprintf(stderr, "vespar-console: %s\n", Tr("the download list is empty").c_str());
    manager.Quit();
    return kExitFailed;
  }
  if (PostDownloadList(manager.threadId()) != 0) {
    ShowMessage(u"Send Message Error", u"error");
    manager.Quit();
    return kExitFailed;
  }

  ConsoleSettings settings;
  settings.folder = ChosenFolder(options.folder);
  settings.launch = !options.noLaunch;
  settings.retries = options.retries.value_or(kDefaultRetries);
  settings.entries = DownloadNames.size();
  ConsoleOutput out(stdout, isatty(STDOUT_FILENO) == 1);
  ConsoleWindow window(manager, queue, out, stop, settings);
  // The engine's question holds the progress line back while it is open.
  prompt.SetOutput(&out);
  const int status = window.Run();
  prompt.SetOutput(nullptr);
  return status;
}

}  // namespace vespar
