// What a player reads in the window, with the shipped table and fonts: the
// list's percentages and states, error texts and folders that fit their
// areas, the amounts under the bars, and the window after a pause.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QStringList>
#include <atomic>

#include "resources/resources.h"
#include "src/app/error_texts.h"
#include "src/engine/messages.h"
#include "src/engine/part_record.h"
#include "src/platform/clock.h"
#include "src/ui/controls/skin_painter.h"
#include "src/ui/controls/xen_list_ctrl.h"
#include "src/ui/controls/xen_list_geometry.h"
#include "src/ui/controls/xen_list_paint.h"
#include "src/ui/dialog_engine_fixture.h"
#include "src/ui/parcelon_dlg.h"

namespace vespar {
namespace {

using namespace ui_testing;

constexpr int kColName = 2, kColReceived = 4, kColSpeed = 5;

QString ProgressText(const cXenRow* row) { return row->Cell(kColReceived)->text; }

// An empty file reads 0.00% while it waits and 100.00% once complete; a
// part that has nothing left to fetch never reads nan.
TEST_F(DialogListTest, EmptyFilesReadZeroThenAHundredPercent) {
  Open(true);
  Added(u"empty.txt", 0, 1000);
  Added(u"a.bin", 1000, 1000);
  ASSERT_EQ(List().RowCount(), 2);
  EXPECT_EQ(ProgressText(List().GetRow(0)), QStringLiteral("0.00%"));
  Begin(u"empty.txt", 0, 1000, u"http://a.test/empty.txt");
  CPartWorker part;
  Shape(part, 0, 0, 0);
  Started(part, u"empty.txt");
  const cXenRow* row = List().FindPartRow(reinterpret_cast<uintptr_t>(&part));
  ASSERT_NE(row, nullptr);
  dialog_->Tick(TickCount() + 1500);
  for (const cXenRow* r : {static_cast<const cXenRow*>(List().GetRow(0)), row}) {
    EXPECT_EQ(ProgressText(r), QStringLiteral("0.00%"));
  }
  Send(DLGN_PART_COMPLETE, 0, reinterpret_cast<intptr_t>(&part));
  EXPECT_EQ(ProgressText(row), QStringLiteral("100.00%"));
  Send(DLGN_ITEM_COMPLETE, std::make_unique<std::u16string>(u"empty.txt"));
  EXPECT_EQ(ProgressText(List().GetRow(0)), QStringLiteral("100.00%"));
  EXPECT_EQ(ProgressText(List().GetRow(1)), QStringLiteral("0.00%"));
}

// The status column holds every state text at every depth of the tree.
TEST_F(DialogListTest, EveryStateTextFitsFileAndPartRows) {
  Open(true);
  Added(u"a.bin", 1000, 1000);
  Begin(u"a.bin", 1000, 1000, u"http://a.test/a.bin");
  CPartWorker part;
  Shape(part, 0, 1000, 1000);
  Started(part, u"a.bin");
  const cXenRow* file = List().GetRow(0);
  const cXenRow* partRow = List().FindPartRow(reinterpret_cast<uintptr_t>(&part));
  ASSERT_NE(partRow, nullptr);
  ASSERT_GT(partRow->level, file->level);
  const QFontMetrics metrics(skin_->config.normalFont);
  const QRect label(0, 0, List().header()->sectionSize(0), 16);
  for (const cXenRow* row : {file, partRow}) {
    const CellContent box = CellContentBox(label, true, *row);
    for (int state = PART_WAITING; state <= 8; ++state) {
      const QString text = S(10002 + state);
      EXPECT_LE(metrics.horizontalAdvance(text), box.right - box.left)
          << text.toStdString() << " at level " << row->level;
    }
  }
}

// A name wider than its column ends in an ellipsis.
TEST_F(DialogListTest, LongNamesEndInAnEllipsis) {
  Open(true);
  Added(u"a-very-long-client-file-name-that-needs-more-room-than-the-column.pak", 10, 10);
  const cXenCell* name = List().GetRow(0)->Cell(kColName);
  EXPECT_TRUE(TextFlagsForFormat(name->format, name->text) & kTextEndEllipsis);
  EXPECT_TRUE(TextFlagsForFormat(name->format, name->text) & kTextSingleLine);
}

// Texts that land in the remaining-time and folder areas fit them: an error
// keeps its number, a folder its last name.
TEST_F(DialogListTest, ErrorTextsAndFoldersFitTheirAreas) {
  Open(true);
  const QFont& font = skin_->config.boldFont;
  const QFontMetrics metrics(font);
  const CSkinText& remain = dialog_->text(kTextRemainValue);
  static const struct {
    int code;
    const char16_t* kept;  // the end that stays whole
  } kErrors[] = {
      {404, u"없습니다."}, {kErrorResolve, u"없습니다."}, {7, u" : 7"},
      {12007, u" : 12007"}, {kErrorWriteFailed, u" : 22"},
  };
  for (const auto& c : kErrors) {
    Send(DLGN_ERROR, 0, c.code);
    const QString shown = remain.Shown(font);
    SCOPED_TRACE(remain.text().toStdString() + " -> " + shown.toStdString());
    EXPECT_LE(metrics.horizontalAdvance(shown), remain.rect().width());
    EXPECT_TRUE(shown.endsWith(QString::fromUtf16(c.kept)));
  }
  {
    // The text of a part that got no answer, as the remaining area shows it.
    dialog_->text(kTextRemainValue).SetText(QString::fromStdU16String(SocketErrorText(10060)));
    const QString shown = remain.Shown(font);
    EXPECT_LE(metrics.horizontalAdvance(shown), remain.rect().width()) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" : 10060"))) << shown.toStdString();
  }

  const CSkinText& folder = dialog_->text(kTextFolderValue);
  static const struct {
    const char16_t* folder;
    const char16_t* last;
  } kFolders[] = {
      {u"/home/player/aaaaaaaaaaaaaaaaaaaa/Downloads/", u"/Downloads/"},  // 44 characters
      {u"/home/player/WWWWWWWWWWWWWWWWWWWWWW/Games/", u"/Games/"},
      {u"/home/player/게임/다운로드/클라이언트/설치파일/", u"/설치파일/"},
      {u"/home/player/Downloads/", u"/home/player/Downloads/"},
  };
  for (const auto& c : kFolders) {
    Begin(u"a.bin", 10, 10, u"http://a.test/a.bin", c.folder);
    const QString shown = folder.Shown(font);
    SCOPED_TRACE(folder.text().toStdString() + " -> " + shown.toStdString());
    EXPECT_LE(metrics.horizontalAdvance(shown), folder.rect().width());
    EXPECT_TRUE(shown.endsWith(QString::fromUtf16(c.last)));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home")));
  }
}

