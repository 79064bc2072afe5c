/*
 * Loads the skinned window's layout table, pictures, image strips, icon and fonts into
 * CFrameConfig and CSkinImages. The table and each picture can come from an override folder, which
 * DefaultSkinSource reads from VESPAR_SKIN_DIR. If the override is absent, fails to load, has the
 * wrong size or is too short, the given or compiled-in data is used instead. Picture sizes come
 * from SkinPictureSize and are compared in device-independent pixels, so @2x files fit
 * high-density screens. A picture that fails even from the built-in source makes LoadSkinResources
 * return 1. FrameConfig and SkinImages hand out the process-wide instances that the loader fills.
 */
#include "src/ui/skin_resources.h"

#include <QByteArray>
#include <algorithm>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>

#include "resources/resources.h"
#include "src/log/log.h"

// The compiled-in pictures live in a static library: register them by hand.
static void InitSkinQtResources() { Q_INIT_RESOURCE(skin); }

namespace vespar {
namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }

// Loads `folder`/`name`.png (or its @2x twin first when asked). Null when
// neither loads. `*file` (when given) is the file name loaded, or tried last.
QPixmap LoadPng(const QString& folder, const QString& name, bool high_density,
                QString* file = nullptr) {
  QPixmap picture;
  // The @2x file is tried first. Setting its ratio to 2.0 halves its logical size, which is what
  // HasSize compares.
  if (high_density) {
    const QString path = folder + "/" + name + "@2x.png";
    if (file) *file = name + "@2x.png";
    if (QFile::exists(path) && picture.load(path, "PNG")) {
      picture.setDevicePixelRatio(2.0);
      return picture;
    }
  }
  const QString path = folder + "/" + name + ".png";
  // When the @2x attempt fails, *file ends as the plain name, so log messages name the last file
  // tried.
  if (file) *file = name + ".png";
  if (QFile::exists(path) && picture.load(path, "PNG")) return picture;
  return {};
}

bool HasSize(const QPixmap& picture, QSize size) {
  // Both logical sides must be whole numbers equal to the wanted size: a 16x36-pixel @2x palette
  // gives 8x18 and passes, while 16x37 gives 18.5 and fails.
  if (picture.isNull()) return false;
  const QSizeF logical = picture.deviceIndependentSize();
  return qRound(logical.width()) == size.width() && qRound(logical.height()) == size.height() &&
         logical.width() == qRound(logical.width()) && logical.height() == qRound(logical.height());
}

// The replacement when it loads with the right size, else the built-in
// picture when that does; null when neither.
QPixmap LoadPicture(const SkinSource& source, int id) {
  const QString name = QString::number(id);
  const QSize size = SkinPictureSize(id);
  if (!source.override_folder.isEmpty()) {
    const QString path = source.override_folder + "/" + name + ".png";
    const QString path2x = source.override_folder + "/" + name + "@2x.png";
    // The override is used only when a file for this id exists there, so a partial override folder
    // uses built-in pictures for the rest.
    if (QFile::exists(path) || QFile::exists(path2x)) {
      QString file;
      QPixmap picture = LoadPng(source.override_folder, name, source.high_density, &file);
      // An id with an empty SkinPictureSize accepts any picture that loads.
      if (size.isEmpty() ? !picture.isNull() : HasSize(picture, size)) return picture;
      if (picture.isNull()) {
        LogPrintf("skin: %s in %s does not load; the built-in picture is used",
                  Utf8(file).c_str(), Utf8(source.override_folder).c_str());
      } else {
        // The file's own name and the size it must have at its scale.
        const qreal scale = picture.devicePixelRatio();
        LogPrintf("skin: %s in %s is %dx%d, not %dx%d; the built-in picture is used",
                  Utf8(file).c_str(), Utf8(source.override_folder).c_str(),
                  picture.width(), picture.height(), qRound(size.width() * scale),
                  qRound(size.height() * scale));
      }
    }
  }
  QPixmap picture = LoadPng(source.builtin, name, source.high_density);
  if (picture.isNull()) {
    LogPrintf("skin: picture %s does not load", Utf8(name).c_str());
    return {};
  }
  // A built-in picture of the wrong size is dropped instead of drawn, which makes
  // LoadSkinResources return 1.
  if (!size.isEmpty() && !HasSize(picture, size)) {
    const QSizeF got = picture.deviceIndependentSize();
    LogPrintf("skin: picture %s is %gx%g, not %dx%d; it is not drawn", Utf8(name).c_str(),
              got.width(), got.height(), size.width(), size.height());
    return {};
  }
  return picture;
}

