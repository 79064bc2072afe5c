/*
 * Fills the window with fixed sample values when the preview environment variable asks for it.
 * These are the value texts, a current-file bar split into three part segments, and the overall
 * bar. A sample details list is added too, when the preview list header is present at build time.
 */
#include "src/ui/dialog_preview.h"

#include <QString>
#include <cstdint>

#include "src/ui/parcelon_dlg.h"
#include "src/ui/skin_resources.h"

#if __has_include("src/ui/controls/progress_list_preview.h")
#include "src/ui/controls/progress_list_preview.h"
#define VESPAR_HAVE_LIST_PREVIEW 1
#endif

namespace vespar {

bool PreviewRequested() {
  const QString value = qEnvironmentVariable("VESPAR_UI_PREVIEW");
  return !value.isEmpty() && value != QStringLiteral("0");
}

void FillPreview(CParcelonDlg& dialog, const CFrameConfig& config, const CSkinImages& images) {
  dialog.text(kTextFileValue).SetText(QStringLiteral("Data/Maps/field_03_ruins.pak"));
  dialog.text(kTextSpeedValue).SetText(QStringLiteral("2.41 MB/s"));
  dialog.text(kTextRemainValue).SetText(QString::fromUtf16(u"3분 12초"));
  dialog.text(kTextElapsedValue).SetText(QString::fromUtf16(u"1분 05초"));
  dialog.text(kTextFolderValue).SetText(QStringLiteral("/home/player/Games/Vespar"));

  // The current file in three parts; the keys stand for the parts' records.
  static const int kParts[3] = {};
  // Three 16,000,000-byte parts make up the 48,000,000-byte file. Their done counts sum to
  // 29,400,000 bytes, which is the 28.0 MB in the left text, while 45.8 MB is the total; both are
  // in units of 1,048,576 bytes.
  CSkinProgressBar& file = dialog.bar(0);
  file.total = 48'000'000;
  static const struct {
    int64_t start, done;
    int16_t colour;
  } kSegments[] = {{0, 13'500'000, 3}, {16'000'000, 9'800'000, 4}, {32'000'000, 6'100'000, 6}};
  for (int i = 0; i < 3; ++i) {
    const auto& s = kSegments[i];
    // Each segment is keyed by the address of its own kParts element; because the array is static,
    // these addresses stay valid and distinct.
    file.AddSegment(reinterpret_cast<uintptr_t>(&kParts[i]), s.start, s.start + 16'000'000, s.done,
                    s.colour);
  }
  dialog.text(kTextBar1Left).SetText(QStringLiteral("28.0 MB"));
  dialog.text(kTextBar1Right).SetText(QStringLiteral("45.8 MB"));

  CSkinProgressBar& all = dialog.bar(1);
  all.total = 2'094'000'000;
  // Only a segment with key 0 that is already on the bar gets its done count; none is added.
  if (ProgressSegment* s = all.FindSegment(0)) s->done = 1'298'280'000;
  dialog.text(kTextBar2Left).SetText(QStringLiteral("1.21 GB"));
  dialog.text(kTextBar2Right).SetText(QStringLiteral("1.95 GB"));

#ifdef VESPAR_HAVE_LIST_PREVIEW
  dialog.SetListWidget(CreatePreviewProgressList(&dialog, images.picture(kPicPalette),
                                                 config.normalFont, config.boldFont));
#else
  (void)config;
  (void)images;
#endif
  dialog.update();
}

}  // namespace vespar
