/*
 * Tests the skin loader against the compiled-in skin and against a temporary reskinning folder. It
 * checks that built-in pictures and strips have their table sizes, and that @2x pictures have
 * double the pixels but the same device-independent size. Replacements are used only when they
 * load at the right size, and a short replacement layout table is refused. Part counts come from
 * the table in use, and the font cell height follows the language. ReskinTest points the log at a
 * second temporary folder in SetUp and resets it in TearDown, so each test reads only its own log
 * lines through Log().
 */
#include "src/ui/skin_resources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QTemporaryDir>
#include <string>

#include "resources/resources.h"
#include "src/log/log.h"
#include "src/ui/controls/qt_test_application.h"

namespace vespar {
namespace {

// A default SkinSource uses only the compiled-in folder and table. The loop from 15001 to 15009
// compares the device-independent size of each of the nine pictures with SkinPictureSize.
TEST(SkinResourcesTest, BuiltInSkinHasEveryPictureAtItsSize) {
  CFrameConfig config;
  CSkinImages images;
  ASSERT_EQ(LoadSkinResources(SkinSource{}, &config, &images), 0);
  EXPECT_TRUE(config.tableLoaded);
  // 640 is the window width in the compiled-in table; the short-table case below expects the same
  // value when its replacement is refused.
  EXPECT_EQ(config.table.record(kRecWindow).n3, 640);
  for (int id = kPicEdgeHorizontal; id <= kPicBackground; ++id) {
    EXPECT_EQ(images.picture(id).deviceIndependentSize().toSize(), SkinPictureSize(id)) << id;
  }
  // Three of the seven strips are spot-checked: each holds five frames, the close strip at 21 x 21
  // and the choose-folder and pause strips at 100 x 32.
  static const struct {
    int index;
    QSize frame;
  } kStrips[] = {{kStripClose, {21, 21}}, {kStripChooseFolder, {100, 32}}, {kStripPause, {100, 32}}};
  for (const auto& s : kStrips) {
    EXPECT_EQ(images.strip(s.index).count(), 5) << s.index;
    EXPECT_EQ(images.strip(s.index).frameSize(), s.frame) << s.index;
  }
  EXPECT_FALSE(images.applicationIcon.isNull());
  // The palette's columns and its black top and bottom rows.
  const QImage palette = images.picture(kPicPalette).toImage();
  // The expected colour of each of the eight palette columns at row 9, between row 0 and row 17 of
  // the 8 x 18 picture, which must both be black.
  static const QRgb kColumns[8] = {0xFF000000, 0xFFFFFFFF, 0xFF2BDE51, 0xFFF6E800,
                                   0xFFF66E00, 0xFFE200F6, 0xFF3A00F6, 0xFF008080};
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(palette.pixel(x, 0), 0xFF000000u) << x;
    EXPECT_EQ(palette.pixel(x, 9), kColumns[x]) << x;
    EXPECT_EQ(palette.pixel(x, 17), 0xFF000000u) << x;
  }
}

// With high_density the loader takes the @2x background: 1268 x 768 device pixels, but still 634 x
// 384 device-independent, so layout in table pixels is unchanged. Strip frames are likewise
// reported in table pixels.
TEST(SkinResourcesTest, HighDensityScreensGetTheDoubleSizedPictures) {
  CFrameConfig config;
  CSkinImages images;
  SkinSource source;
  source.high_density = true;
  ASSERT_EQ(LoadSkinResources(source, &config, &images), 0);
  const QPixmap& background = images.picture(kPicBackground);
  EXPECT_EQ(background.size(), QSize(1268, 768));
  EXPECT_EQ(background.deviceIndependentSize().toSize(), QSize(634, 384));
  EXPECT_EQ(images.strip(kStripStart).frameSize(), QSize(100, 32));
}

class ReskinTest : public ::testing::Test {
 protected:
  // Both temporary folders must exist before the log is redirected. TearDown resets the log folder
  // so later tests do not log into this fixture's folder.
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    ASSERT_TRUE(logs_.isValid());
    SetLogFolderForTesting(logs_.path().toStdString());
  }
  void TearDown() override { SetLogFolderForTesting(""); }
  // Joins every file in the log folder, so a search finds a message whichever file it was written
  // to.
  std::string Log() {
    std::string text;
    for (const QString& name : QDir(logs_.path()).entryList(QDir::Files)) {
      QFile file(logs_.filePath(name));
      if (file.open(QIODevice::ReadOnly)) text += file.readAll().toStdString();
    }
    return text;
  }
  // Writes a single-colour RGB32 PNG of the given size into the reskinning folder under a
  // resource's file name.
  void WritePicture(const QString& name, QSize size, QRgb colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(folder_.filePath(name), "PNG"));
  }
  QTemporaryDir folder_;
  QTemporaryDir logs_;
};