QByteArray LoadTable(const SkinSource& source) {
  if (!source.override_folder.isEmpty()) {
    QFile file(source.override_folder + "/frame_config.bin");
    if (file.exists()) {
      if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // A table shorter than kFrameConfigSize is refused; a longer one is passed on whole.
        if (bytes.size() >= static_cast<qsizetype>(kFrameConfigSize)) return bytes;
        LogPrintf("skin: frame_config.bin in %s has %lld bytes, fewer than %zu; the built-in "
                  "table is used",
                  Utf8(source.override_folder).c_str(), static_cast<long long>(bytes.size()),
                  kFrameConfigSize);
      } else {
        LogPrintf("skin: frame_config.bin in %s does not open; the built-in table is used",
                  Utf8(source.override_folder).c_str());
      }
    }
  }
  // Without a usable override, a table given in the source takes precedence over the compiled-in
  // bytes.
  if (source.table_given) return source.table;
  const auto builtin = FrameConfigBytes();
  return QByteArray(reinterpret_cast<const char*>(builtin.data()),
                    static_cast<qsizetype>(builtin.size()));
}

// The largest pixel size whose ascent plus descent fits `cell`.
QFont FitFont(int cell, QFont::Weight weight) {
  QFont font(QStringLiteral("NanumGothic"));
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(weight);
  // The loop walks down one pixel at a time from the cell height; if nothing above 5 fits, the
  // font ends at pixel size 5.
  for (int size = cell; size > 4; --size) {
    font.setPixelSize(size);
    const QFontMetrics metrics(font);
    if (metrics.ascent() + metrics.descent() <= cell) break;
  }
  return font;
}

}  // namespace

QSize SkinPictureSize(int id) {
  switch (id) {
    case kPicEdgeHorizontal: return {1, 3};
    case kPicCornerTopLeft:
    case kPicCornerTopRight:
    case kPicCornerBottomLeft:
    case kPicCornerBottomRight: return {3, 3};
    case kPicEdgeVertical: return {3, 1};
    case kPicTitleBand: return {1, 47};
    case kPicPalette: return {8, 18};
    case kPicBackground: return {634, 384};
    case kPicFirstStrip: return {105, 21};
  }
  // Strip ids after kPicFirstStrip and below kPicFirstStrip + kSkinStripCount are 500 by 32. Any
  // other id gets an empty size, which LoadPicture treats as no size check.
  if (id > kPicFirstStrip && id < kPicFirstStrip + kSkinStripCount) return {500, 32};
  return {};
}

void CFrameConfig::CreateSkinFonts(uint16_t language_id) {
  // Language id 0x0411 selects a 14-pixel cell and charset 128; every other id gets 15 and 0.
  const bool japanese = language_id == 0x0411;
  cellHeight = japanese ? 14 : 15;
  charset = japanese ? 128 : 0;
  normalFont = FitFont(cellHeight, QFont::Normal);
  boldFont = FitFont(cellHeight, QFont::Bold);
  largeFont = FitFont(60, QFont::Bold);
  // Width 20: stretch the face so a digit is about 20 pixels wide.
  const int digit = QFontMetrics(largeFont).horizontalAdvance(QLatin1Char('0'));
  // QFont stretch is a percentage: a '0' 40 pixels wide gives 100*20/40 = 50, bringing it to about
  // 20 pixels. The clamp keeps the value within Qt's 1..4000 range.
  if (digit > 0) largeFont.setStretch(std::clamp(100 * 20 / digit, 1, 4000));
}

