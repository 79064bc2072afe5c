// vespar-downloader: the skinned window. Takes no command-line arguments.

#include <QApplication>

#include "src/ui/dialog_preview.h"
#include "src/ui/parcelon_dlg.h"
#include "src/ui/skin_resources.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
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