// Three replacements cover the three outcomes. 15008 at its 8 x 18 size is used. 15009 at 100 x
// 100 falls back to the built-in 634 x 384 background. 15104, the strip at index 3 (start), does
// not decode and falls back to the built-in strip.
TEST_F(ReskinTest, ReplacementsOfTheRightSizeWinAndOthersFallBackLogged) {
  WritePicture("15008.png", {8, 18}, qRgb(10, 20, 30));     // right size: used
  WritePicture("15009.png", {100, 100}, qRgb(1, 2, 3));     // wrong size: built-in
  QFile broken(folder_.filePath("15104.png"));              // does not load: built-in
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a picture");
  broken.close();
  SkinSource source;
  source.override_folder = folder_.path();
  CFrameConfig config;
  CSkinImages images;
  ASSERT_EQ(LoadSkinResources(source, &config, &images), 0);
  // Pixel (3, 5) carries the replacement's fill colour only if the replacement palette was taken.
  EXPECT_EQ(images.picture(kPicPalette).toImage().pixel(3, 5), qRgb(10, 20, 30));
  EXPECT_EQ(images.picture(kPicBackground).size(), QSize(634, 384));
  // The built-in background in place of the rejected file means no pixel carries the replacement's
  // colour.
  EXPECT_NE(images.picture(kPicBackground).toImage().pixel(5, 5), qRgb(1, 2, 3));
  EXPECT_EQ(images.strip(kStripStart).frameSize(), QSize(100, 32));
  const std::string log = Log();
  // Each picture that falls back is named as its file is, with the size it must have.
  EXPECT_NE(log.find("15009.png in " + folder_.path().toStdString() +
                     " is 100x100, not 634x384"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("15104.png in " + folder_.path().toStdString() + " does not load"),
            std::string::npos)
      << log;
  // No log line mentions 15008, so a replacement that is taken leaves no trace in the log.
  EXPECT_EQ(log.find("15008"), std::string::npos) << log;
}

TEST_F(ReskinTest, AWrongDoubleSizedPictureIsLoggedByItsOwnName) {
  WritePicture("15009@2x.png", {634, 384}, qRgb(1, 2, 3));  // the 1x size where 2x belongs
  SkinSource source;
  source.override_folder = folder_.path();
  source.high_density = true;
  CFrameConfig config;
  CSkinImages images;
  ASSERT_EQ(LoadSkinResources(source, &config, &images), 0);
  EXPECT_EQ(images.picture(kPicBackground).deviceIndependentSize().toSize(), QSize(634, 384));
  const std::string log = Log();
  EXPECT_NE(log.find("15009@2x.png in " + folder_.path().toStdString() +
                     " is 634x384, not 1268x768"),
            std::string::npos)
      << log;
}

// 368 bytes is the shortest table accepted. The 200-byte case is refused and logged by file name,
// and the compiled-in width 640 stays in use.
TEST_F(ReskinTest, ReplacementLayoutTableIsUsedUnlessItIsShort) {
  static const struct {
    const char* name;
    int size;
    int want_width;
    bool logged;
  } kCases[] = {{"full table", 368, 500, false}, {"short table", 200, 640, true}};
  for (const auto& c : kCases) {
    QByteArray bytes(c.size, '\0');
    if (c.size >= 368) {
      // Byte 32 starts the record read back as kRecWindow. Its first byte is set, then 500 (0x1F4)
      // is written little-endian at offset 5: 0xF4 at byte 37 and 0x01 at byte 38.
      bytes[32] = 1;  // record 0: flag, then width 500 at offset 5
      bytes[32 + 5] = static_cast<char>(500 & 0xFF);
      bytes[32 + 6] = static_cast<char>(500 >> 8);
    }
    QFile file(folder_.filePath("frame_config.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    SkinSource source;
    source.override_folder = folder_.path();
    CFrameConfig config;
    CSkinImages images;
    EXPECT_EQ(LoadSkinResources(source, &config, &images), 0) << c.name;
    EXPECT_EQ(config.table.record(kRecWindow).n3, c.want_width) << c.name;
    EXPECT_EQ(Log().find("frame_config.bin") != std::string::npos, c.logged) << c.name;
  }
}

// The part counts come from the table in use, a replacement's included.
TEST_F(ReskinTest, PartCountsFollowTheTableInUse) {
  // The compiled-in bytes give the expected counts (header bytes 3 and 4) and also form the base
  // of the replacement. The replacement differs only in those two bytes, so it is long enough to
  // be accepted.
  const auto shipped = FrameConfigBytes();
  static const struct {
    const char* name;
    bool replaced;
    int parts, extra;
  } kCases[] = {
      {"compiled-in table", false, shipped[3], shipped[4]},
      {"replacement table", true, 3, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Removing the file first keeps the replacement written in an earlier case out of the
    // compiled-in case.
    QFile::remove(folder_.filePath("frame_config.bin"));
    if (c.replaced) {
      QByteArray bytes(reinterpret_cast<const char*>(shipped.data()),
                       static_cast<qsizetype>(shipped.size()));
      bytes[3] = static_cast<char>(c.parts);
      bytes[4] = static_cast<char>(c.extra);
      QFile file(folder_.filePath("frame_config.bin"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(bytes);
      file.close();
    }
    SkinSource source;
    source.override_folder = folder_.path();
    CFrameConfig config;
    CSkinImages images;
    ASSERT_EQ(LoadSkinResources(source, &config, &images), 0);
    const PartCounts counts = SkinPartCounts(config);
    EXPECT_EQ(counts.partsAtOnce, c.parts);
    EXPECT_EQ(counts.extraParts, c.extra);
  }
}

// For 0x0412 and 0x0409 the normal and bold fonts fill a 15-pixel cell; 0x0411 gets 14 pixels and
// charset 128. Ascent plus descent must lie within two pixels under the cell, for example 13 to 15
// for the 15-pixel cell.
TEST(SkinFontsTest, CellHeightsFollowTheLanguage) {
  static const struct {
    uint16_t language;
    int cell, charset;
  } kCases[] = {{0x0412, 15, 0}, {0x0409, 15, 0}, {0x0411, 14, 128}};
  for (const auto& c : kCases) {
    CFrameConfig config;
    config.CreateSkinFonts(c.language);
    EXPECT_EQ(config.cellHeight, c.cell) << std::hex << c.language;
    EXPECT_EQ(config.charset, c.charset) << std::hex << c.language;
    for (const QFont* font : {&config.normalFont, &config.boldFont}) {
      const QFontMetrics metrics(*font);
      EXPECT_LE(metrics.ascent() + metrics.descent(), c.cell) << std::hex << c.language;
      EXPECT_GE(metrics.ascent() + metrics.descent(), c.cell - 2) << std::hex << c.language;
      // Korean text must come from a face that has it.
      EXPECT_TRUE(metrics.inFont(QChar(0xD30C))) << "파 in " << font->family().toStdString();
    }
    EXPECT_EQ(config.normalFont.weight(), QFont::Normal);
    EXPECT_EQ(config.boldFont.weight(), QFont::Bold);
    // The large font must fit a 60-pixel cell, with the digit 0 advancing 18 to 22 pixels.
    const QFontMetrics large(config.largeFont);
    EXPECT_LE(large.ascent() + large.descent(), 60);
    EXPECT_NEAR(large.horizontalAdvance(QLatin1Char('0')), 20, 2);
  }
}

}  // namespace
}  // namespace vespar
