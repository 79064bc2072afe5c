/*
 * Widget tests for the flat header, run on a real list control that is shown at 560 × 200 so the
 * header is laid out and painted. Pixels are read back by grabbing the header's viewport and
 * compared as colour names. Mouse input is built by SendMouse and sent straight to the viewport.
 * The fixture's ConfigureDetails sets up the window's columns, whose visible headings end at x
 * 100, 240, 320, 430 and 510. The tests cover faces and dividers, triangle and title placement,
 * divider grab zones, fixed columns, double-click sizing, the sort mark and long titles.
 */
#include "src/ui/controls/flat_header_ctrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <set>
#include <utility>

#include "src/ui/controls/qt_test_application.h"
#include "src/ui/controls/xen_list_ctrl.h"
#include "src/ui/controls/xen_list_geometry.h"
#include "src/ui/controls/xen_list_test_util.h"

namespace vespar {
namespace {

using testing_list::ColourName;

void SendMouse(QWidget* target, QEvent::Type type, const QPoint& pos,
               Qt::MouseButtons held = Qt::LeftButton) {
  // A move carries no button of its own but reports `held` as pressed. A release reports no
  // buttons held, so a drag is press, move, release.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button,
                    type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : held,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// A small font so that the header is 20 pixels high.
QFont HeaderFont() {
  QFont font = testing_list::TestFont();
  font.setPixelSize(10);
  return font;
}

class FlatHeaderTest : public ::testing::Test {
 protected:
  // The window's list: visible headings 100 (fixed), 140, 80, 110, 80.
  void ConfigureDetails() {
    list_.SetFonts(&font_, &header_font_);
    list_.ApplyDetailsConfiguration(testing_list::TestPalette(),
                                    {"Status", "Name", "Size", "Received", "Speed", "Source"});
    Show();
  }
  void Show() {
    list_.resize(560, 200);
    list_.show();
    QApplication::processEvents();
  }
  CFlatHeaderCtrl* header() { return list_.flatHeader(); }
  QWidget* surface() { return list_.flatHeader()->viewport(); }
  void AddRow(const char* status, const char* name) {
    const std::string key = name;
    list_.AddRow(testing_list::TextRow({"", status, name, "", "", "", ""}, 4), &key);
  }

  QFont font_ = testing_list::TestFont();
  QFont header_font_ = HeaderFont();
  cXenListCTR list_;
};

TEST_F(FlatHeaderTest, FacesUnderlinesAndDividers) {
  ConfigureDetails();
  AddRow("s", "n");
  // The pixel positions below assume a 20-pixel header, with B = 20 as the bottom.
  ASSERT_EQ(surface()->height(), 20);
  static const struct {
    const char* name;
    int sort_column;
    int hot_x;  // mouse x, -1 for none
    QRgb face;
    QRgb underline;  // 0: none
  } kCases[] = {
      {"plain heading", -1, -1, qRgb(245, 245, 245), qRgb(255, 204, 0)},
      {"hot heading", -1, 150, qRgb(255, 255, 255), qRgb(255, 162, 0)},
      {"sort column", 1, -1, qRgb(235, 235, 235), 0},
      {"sort column under the mouse stays the sort look", 1, 150, qRgb(235, 235, 235), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a known state: SetSortColumn places the mark and a Leave event clears
    // the hot item, so nothing carries over from the previous case.
    header()->SetSortColumn(c.sort_column, true);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(header(), &leave);
    // x 150 lies inside the name heading (100 to 240), which makes visible column 1 hot.
    if (c.hot_x >= 0) SendMouse(surface(), QEvent::MouseMove, QPoint(c.hot_x, 10), Qt::NoButton);
    EXPECT_EQ(header()->hotItem(), c.hot_x >= 0 ? 1 : -1);
    const QImage image = surface()->grab().toImage();
    // The name heading spans x 100 to 240 because the status heading before it is 100 wide and the
    // name heading 140.
    const int L = 100, R = 240, T = 0, B = 20;  // the name heading
    const auto at = [&](int x, int y) { return ColourName(image.pixel(x, y)); };
    EXPECT_EQ(at(L + 3, T + 2), ColourName(c.face));
    const std::string under = ColourName(c.underline != 0 ? c.underline : c.face);
    // The underline rows cover L+1 to R-2 at y 18 and L+2 to R-3 at y 19, so the probe just
    // outside each row's end must show the face. Without an underline, every probe expects the
    // face.
    EXPECT_EQ(at(L + 1, B - 2), under);
    EXPECT_EQ(at(R - 2, B - 2), under);
    EXPECT_EQ(at(R - 1, B - 2), ColourName(c.face));
    EXPECT_EQ(at(L + 2, B - 1), under);
    EXPECT_EQ(at(R - 3, B - 1), under);
    EXPECT_EQ(at(L + 1, B - 1), ColourName(c.face));
    EXPECT_EQ(at(R - 2, B - 1), ColourName(c.face));
    // Divider: dark at R - 2, light at R - 1, rows T + 3 to B - 4.
    EXPECT_EQ(at(R - 2, T + 3), "#acab9a");
    EXPECT_EQ(at(R - 2, B - 4), "#acab9a");
    EXPECT_EQ(at(R - 1, T + 3), "#dddddd");
    // The divider starts three rows down, so at y 2 the pixel at R - 2 still shows the face.
    EXPECT_EQ(at(R - 2, T + 2), ColourName(c.face));
  }
  // Past the last heading: the last heading's face.
  header()->SetSortColumn(-1, true);
  const QImage image = surface()->grab().toImage();
  // x 530 lies past the last heading's edge at 510, where the remaining strip takes the last
  // heading's plain face.
  EXPECT_EQ(ColourName(image.pixel(530, 5)), "#f5f5f5");
}

TEST_F(FlatHeaderTest, CentredSortHeadingPixelForPixel) {
  // Heading (0, 0, 100, 20) with a title 20 pixels wide.
  QFont font = HeaderFont();
  // The letter spacing pads the glyph so that "I" advances exactly 20 pixels on any platform font,
  // which lets the title's pixel span be checked.
  const int natural = QFontMetrics(font).horizontalAdvance(QStringLiteral("I"));
  font.setLetterSpacing(QFont::AbsoluteSpacing, 20 - natural);
  ASSERT_EQ(QFontMetrics(font).horizontalAdvance(QStringLiteral("I")), 20);
  list_.SetFonts(&font_, &font);
  // A single centred column 100 pixels wide gives the heading rectangle (0, 0, 100, 20).
  list_.InsertColumn(0, QStringLiteral("I"), kColumnCenter, 100, 0, false);
  list_.AddRow(testing_list::TextRow({"x"}), nullptr);
  Show();
  ASSERT_EQ(surface()->height(), 20);
  static const struct {
    bool ascending;
    int apex_y, base_y;
  } kCases[] = {{true, 8, 12}, {false, 12, 8}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ascending ? "ascending" : "descending");
    header()->SetSortColumn(0, c.ascending);
    const QImage image = surface()->grab().toImage();
    // The triangle's origin is (67, 6): apex (70, apex_y), base 66..74.
    std::set<std::pair<int, int>> want;
    for (int i = 0; i <= 4; ++i) {
      // Row i is 2i + 1 pixels wide around x 70 and steps from the apex toward the base. Ascending
      // grows downward from y 8 to y 12; descending grows upward from y 12 to y 8.
      const int y = c.apex_y + (c.base_y > c.apex_y ? i : -i);
      for (int x = 70 - i; x <= 70 + i; ++x) want.insert({x, y});
    }
    // Every pixel of the box around the triangle must be either the triangle colour or the sort
    // face, so stray pixels fail as well.
    for (int y = 4; y <= 16; ++y) {
      for (int x = 64; x <= 77; ++x) {
        const bool in = want.count({x, y}) > 0;
        EXPECT_EQ(ColourName(image.pixel(x, y)), in ? "#a0a0a0" : "#ebebeb")
            << "at " << x << "," << y;
      }
    }
    // The title is centred in (20, 4, 86, 17): its pixels lie within 43..63.
    int left = 100, right = -1;
    for (int y = 4; y < 17; ++y) {
      for (int x = 0; x < 94; ++x) {  // short of the divider
        // The triangle's box is skipped, so only title pixels set the bounds.
        if (x >= 64 && x <= 77) continue;
        if (image.pixel(x, y) != qRgb(235, 235, 235)) {
          left = std::min(left, x), right = std::max(right, x);
        }
      }
    }
    ASSERT_GE(right, left);
    // A 20-pixel title centred in 20 to 86 has its middle at 53, so it spans 43 to 63.
    EXPECT_GE(left, 43);
    EXPECT_LE(right, 63);
  }
}

TEST_F(FlatHeaderTest, DividerZones) {
  ConfigureDetails();
  const std::vector<int> rights = header()->DividerRights();
  static const struct {
    int x;
    int divider;
  } kCases[] = {{93, -1}, {94, 0}, {100, 0}, {106, 0}, {107, -1},
                {233, -1}, {234, 1}, {240, 1}, {246, 1}, {247, -1}};
  for (const auto& c : kCases) {
    EXPECT_EQ(DividerAt(rights, c.x), c.divider) << "x " << c.x;
  }
}

TEST_F(FlatHeaderTest, FixedColumnCannotBeResizedOrClickedAtItsDivider) {
  ConfigureDetails();
  AddRow("b", "one");
  AddRow("a", "two");
  static const struct {
    const char* name;
    int press_x, release_x;
    int section;
    int want_width;
  } kDrags[] = {
      {"the fixed status divider does not move", 100, 140, 0, 100},
      {"a press just inside it does not either", 95, 60, 0, 100},
      {"the name divider drags", 240, 270, 1, 170},
  };
  for (const auto& c : kDrags) {
    SCOPED_TRACE(c.name);
    SendMouse(surface(), QEvent::MouseButtonPress, QPoint(c.press_x, 10));
    SendMouse(surface(), QEvent::MouseMove, QPoint(c.release_x, 10));
    SendMouse(surface(), QEvent::MouseButtonRelease, QPoint(c.release_x, 10));
    EXPECT_EQ(header()->sectionSize(c.section), c.want_width);
  }
  // A click near the fixed divider is swallowed: no sort. Away from it, it sorts.
  header()->SetSortColumn(-1, true);
  // x 96 is inside the fixed divider's zone, so the press is swallowed and no sort starts.
  SendMouse(surface(), QEvent::MouseButtonPress, QPoint(96, 10));
  SendMouse(surface(), QEvent::MouseButtonRelease, QPoint(96, 10));
  EXPECT_EQ(header()->QuerySortColumn(nullptr), -1);
  SendMouse(surface(), QEvent::MouseButtonPress, QPoint(40, 10));
  SendMouse(surface(), QEvent::MouseButtonRelease, QPoint(40, 10));
  EXPECT_EQ(header()->QuerySortColumn(nullptr), 0);
  // Clicking the status heading sorts ascending on cell 1, so the row with status "a" comes first.
  EXPECT_EQ(list_.GetRow(0)->Cell(1)->text, QStringLiteral("a"));
}

TEST_F(FlatHeaderTest, DoubleClickOnADividerSizesTheColumn) {
  static const struct {
    const char* name;
    bool details;      // the window's columns, else two free columns in tree mode
    bool rows;         // with rows
    int x;
    int section;
    int want;          // -1: the widest name + 10
  } kCases[] = {
      {"non-fixed column without rows", true, false, 240, 1, 10},
      {"fixed column keeps its width", true, false, 100, 0, 100},
      {"away from every divider nothing happens", true, false, 150, 1, 140},
      {"first free column in tree mode without rows", false, false, 60, 0, 42},
      {"with rows: the widest cell", true, true, 240, 1, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own list, so widths changed by one case do not reach the next.
    cXenListCTR list;
    list.SetFonts(&font_, &header_font_);
    if (c.details) {
      list.ApplyDetailsConfiguration(testing_list::TestPalette(),
                                     {"Status", "Name", "Size", "Received", "Speed", "Source"});
    } else {
      list.SetTreeMode(true);
      list.InsertColumn(0, QStringLiteral("a"), kColumnCenter, 60, 0, false);
      list.InsertColumn(1, QStringLiteral("b"), kColumnCenter, 60, 0, false);
    }
    if (c.rows) {
      for (const char* name : {"short", "a rather longer name", "mid name"}) {
        const std::string key = name;
        list.AddRow(testing_list::TextRow({"", "s", name, "", "", "", ""}), &key);
      }
    }
    list.resize(560, 200);
    list.show();
    QApplication::processEvents();
    SendMouse(list.flatHeader()->viewport(), QEvent::MouseButtonDblClick, QPoint(c.x, 10));
    // With rows, the expected width is the widest name in the row font plus the 10-pixel padding.
    const int want =
        c.want >= 0 ? c.want
                    : QFontMetrics(font_).horizontalAdvance(QStringLiteral("a rather longer name")) + 10;
    EXPECT_EQ(list.flatHeader()->sectionSize(c.section), want);
  }
}

TEST_F(FlatHeaderTest, SortMarkFollowsClicksAndHiddenColumns) {
  ConfigureDetails();
  AddRow("b", "one");
  AddRow("a", "two");
  const auto click = [&](int v) {
    const QPoint centre = header()->HeadingRect(v).center();
    SendMouse(surface(), QEvent::MouseButtonPress, centre);
    SendMouse(surface(), QEvent::MouseButtonRelease, centre);
  };
  static const struct {
    int click;
    int want_column;
    bool want_ascending;
  } kSteps[] = {{1, 1, true}, {1, 1, false}, {2, 2, true}, {3, 2, true} /* progress */};
  for (const auto& s : kSteps) {
    click(s.click);
    bool ascending = false;
    EXPECT_EQ(header()->QuerySortColumn(&ascending), s.want_column) << "click " << s.click;
    EXPECT_EQ(ascending, s.want_ascending) << "click " << s.click;
  }
  // Hiding the sort column (size, cell 3) clears the mark.
  list_.HideColumn(3);
  EXPECT_EQ(header()->QuerySortColumn(nullptr), -1);
}

TEST_F(FlatHeaderTest, LongTitlesAreCut) {
  list_.InsertColumn(0, QString(100, QLatin1Char('t')), kColumnLeft, 100, 0, false);
  list_.InsertColumn(1, QString(79, QLatin1Char('u')), kColumnLeft, 100, 0, false);
  // The 100-character title is cut to kHeadingTitleLimit - 1 characters while the 79-character one
  // is kept whole.
  EXPECT_EQ(list_.Column(0)->saved_text.size(), kHeadingTitleLimit - 1);
  EXPECT_EQ(list_.Column(1)->saved_text.size(), 79);
  Show();
  // Grabbing makes the header paint the cut titles once; the test checks nothing beyond that
  // painting goes through.
  list_.flatHeader()->grab();
}

}  // namespace
}  // namespace vespar
