#pragma once

// The skin as the window reads it: the layout table with the three skin fonts
// (CFrameConfig) and the pictures with the button image strips (CSkinImages).
// Both are compiled in (the pictures through Qt's resource system, ":/skin");
// when VESPAR_SKIN_DIR names a folder, a file there with a resource's name
// ("frame_config.bin", "15001.png" ... "15107.png", "201.png", each picture
// optionally also as NAME@2x.png) replaces that resource. A replacement that
// does not load or has the wrong size is logged and the built-in one is used.

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <array>
#include <cstdint>

#include "src/engine/download_manager.h"
#include "src/ui/controls/image_strip.h"
#include "src/ui/frame_config.h"

namespace vespar {

// Picture numbers.
enum SkinPictureId : int {
  kPicEdgeHorizontal = 15001,  // 1 x 3, top and bottom frame edge
  kPicCornerTopLeft = 15002,
  kPicCornerTopRight = 15003,
  kPicEdgeVertical = 15004,  // 3 x 1, left and right frame edge
  kPicCornerBottomLeft = 15005,
  kPicCornerBottomRight = 15006,
  kPicTitleBand = 15007,  // 1 x 47
  kPicPalette = 15008,    // 8 x 18 progress palette
  kPicBackground = 15009,  // 634 x 384
  kPicFirstStrip = 15101,  // 15101 to 15107, five frames each
  kIconApplication = 201,
};
inline constexpr int kSkinPictureCount = 9;
inline constexpr int kSkinStripCount = 7;

// Image strips by index: 0 close, 1 choose folder, 2 open folder, 3 start,
// 4 show details, 5 cancel, 6 pause.
enum SkinStripIndex : int {
  kStripClose = 0, kStripChooseFolder = 1, kStripOpenFolder = 2, kStripStart = 3,
  kStripDetails = 4, kStripCancel = 5, kStripPause = 6,
};

// Size, in the table's pixels, that picture `id` must have (15001-15009,
// 15101-15107); an empty size for any other number.
QSize SkinPictureSize(int id);

class CFrameConfig {
 public:
  // Creates the three fonts for the language: a Korean-capable sans-serif
  // (NanumGothic) whose ascent plus descent fills a 15-pixel cell, or a
  // 14-pixel cell with charset 128 for 0x0411; the large font fills a
  // 60-pixel cell with digits about 20 pixels wide.
  void CreateSkinFonts(uint16_t language_id);

  FrameConfigTable table;
  bool tableLoaded = false;  // false: the table was refused, every record is zero
  QFont normalFont;
  QFont boldFont;
  QFont largeFont;
  int cellHeight = 0;  // 15, or 14 for 0x0411; 0 before CreateSkinFonts
  int charset = 0;     // 0, or 128 for 0x0411 (kept for the record; Qt picks faces by script)
};

class CSkinImages {
 public:
  // Null when the picture is missing (the element it draws stays undrawn).
  const QPixmap& picture(int id) const;
  const ImageStrip& strip(int index) const;

  std::array<QPixmap, kSkinPictureCount> pictures;  // 15001 to 15009
  std::array<ImageStrip, kSkinStripCount> strips;   // from 15101 to 15107
  QIcon applicationIcon;
};

// Where the loader looks: `builtin` is the compiled-in folder (":/skin"),
// `override_folder` the reskinning folder (empty: none). `high_density`
// prefers NAME@2x.png files where they exist.
struct SkinSource {
  QString builtin = QStringLiteral(":/skin");
  QString override_folder;
  bool high_density = false;
  // The layout table when no replacement file is given; the compiled-in
  // table when empty.
  QByteArray table;
  bool table_given = false;
};

// The source the program uses: the compiled-in skin, VESPAR_SKIN_DIR, and
// @2x pictures when the screen's pixel ratio is above 1.
SkinSource DefaultSkinSource();

// Loads the layout table, then pictures 15001 to 15009 and strips 15101 to
// 15107 in that order, then icon 201. Returns 0 on success, 1 when the table
// is missing or shorter than 368 bytes (nothing else is loaded) or a built-in
// picture fails to load (the loader stops there; what loaded stays).
int LoadSkinResources(const SkinSource& source, CFrameConfig* config, CSkinImages* images);

// The part counts of the layout table in use (header bytes 3 and 4): a
// replacement table's counts when VESPAR_SKIN_DIR gives one, else the
// compiled-in table's.
PartCounts SkinPartCounts(const CFrameConfig& config);

// The process-wide skin, filled at start-up and read-only afterwards.
CFrameConfig& FrameConfig();
CSkinImages& SkinImages();

}  // namespace vespar
