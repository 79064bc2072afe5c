// vespar-downloader: the skinned window. Takes no command-line arguments
// but --help and --version.

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QMessageBox>
#include <QSocketNotifier>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/resources.h"
#include "src/app/mini_dump.h"
#include "src/app/saved_download.h"
#include "src/app/single_instance.h"
#include "src/app/startup.h"
#include "src/app/stop_signals.h"
#include "src/bootstrap/globals.h"
#include "src/engine/download_manager.h"
#include "src/engine/resume_location.h"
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

#ifndef VESPAR_VERSION
#define VESPAR_VERSION "1.0.0"
#endif

namespace {

constexpr int kExitFailed = 1;

constexpr char kUsage[] =
    "Usage: vespar-downloader\n"
    "Opens the download window: fetches the configuration, downloads the game client into\n"
    "the chosen folder and starts its installer. It needs a desktop (X11 or Wayland);\n"
    "without one, vespar-console downloads from a terminal.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Environment: VESPAR_CONFIG_URL (the configuration URL), VESPAR_SKIN_DIR (pictures\n"
    "replacing the built-in skin), VESPAR_UI_PREVIEW=1 (made-up contents, no engine).\n"
    "Exit status: 0 when complete or closed; 1 when start-up fails or there is no\n"
    "display; 128 + the signal number after SIGTERM, SIGINT or SIGHUP.\n";

constexpr char kNoDisplay[] =
    "vespar-downloader: no display to open the window on (neither DISPLAY nor "
    "WAYLAND_DISPLAY is set); vespar-console downloads from a terminal\n";

// Set while the application object connects to the display: a fatal message
// of Qt's then means there is no usable display, which is said in one line
// and ends the program without a crash report.
std::atomic<bool> g_openingDisplay{false};
QtMessageHandler g_qtHandler = nullptr;

// What Qt said first while connecting: its own reason ("could not connect
// to display :1"), clearer than the fatal message that follows it.
QByteArray& FirstDisplayWarning() {
  static QByteArray warning;
  return warning;
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_openingDisplay.load()) {
    const QByteArray first = message.section(QLatin1Char('\n'), 0, 0).toUtf8();
    if (type != QtFatalMsg) {
      // Kept for the one line below and the log, not printed on their own.
      if (FirstDisplayWarning().isEmpty()) FirstDisplayWarning() = first;
      vespar::LogPrintf("Qt: %s", first.constData());
      return;
    }
    const QByteArray& reason = FirstDisplayWarning().isEmpty() ? first : FirstDisplayWarning();
    std::fprintf(stderr,
                 "vespar-downloader: the window cannot be opened (%s); vespar-console "
                 "downloads from a terminal\n",
                 reason.constData());
    std::_Exit(kExitFailed);
  }
  if (g_qtHandler) {
    g_qtHandler(type, context, message);
  } else {
    qt_message_output(type, context, message);
  }
}

// A platform named in QT_QPA_PLATFORM (offscreen, say) needs no display;
// else X11 or Wayland needs its variable.
bool DisplayNamed() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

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
    case SingleInstanceLock::Result::kHeldElsewhere: {
      if (CallFirstInstance(InstanceSocketPath())) return 0;
      // No window answers: the console downloads (or a window is still
      // starting). A click on the launcher must not seem to do nothing.
      const QString text =
          QStringLiteral("A download is already running (vespar-console or another window; "
                         "lock %1). This window opens once it has ended.")
              .arg(QString::fromStdString(InstanceLockPath()));
      std::fprintf(stderr, "vespar-downloader: %s\n", text.toUtf8().constData());
      LogPrintf("%s", text.toUtf8().constData());
      QMessageBox::information(nullptr, QString::fromStdU16String(ApplicationTitle), text);
      return 0;
    }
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
    // The player's speed limit is kept for the next start (XDG config folder).
    const QString settingsFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/vespar-downloader");
    QDir().mkpath(settingsFolder);
    dialog.SetSettingsPath(settingsFolder + QStringLiteral("/settings.ini"));
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    // The one resume file keeps one download: a list without any of the
    // saved files gives that download up, which the window says first.
    const SavedDownload saved = ReadSavedDownload(DefaultResumeLocation().file);
    if (const GivenUp why = SavedDownloadGivenUp(saved, {}, DownloadNames);
        why != GivenUp::kNothing) {
      const QString text = QString::fromStdU16String(GivenUpText(saved, why, {}));
      LogPrintf("%s", text.toUtf8().constData());
      auto* box = new QMessageBox(QMessageBox::Information, QString::fromStdU16String(ApplicationTitle),
                                  text, QMessageBox::Ok, &dialog);
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->open();
    }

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
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs("vespar-downloader " VESPAR_VERSION "\n", stdout);
      return 0;
    }
  }
  if (!DisplayNamed()) {
    std::fputs(kNoDisplay, stderr);
    return kExitFailed;
  }
  const std::string dump_path = vespar::WritableProgramFolder() + "/RiVizaVudiduve.dmp";
  CrashReport().SetDumpPath(dump_path.c_str());
  CrashReport().Install(nullptr);

  // Before the first box: a failed start-up shows its one box through it.
  g_qtHandler = qInstallMessageHandler(&OnQtMessage);
  g_openingDisplay = true;
  QApplication app(argc, argv);
  g_openingDisplay = false;
  // The X11 window class (the entry's StartupWMClass) and the Wayland app id
  // (the entry's id) let docks match the window to its desktop entry.
  QApplication::setApplicationName(QStringLiteral("vespar-downloader"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(vespar::kDesktopId));
  // Qt's own buttons and dialogs in the desktop's language.
  vespar::InstallQtTranslations();
  if (vespar::PreviewRequested()) return RunPreview(app);
  return RunWindow(app);
}