// The pixels of a text area in the text's colour (white in the shipped skin).
int WhitePixels(CParcelonDlg& dialog, const QRect& rect) {
  const QImage image = dialog.grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == qRgb(255, 255, 255);
  }
  return n;
}

// The "/" between the amounts under a bar stands only between two amounts:
// never alone after a round that added nothing.
TEST_F(DialogListTest, BarSeparatorOnlyBetweenTwoAmounts) {
  Open(true);
  for (DialogText t : {kTextBar1Separator, kTextBar2Separator}) {
    EXPECT_EQ(WhitePixels(*dialog_, dialog_->text(t).rect()), 0) << t;
  }
  Added(u"a.bin", 1000, 1000);
  EXPECT_EQ(WhitePixels(*dialog_, dialog_->text(kTextBar1Separator).rect()), 0);
  EXPECT_GT(WhitePixels(*dialog_, dialog_->text(kTextBar2Separator).rect()), 0);
  EXPECT_EQ(dialog_->text(kTextBar2Left).text(), QStringLiteral("0 Bytes"));
}

// After a pause nothing moves: speed 0, the stopped parts (and their file)
// read 끊어짐 until they run again; times start where the other values do.
TEST_F(DialogListTest, PauseShowsStoppedPartsAndNoSpeed) {
  Open(true);
  Added(u"a.bin", 4000, 4000);
  Begin(u"a.bin", 4000, 4000, u"http://a.test/a.bin");
  CPartWorker first, second;
  Shape(first, 0, 2000, 4000);
  Shape(second, 2000, 4000, 4000);
  Started(first, u"a.bin");
  Started(second, u"a.bin");
  first.currentOffset = 1500;
  second.currentOffset = 2600;
  std::atomic<int64_t> total{2100};
  Send(DLGN_PROGRESS, reinterpret_cast<uintptr_t>(&total), reinterpret_cast<intptr_t>(&first));
  Send(DLGN_PROGRESS, reinterpret_cast<uintptr_t>(&total), reinterpret_cast<intptr_t>(&second));
  // One second after the window's start tick (0 here: Start was never pressed).
  dialog_->Tick(1000);
  EXPECT_NE(dialog_->text(kTextSpeedValue).text(), QStringLiteral("0 Bytes/sec"));
  for (DialogText t : {kTextRemainValue, kTextElapsedValue}) {
    EXPECT_FALSE(dialog_->text(t).text().startsWith(QLatin1Char(' ')))
        << dialog_->text(t).text().toStdString();
  }

  first.currentOffset = 1800;
  Send(DLGN_PROGRESS, reinterpret_cast<uintptr_t>(&total), reinterpret_cast<intptr_t>(&first));
  Send(DLGN_CANCELLED, 0, 0);
  EXPECT_EQ(dialog_->text(kTextSpeedValue).text(), QStringLiteral("0 Bytes/sec"));
  EXPECT_EQ(dialog_->text(kTextRemainValue).text(), S(10009));
  const cXenRow* rows[] = {List().GetRow(0),
                           List().FindPartRow(reinterpret_cast<uintptr_t>(&first)),
                           List().FindPartRow(reinterpret_cast<uintptr_t>(&second))};
  for (const cXenRow* row : rows) {
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(StateOf(row), S(10009));
    EXPECT_EQ(row->Cell(kColSpeed)->text, QStringLiteral("0 Bytes"));
  }
  // What arrived after the last tick shows too.
  EXPECT_EQ(ProgressText(rows[1]), QStringLiteral("45.00%"));  // 1800 of the file's 4000
  EXPECT_EQ(ProgressText(rows[0]), QStringLiteral("60.00%"));  // 1800 + 600 of 4000
  // A part that runs again reads 전송 again, and so does its file.
  Started(first, u"a.bin");
  EXPECT_EQ(StateOf(rows[1]), S(10003));
  EXPECT_EQ(StateOf(rows[0]), S(10003));
  EXPECT_EQ(StateOf(rows[2]), S(10009));
}

}  // namespace
}  // namespace vespar
