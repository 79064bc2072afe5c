// vespar-downloader: the skinned window. Takes no command-line arguments.

#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdint>
#include <string>

#include "resources/resources.h"
#include "src/app/mini_dump.h"
#include "src/app/single_instance.h"
#include "src/app/startup.h"
#include "src/app/stop_signals.h"
#include "src/bootstrap/globals.h"
#include "src/engine/download_manager.h"
#include "src/engine/resume_store.h"
#include "src/log/log.h"
#include "src/net/connection.h"
#include "src/platform/paths.h"
#include "src/platform/prompt.h"
#include "src/ui/desktop_id.h"
#include "src/ui/desktop_session.h"
#include "src/ui/dialog_preview.h"
#include "src/ui/instance_beacon.h"
#include "src/ui/parcelon_dlg.h"
#include "src/ui/qt_translations.h"
#include "src/ui/skin_resources.h"
#include "src/ui/window_bridge.h"

namespace {

constexpr int kExitFailed = 1;

// From here on a crash anywhere in the process leaves a report.
vespar::CMiniDump& CrashReport() {
  static vespar::CMiniDump dump;
  return dump;
}

// The window without an engine: made-up contents, for screenshots.
int RunPreview(QApplication& app) {
  using namespace vespar;
  CFrameConfig& config = FrameConfig();
  CSkinImages& images = SkinImages();
  LoadSkinResources(DefaultSkinSource(), &config, &images);
  config.CreateSkinFonts(0);
  CParcelonDlg dialog(config, images);
  FillPreview(dialog, config, images);
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  return app.exec();
}

// The stop signals reach the window as an exit without the question. The
// second signal, while the first is being handled, ends the process at once.
void WatchStopSignals(vespar::StopSignals& stop, vespar::CParcelonDlg& dialog,
                      QObject* parent) {
  if (stop.fd() < 0) return;
  auto* notifier = new QSocketNotifier(stop.fd(), QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, &dialog, [notifier, &stop, &dialog] {
    notifier->setEnabled(false);
    uint64_t count = 0;
    ssize_t ignored = read(stop.fd(), &count, sizeof count);
    (void)ignored;
    vespar::LogPrintf("stopped by signal %d", stop.received());
    dialog.Exit(vespar::ExitQuestion::kNone);
  });
}

int RunWindow(QApplication& app) {
  using namespace vespar;
  IgnoreSigpipe();
  // Questions from start-up and the engine become boxes; none has an owner
  // until the window exists.
  WindowPrompt prompt;
  SetPrompt(&prompt);
  struct PromptReset {
    ~PromptReset() { SetPrompt(nullptr); }
  } prompt_reset;

  // Language, configuration, download list, strings.
  ConfigurationUrl = ChooseConfigurationUrl();
  if (RunStartup({}, FetchFailureText::kNumber).outcome != StartupOutcome::kReady)
    return kExitFailed;
  CFrameConfig& config = FrameConfig();
  CSkinImages& images = SkinImages();
  LoadSkinResources(DefaultSkinSource(), &config, &images);

  // One instance of either front end: they share the resume file. A second
  // start brings the first one's window to the front and ends quietly.
  SingleInstanceLock lock;
  switch (lock.Acquire(InstanceLockPath())) {
    case SingleInstanceLock::Result::kAcquired: break;
    case SingleInstanceLock::Result::kHeldElsewhere:
      CallFirstInstance(InstanceSocketPath());
      return 0;
    case SingleInstanceLock::Result::kUnavailable:
      // Without a lock file the rule cannot be kept, but the download can.
      LogPrintf("no instance lock: %s", lock.error().c_str());
      break;
  }
  config.CreateSkinFonts(SystemLanguageId);

  // The manager thread, reporting to the window through the sink and keeping
  // its state in the resume file. The sink and the store outlive the
  // manager, whose destructor quits it; the window goes first.
  FileResumeStore store;
  DialogWindowSink sink;
  StopSignals stop;
  if (!stop.Install()) LogPrintf("the stop signals cannot be caught; they end the program at once");
  CDownloadManager manager;
  manager.SetWindow(&sink);
  manager.SetResumeStore(&store);
  const bool started =
      manager.Start(nullptr, true, SkinPartCounts(config));
  if (!started) LogPrintf("the download manager cannot be started");
  const int script = RunScriptStep();

  int status = 0;
  {
    CParcelonDlg dialog(config, images);
    sink.SetHandler([&dialog](const Message& m) { dialog.HandleNotification(m); });
    prompt.SetOwner(&dialog);
    // Quitting keeps the files already there: the engine's question is answered No.
    QObject::connect(&dialog, &CParcelonDlg::quitStarted, &dialog,
                     [&prompt] { prompt.SetDeclineAll(true); });
    QObject::connect(&dialog, &CParcelonDlg::ended, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // Only the window's end (the manager gone) ends the program.
    app.setQuitOnLastWindowClosed(false);
    dialog.AttachEngine(started ? &manager : nullptr, script);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();

    InstanceBeacon beacon;
    if (lock.held() && !beacon.Listen(InstanceSocketPath(), &dialog))
      LogPrintf("no instance socket: %s", beacon.error().toUtf8().constData());
    WatchStopSignals(stop, dialog, &dialog);
    // The dock's progress, the sleep inhibitor and the notifications.
    CDesktopSession desktop(dialog);

    status = app.exec();
    // Nothing reaches the window from here on.
    sink.Close();
    prompt.SetDeclineAll(true);
    prompt.SetOwner(nullptr);
  }
  manager.Quit();
  if (int signo = stop.received()) status = 128 + signo;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dump_path = vespar::WritableProgramFolder() + "/RiVizaVudiduve.dmp";
  CrashReport().SetDumpPath(dump_path.c_str());
  CrashReport().Install(nullptr);

  // Before the first box: a failed start-up shows its one box through it.
  QApplication app(argc, argv);
  // The X11 window class (the entry's StartupWMClass) and the Wayland app id
  // (the entry's id) let docks match the window to its desktop entry.
  QApplication::setApplicationName(QStringLiteral("vespar-downloader"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(vespar::kDesktopId));
  // Qt's own buttons and dialogs in the desktop's language.
  vespar::InstallQtTranslations();
  if (vespar::PreviewRequested()) return RunPreview(app);
  return RunWindow(app);
}