const QPixmap& CSkinImages::picture(int id) const {
  static const QPixmap kNone;
  const int index = id - kPicEdgeHorizontal;
  // Pictures are indexed from kPicEdgeHorizontal; an id outside the table returns a shared null
  // pixmap instead of reading past the array.
  if (index < 0 || index >= kSkinPictureCount) return kNone;
  return pictures[static_cast<size_t>(index)];
}

const ImageStrip& CSkinImages::strip(int index) const {
  static const ImageStrip kNone;
  if (index < 0 || index >= kSkinStripCount) return kNone;
  return strips[static_cast<size_t>(index)];
}

SkinSource DefaultSkinSource() {
  SkinSource source;
  source.override_folder = qEnvironmentVariable("VESPAR_SKIN_DIR");
  // high_density is false when no application object exists yet.
  source.high_density = qApp != nullptr && qApp->devicePixelRatio() > 1.0;
  return source;
}

int LoadSkinResources(const SkinSource& source, CFrameConfig* config, CSkinImages* images) {
  // The compiled-in resources are registered before the table and pictures are read.
  InitSkinQtResources();
  const QByteArray bytes = LoadTable(source);
  if (!ParseFrameConfig({reinterpret_cast<const unsigned char*>(bytes.constData()),
                         static_cast<size_t>(bytes.size())},
                        &config->table)) {
    LogPrintf("skin: the layout table has %lld bytes, fewer than %zu; nothing is shown",
              static_cast<long long>(bytes.size()), kFrameConfigSize);
    return 1;
  }
  // tableLoaded is set before the pictures load, so even if a picture fails, SkinPartCounts uses
  // the parsed table.
  config->tableLoaded = true;
  for (int i = 0; i < kSkinPictureCount; ++i) {
    QPixmap picture = LoadPicture(source, kPicEdgeHorizontal + i);
    // The first failing picture returns 1, leaving earlier slots filled and later ones unchanged.
    if (picture.isNull()) return 1;
    images->pictures[static_cast<size_t>(i)] = picture;
  }
  for (int i = 0; i < kSkinStripCount; ++i) {
    const QPixmap picture = LoadPicture(source, kPicFirstStrip + i);
    if (picture.isNull()) return 1;
    images->strips[static_cast<size_t>(i)] = ImageStrip(picture, 5);
  }
  // The icon: every size found, so the window system picks a sharp one.
  QIcon icon;
  // The override folder is searched first. The loop stops at the first folder that yields any icon
  // size, so the two folders' sizes are never mixed.
  for (const QString& folder : {source.override_folder, source.builtin}) {
    if (folder.isEmpty()) continue;
    for (const char* name : {"/201.png", "/201@2x.png"}) {
      const QPixmap picture(folder + name);
      if (!picture.isNull()) icon.addPixmap(picture);
    }
    if (!icon.isNull()) break;
  }
  if (icon.isNull()) LogPrintf("skin: icon 201 does not load");
  images->applicationIcon = icon;
  return 0;
}

PartCounts SkinPartCounts(const CFrameConfig& config) {
  // Until a table has loaded, the counts come from FrameConfigPartsAtOnce and
  // FrameConfigExtraParts.
  if (!config.tableLoaded) return PartCounts{FrameConfigPartsAtOnce(), FrameConfigExtraParts()};
  return PartCounts{config.table.partsAtOnce(), config.table.extraParts()};
}

CFrameConfig& FrameConfig() {
  // This function-local static is created on the first call and shared by every caller for the
  // rest of the process.
  static CFrameConfig config;
  return config;
}

CSkinImages& SkinImages() {
  static CSkinImages images;
  return images;
}

}  // namespace vespar
