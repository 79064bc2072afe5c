#pragma once

// Fake contents for screenshots and for looking at the skin without a
// server: VESPAR_UI_PREVIEW=1 in the environment fills the texts, both bars
// (with several parts on the current file's bar) and the details list.

namespace vespar {

class CFrameConfig;
class CParcelonDlg;
class CSkinImages;

// True when VESPAR_UI_PREVIEW is set to anything but "" or "0".
bool PreviewRequested();

void FillPreview(CParcelonDlg& dialog, const CFrameConfig& config, const CSkinImages& images);

}  // namespace vespar
