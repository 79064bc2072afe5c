// vespar-downloader: the skinned window. Takes no command-line arguments.

#include <QApplication>

#include "src/ui/desktop_id.h"
#include "src/ui/dialog_preview.h"
#include "src/ui/parcelon_dlg.h"
#include "src/ui/skin_resources.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The X11 window class (the entry's StartupWMClass) and the Wayland app id
  // (the entry's id) let docks match the window to its desktop entry.
  QApplication::setApplicationName(QStringLiteral("vespar-downloader"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(vespar::kDesktopId));
  using namespace vespar;
  CFrameConfig& config = FrameConfig();
  CSkinImages& images = SkinImages();
  LoadSkinResources(DefaultSkinSource(), &config, &images);
  config.CreateSkinFonts(0);
  CParcelonDlg dialog(config, images);
  if (PreviewRequested()) FillPreview(dialog, config, images);
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  return app.exec();
}
