/*
 * Tests that build the window from the shipped skin table and check its size, its pixels, its
 * buttons, the details toggle, dragging and closing. LoadSkin copies the table bytes and can patch
 * them first through Record, SetFlag and SetNumber, then loads the pictures. Pixel checks compare
 * window grabs either with fixed colours or with pixels read from the loaded pictures through
 * PicturePixel. Each test creates its own skin and dialog, so a patch made in one case does not
 * reach the next.
 */
#include "src/ui/parcelon_dlg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "resources/resources.h"
#include "src/ui/controls/qt_test_application.h"
#include "src/ui/controls/xen_button.h"
#include "src/ui/skin_resources.h"

namespace vespar {
namespace {

using TableEdit = std::function<void(std::vector<unsigned char>&)>;

// Finds a layout record after the table header: record r starts at kFrameConfigHeaderSize + r *
// kLayoutRecordSize.
unsigned char* Record(std::vector<unsigned char>& bytes, int record) {
  return bytes.data() + kFrameConfigHeaderSize + record * kLayoutRecordSize;
}
// A record's first byte is its flag; setting it to 0 is how the flag-zero test disables an
// element.
void SetFlag(std::vector<unsigned char>& bytes, int record, unsigned char flag) {
  Record(bytes, record)[0] = flag;
}
// The numbers follow the flag byte, 2 bytes each, low byte first. Number 3 sits at offset 7 in the
// record, and 129 is written as 0x81, 0x00.
void SetNumber(std::vector<unsigned char>& bytes, int record, int which, int16_t value) {
  unsigned char* p = Record(bytes, record) + 1 + 2 * which;
  p[0] = static_cast<unsigned char>(value & 0xFF);
  p[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

// Holds what the loader fills in. loaded stays -1 until LoadSkinResources returns; the tests
// expect 0 for the shipped table and 1 for a short table or a missing picture.
struct Skin {
  CFrameConfig config;
  CSkinImages images;
  int loaded = -1;
};

// The edit runs on a copy of the shipped bytes, and table_given tells the loader to use them.
// Fonts are created only after the load has set up the config.
std::unique_ptr<Skin> LoadSkin(const TableEdit& edit = {}, SkinSource source = {}) {
  auto skin = std::make_unique<Skin>();
  const auto shipped = FrameConfigBytes();
  std::vector<unsigned char> bytes(shipped.begin(), shipped.end());
  if (edit) edit(bytes);
  source.table = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                            static_cast<qsizetype>(bytes.size()));
  source.table_given = true;
  skin->loaded = LoadSkinResources(source, &skin->config, &skin->images);
  skin->config.CreateSkinFonts(0);
  return skin;
}

// Reads a pixel from a loaded picture, the value a grab of the window is expected to show.
QRgb PicturePixel(const Skin& skin, int id, int x, int y) {
  return skin.images.picture(id).toImage().pixel(x, y);
}

// Converting to RGB32 makes pixel() return opaque 0xFF-alpha values that match the constants
// below.
QImage Grab(CParcelonDlg& dialog) { return dialog.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The frame is 3 pixels thick, so the background starts at (3,3): window pixel (636,386) shows
// background pixel (633,383).
TEST(ParcelonDlgTest, FramePiecesAndBackgroundSitWhereTheLayoutRulesPutThem) {
  auto skin = LoadSkin();
  ASSERT_EQ(skin->loaded, 0);
  CParcelonDlg dialog(skin->config, skin->images);
  EXPECT_EQ(dialog.size(), QSize(640, 390));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vespar Downloader"));
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  const QImage image = Grab(dialog);
  static const struct {
    const char* where;
    int x, y;
    QRgb want;
  } kCases[] = {
      {"top edge, outer row", 100, 0, 0xFFF9F7F6},
      {"top edge, middle row", 100, 1, 0xFFF2EEED},
      {"top edge, inner row", 100, 2, 0xFFC2BEBE},
      {"bottom edge, outer row", 100, 389, 0xFFC2BEBE},
      {"bottom edge, inner row", 100, 387, 0xFFF9F7F6},
      {"left edge, outer column", 0, 200, 0xFFF5F2F1},
      {"left edge, inner column", 2, 200, 0xFFCFCBCB},
      {"right edge, outer column", 639, 200, 0xFFCFCBCB},
      {"right edge, inner column", 637, 200, 0xFFF5F2F1},
  };
  for (const auto& c : kCases) EXPECT_EQ(image.pixel(c.x, c.y), c.want) << c.where;

  // Each corner picture is 3 pixels wide; the bottom-right one starts at (637,387), three pixels
  // in from the 640 by 390 edges.
  static const struct {
    const char* where;
    int x, y, picture, px, py;
  } kPictures[] = {
      {"top-left corner", 0, 0, kPicCornerTopLeft, 0, 0},
      {"top-left corner inside", 2, 2, kPicCornerTopLeft, 2, 2},
      {"top-right corner", 639, 0, kPicCornerTopRight, 2, 0},
      {"bottom-left corner", 0, 389, kPicCornerBottomLeft, 0, 2},
      {"bottom-right corner", 637, 387, kPicCornerBottomRight, 0, 0},
      {"background's first pixel", 3, 3, kPicBackground, 0, 0},
      {"background's last pixel", 636, 386, kPicBackground, 633, 383},
      {"background in the title strip", 300, 20, kPicBackground, 297, 17},
  };
  for (const auto& c : kPictures) {
    EXPECT_EQ(image.pixel(c.x, c.y), PicturePixel(*skin, c.picture, c.px, c.py)) << c.where;
  }
}

// bar(1) is the second bar. Its percent text has two decimals and the large readout has one. The
// stripe starts at column 49, and its length follows done/total over 300 columns: 50/100 gives
// 150, so column 199 is the first white one, and 1/3 gives 100.
TEST(ParcelonDlgTest, BarTwoDrivesTheLargeReadout) {
  auto skin = LoadSkin();
  CParcelonDlg dialog(skin->config, skin->images);
  static const struct {
    int64_t total, done;
    const char* percent;
    const char* readout;
    int stripe_end;  // first column after the stripe
  } kCases[] = {
      {100, 50, "50.00%", "50.0", 48 + 1 + 150},
      {3, 1, "33.33%", "33.3", 48 + 1 + 100},
  };
  for (const auto& c : kCases) {
    dialog.bar(1).total = c.total;
    dialog.bar(1).FindSegment(0)->done = c.done;
    const QImage image = Grab(dialog);
    EXPECT_EQ(dialog.bar(1).percentText(), QString(c.percent));
    EXPECT_EQ(dialog.text(kTextLargePercent).text(), QString(c.readout));
    // A row inside the bar, used to sample the stripe and the empty part after it.
    const int row = 282 + 12;
    EXPECT_EQ(image.pixel(49, row), 0xFF2BDE51u) << c.percent;
    EXPECT_EQ(image.pixel(c.stripe_end - 1, row), 0xFF2BDE51u) << c.percent;
    EXPECT_EQ(image.pixel(c.stripe_end, row), 0xFFFFFFFFu) << c.percent;
  }
  EXPECT_EQ(dialog.bar(1).TextRect(), QRect(48, 281, 302, 16));
  EXPECT_EQ(dialog.text(kTextLargePercent).rect(), QRect(274, 110, 112, 60));
  EXPECT_EQ(dialog.text(kTextPercentSign).rect(), QRect(386, 145, 20, 20));
  EXPECT_EQ(dialog.text(kTextBar2Separator).rect(), QRect(48 + 150 - 4, 302, 9, 20));
}

// Numbers 1 and 3 of the file-value record give its vertical bounds. Written in either order they
// give the same rect, with top 100 and height 29, and draw identically.
TEST(ParcelonDlgTest, TextAreaWithItsVerticalNumbersSwappedDrawsTheSame) {
  auto ordered = LoadSkin([](auto& b) {
    SetNumber(b, kRecFileValue, 1, 100);
    SetNumber(b, kRecFileValue, 3, 129);
  });
  auto swapped = LoadSkin([](auto& b) {
    SetNumber(b, kRecFileValue, 1, 129);
    SetNumber(b, kRecFileValue, 3, 100);
  });
  CParcelonDlg a(ordered->config, ordered->images);
  CParcelonDlg b(swapped->config, swapped->images);
  EXPECT_EQ(a.text(kTextFileValue).rect(), QRect(128, 100, 172, 29));
  EXPECT_EQ(b.text(kTextFileValue).rect(), QRect(128, 100, 172, 29));
  const QImage empty = Grab(a);
  a.text(kTextFileValue).SetText(QStringLiteral("client_0042.pak"));
  b.text(kTextFileValue).SetText(QStringLiteral("client_0042.pak"));
  const QImage drawn = Grab(a);
  EXPECT_NE(drawn, empty);
  EXPECT_EQ(Grab(b), drawn);
}

// Each case clears one record's flag and checks that its element is neither created nor drawn. The
// background lambda takes away the 3-pixel frame offset.
TEST(ParcelonDlgTest, RecordsWithFlagZeroCreateAndDrawNothing) {
  static const struct {
    const char* name;
    int record;
  } kCases[] = {
      {"choose folder button", kRecChooseFolder}, {"start and pause", kRecStart},
      {"progress bar 1", kRecBar1},               {"readout", kRecPercent},
      {"details", kRecList},
  };
  for (const auto& c : kCases) {
    auto skin = LoadSkin([&](auto& b) { SetFlag(b, c.record, 0); });
    CParcelonDlg dialog(skin->config, skin->images);
    dialog.bar(1).total = 100;
    dialog.bar(1).FindSegment(0)->done = 50;
    const QImage image = Grab(dialog);
    auto background = [&](int x, int y) { return PicturePixel(*skin, kPicBackground, x - 3, y - 3); };
    switch (c.record) {
      case kRecChooseFolder:
        EXPECT_EQ(dialog.button(kCmdChooseFolder), nullptr) << c.name;
        EXPECT_NE(dialog.button(kCmdDetails), nullptr) << c.name;
        EXPECT_EQ(image.pixel(440, 320), background(440, 320)) << c.name;
        break;
      case kRecStart:
        EXPECT_EQ(dialog.button(kCmdStart), nullptr) << c.name;
        EXPECT_EQ(dialog.button(kCmdPause), nullptr) << c.name;
        break;
      case kRecBar1:
        for (int x = 48; x < 350; x += 10) {
          EXPECT_EQ(image.pixel(x, 240), background(x, 240)) << c.name << " x " << x;
        }
        break;
      case kRecPercent:
        EXPECT_EQ(dialog.bar(1).linkedText, nullptr) << c.name;
        for (int y = 110; y < 170; y += 3) {
          for (int x = 274; x < 406; x += 3) {
            ASSERT_EQ(image.pixel(x, y), background(x, y)) << c.name << " at " << x << "," << y;
          }
        }
        break;
      // With the list record off, toggling details changes neither the size nor the position.
      case kRecList: {
        const QPoint at = dialog.pos();
        dialog.ToggleDetails();
        EXPECT_FALSE(dialog.detailsShown()) << c.name;
        EXPECT_EQ(dialog.size(), QSize(640, 390)) << c.name;
        EXPECT_EQ(dialog.pos(), at) << c.name;
        break;
      }
    }
  }
  // The shipped table creates no open-folder button.
  auto shipped = LoadSkin();
  // Shipped start-up state: pause is hidden and start is disabled.
  CParcelonDlg dialog(shipped->config, shipped->images);
  EXPECT_EQ(dialog.button(kCmdOpenFolder), nullptr);
  EXPECT_NE(dialog.button(kCmdClose), nullptr);
  EXPECT_TRUE(dialog.button(kCmdPause)->isHidden());
  EXPECT_EQ(dialog.button(kCmdStart)->skinState(), cXenButton::kDisabled);
  EXPECT_EQ(dialog.button(kCmdCancel)->geometry(), QRect(528, 340, 100, 32));
  EXPECT_EQ(dialog.button(kCmdDetails)->accessibleName(), QString::fromUtf16(u"자세히 보기"));
}

// Showing details grows the height from 390 to 550 and keeps the top-left corner in place.
// Invoking click goes through the button's own command path.
TEST(ParcelonDlgTest, DetailsGrowTheWindowAndShrinkItBackInPlace) {
  auto skin = LoadSkin();
  CParcelonDlg dialog(skin->config, skin->images);
  dialog.move(100, 80);
  dialog.show();
  const QPoint at = dialog.pos();
  QMetaObject::invokeMethod(dialog.button(kCmdDetails), "click");  // the button's own command
  EXPECT_TRUE(dialog.detailsShown());
  EXPECT_EQ(dialog.size(), QSize(640, 550));
  EXPECT_EQ(dialog.pos(), at);
  ASSERT_NE(dialog.listWidget(), nullptr);
  EXPECT_TRUE(dialog.listWidget()->isVisible());
  EXPECT_EQ(dialog.listWidget()->geometry(), QRect(10, 393, 620, 150));
  // Around the list: record 16's colour down to the bottom frame.
  dialog.listWidget()->hide();  // so the grab shows only the window's own paint
  // The grab is taken with the list hidden, so the fills around the list can be checked.
  const QImage image = Grab(dialog);
  static const struct {
    const char* where;
    int x, y;
  } kFills[] = {
      {"above the list", 100, 388}, {"left of the list", 5, 450}, {"right of the list", 633, 450},
      {"below the list", 100, 545}, {"left, bottom row", 3, 546},  {"right, bottom row", 636, 546},
  };
  for (const auto& c : kFills) EXPECT_EQ(image.pixel(c.x, c.y), 0xFFFFFFFFu) << c.where;
  // The bottom frame moves down to the new last row, 549.
  EXPECT_EQ(image.pixel(100, 549), 0xFFC2BEBEu) << "bottom frame at the new bottom";
  EXPECT_EQ(image.pixel(100, 386), PicturePixel(*skin, kPicBackground, 97, 383));
  dialog.listWidget()->show();

  // Toggling again hides the list and restores the 390-pixel height at the same position.
  dialog.ToggleDetails();
  EXPECT_FALSE(dialog.detailsShown());
  EXPECT_FALSE(dialog.listWidget()->isVisible());
  EXPECT_EQ(dialog.size(), QSize(640, 390));
  EXPECT_EQ(dialog.pos(), at);
  EXPECT_EQ(Grab(dialog).pixel(100, 389), 0xFFC2BEBEu);
}

// Byte 5 of the table holds the flags. Bit 0 adds the 3-pixel frame and bit 1 a 47-row title band,
// and the background starts below both: 3 + 47 = 50 with both bits set.
TEST(ParcelonDlgTest, SkinFlagsPlaceTheFrameTitleBandAndBackground) {
  static const struct {
    const char* name;
    unsigned char flags;
    int background_top;  // where the background picture starts
    bool frame;
  } kCases[] = {
      {"frame only (shipped)", 0x01, 3, true},
      {"nothing", 0x00, 0, false},
      {"frame and title band", 0x03, 3 + 47, true},
      {"title band only", 0x02, 47, false},
  };
  for (const auto& c : kCases) {
    auto skin = LoadSkin([&](auto& b) { b[5] = c.flags; });
    CParcelonDlg dialog(skin->config, skin->images);
    dialog.ToggleDetails();
    dialog.listWidget()->hide();
    const QImage image = Grab(dialog);
    // f is the frame thickness, 3 or 0.
    const int f = c.frame ? 3 : 0;
    EXPECT_EQ(image.pixel(f, c.background_top), PicturePixel(*skin, kPicBackground, 0, 0)) << c.name;
    EXPECT_EQ(image.pixel(f + 600, c.background_top + 40),
              PicturePixel(*skin, kPicBackground, 600, 40))
        << c.name;
    // The top-left pixel shows the frame colour if there is a frame, otherwise the band colour if
    // there is a band, otherwise the background.
    EXPECT_EQ(image.pixel(0, 0), c.frame ? 0xFFF9F7F6u : (c.flags & 0x02 ? 0xFFE5E5E5u
                                                                          : PicturePixel(*skin, kPicBackground, 0, 0)))
        << c.name;
    if (c.flags & 0x02) {
      // The band changes colour between rows f + 26 and f + 27.
      EXPECT_EQ(image.pixel(300, f + 26), 0xFFE5E5E5u) << c.name << ": band, upper part";
      EXPECT_EQ(image.pixel(300, f + 27), 0xFFFFFFFFu) << c.name << ": band, lower part";
    }
    // The details fills reach the frame, or the window's edges without one.
    EXPECT_EQ(image.pixel(f, 545), 0xFFFFFFFFu) << c.name;
    // The bottom-right fill pixel sits inside the frame when one is drawn, or at the window's
    // corner without one.
    EXPECT_EQ(image.pixel(639 - f, 549 - f), 0xFFFFFFFFu) << c.name;
  }
}

// A press, a move of (37, 21) and a release drag the window only when the press lands in rows 0 to
// 50. IsDragPoint must agree with the actual move for each case.
TEST(ParcelonDlgTest, DragsByTheTopFiftyRows) {
  auto skin = LoadSkin();
  static const struct {
    int y;
    bool moves;
  } kCases[] = {{0, true}, {50, true}, {51, false}, {200, false}};
  for (const auto& c : kCases) {
    CParcelonDlg dialog(skin->config, skin->images);
    dialog.move(100, 100);
    dialog.show();
    const QPoint start = dialog.pos();
    const QPointF local(300, c.y);
    const QPointF global = QPointF(start) + local;
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &press);
    const QPointF moved = global + QPointF(37, 21);
    QMouseEvent move(QEvent::MouseMove, local + QPointF(37, 21), moved, Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(37, 21), moved, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &release);
    EXPECT_EQ(CParcelonDlg::IsDragPoint(local.toPoint()), c.moves) << "y " << c.y;
    EXPECT_EQ(dialog.pos(), c.moves ? start + QPoint(37, 21) : start) << "y " << c.y;
  }
}

// Waits (at most 10 s) until the window has ended.
bool WaitEnded(const bool& ended) {
  // Allows at most 2000 rounds of 5 ms, so 10 s, for queued events such as the close to run.
  for (int i = 0; i < 2000 && !ended; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return ended;
}

// Enter, Return and Escape leave the window open. Close and Cancel both ask first: a Cancel answer
// keeps the window, and Ok ends and hides it. AnswerNextQuestion sets the reply for the next
// question box.
TEST(ParcelonDlgTest, CloseAndCancelAskThenCloseTheWindowAndEnterOrEscapeDoNothing) {
  auto skin = LoadSkin();
  for (int id : {kCmdClose, kCmdCancel}) {
    CParcelonDlg dialog(skin->config, skin->images);
    bool ended = false;
    QObject::connect(&dialog, &CParcelonDlg::ended, [&] { ended = true; });
    dialog.show();
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QCoreApplication::sendEvent(&dialog, &press);
    }
    EXPECT_TRUE(dialog.isVisible()) << "id " << id;
    AnswerNextQuestion(QMessageBox::Cancel);
    dialog.button(id)->click();
    EXPECT_TRUE(dialog.isVisible()) << "id " << id << ": answered Cancel";
    AnswerNextQuestion(QMessageBox::Ok);
    dialog.button(id)->click();
    EXPECT_TRUE(WaitEnded(ended)) << "id " << id;
    EXPECT_FALSE(dialog.isVisible()) << "id " << id;
  }
}

TEST(ParcelonDlgTest, ShortTableShowsNothingButTheWindowOpensAndCloses) {
  // Cutting the table to 367 bytes makes the loader return 1, with no table and no pictures. The
  // window still opens, framed by the window system, with no buttons and an all-black body.
  // Details stay closed, and closing still asks and ends.
  auto skin = LoadSkin([](auto& b) { b.resize(367); });
  EXPECT_EQ(skin->loaded, 1);
  EXPECT_FALSE(skin->config.tableLoaded);
  for (int id = kPicEdgeHorizontal; id <= kPicBackground; ++id) {
    EXPECT_TRUE(skin->images.picture(id).isNull()) << id;
  }
  CParcelonDlg dialog(skin->config, skin->images);
  dialog.show();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.size().isEmpty());
  EXPECT_FALSE(dialog.windowFlags() & Qt::FramelessWindowHint) << "the window system can close it";
  EXPECT_TRUE(dialog.findChildren<cXenButton*>().isEmpty());
  const QImage image = Grab(dialog);
  for (int y = 0; y < image.height(); y += 5) {
    for (int x = 0; x < image.width(); x += 5) ASSERT_EQ(image.pixel(x, y), 0xFF000000u);
  }
  dialog.ToggleDetails();
  EXPECT_FALSE(dialog.detailsShown());
  bool ended = false;
  QObject::connect(&dialog, &CParcelonDlg::ended, [&] { ended = true; });
  AnswerNextQuestion(QMessageBox::Ok);
  dialog.close();
  EXPECT_TRUE(WaitEnded(ended));
  EXPECT_FALSE(dialog.isVisible());
}

// Copying every picture id below kPicBackground leaves the background missing. The loader returns
// 1, the palette is present and the details strip is not.
TEST(ParcelonDlgTest, MissingPictureLeavesItsElementUndrawn) {
  // A skin folder holding every picture but the background: the loader stops
  // there, the frame is drawn, the background stays black.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (int id = kPicEdgeHorizontal; id < kPicBackground; ++id) {
    // Source pictures come from the resource paths ":/skin/<id>.png", and each file keeps its id
    // as its name.
    ASSERT_TRUE(QFile::copy(QString(":/skin/%1.png").arg(id), folder.filePath(QString("%1.png").arg(id))));
  }
  SkinSource source;
  source.builtin = folder.path();
  auto skin = LoadSkin({}, source);
  EXPECT_EQ(skin->loaded, 1);
  EXPECT_TRUE(skin->images.picture(kPicBackground).isNull());
  EXPECT_FALSE(skin->images.picture(kPicPalette).isNull());
  EXPECT_TRUE(skin->images.strip(kStripDetails).isNull());
  CParcelonDlg dialog(skin->config, skin->images);
  const QImage image = Grab(dialog);
  // The frame still draws while both the top-left background pixel and an interior one stay black.
  EXPECT_EQ(image.pixel(0, 0), 0xFFF9F7F6u);
  EXPECT_EQ(image.pixel(3, 3), 0xFF000000u);
  EXPECT_EQ(image.pixel(600, 100), 0xFF000000u);
  EXPECT_EQ(image.pixel(49, 294), 0xFFFFFFFFu) << "the bar still has its palette";
}

}  // namespace
}  // namespace vespar
