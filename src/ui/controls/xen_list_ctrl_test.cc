/*
 * Tests the list through its public calls, the message entry point and synthetic Qt events sent
 * with QApplication::sendEvent. The fixture builds the main window's details list (seven columns,
 * 0 and 6 hidden) at 600 x 300 and shows it so that header sections and viewport geometry exist
 * before CellRect is used. Rows are made with distinct or shared text keys to get flat or tree
 * layouts. Tests check row order, glyph states, notices and tooltips, and one reads back pixels
 * from a grab of the whole widget. The drag, pointer-state and row-height tests build their own
 * lists.
 */
#include "src/ui/controls/xen_list_ctrl.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QToolTip>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "src/ui/controls/flat_header_ctrl.h"
#include "src/ui/controls/qt_test_application.h"
#include "src/ui/controls/xen_list_geometry.h"
#include "src/ui/controls/xen_list_test_util.h"

namespace vespar {
namespace {

using testing_list::ColourName;
using testing_list::TextRow;

// Cell indexes of the window's seven columns.
enum { kHiddenCell = 0, kStatus = 1, kName = 2, kSize = 3, kReceived = 4, kSpeed = 5 };

// Titles for columns 1 to 6; column 0 gets no title.
QStringList Titles() {
  return {QStringLiteral("Status"), QStringLiteral("Name"),  QStringLiteral("Size"),
          QStringLiteral("Received"), QStringLiteral("Speed"), QStringLiteral("Source")};
}

void SendMouse(QWidget* target, QEvent::Type type, const QPoint& pos,
               Qt::MouseButton button = Qt::LeftButton) {
  // A release carries no held buttons.
  const Qt::MouseButtons buttons =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  // A move carries neither a button nor held buttons, so it only hovers; tests that need a drag
  // build their own move with the left button held.
  QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)),
                    type == QEvent::MouseMove ? Qt::NoButton : button,
                    type == QEvent::MouseMove ? Qt::MouseButtons() : buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

void Click(QWidget* target, const QPoint& pos) {
  // Press and release at the same point never cross the drag distance.
  SendMouse(target, QEvent::MouseButtonPress, pos);
  SendMouse(target, QEvent::MouseButtonRelease, pos);
}

// A hidden tooltip goes away on a short timer; wait for it.
bool WaitForTooltipHidden() {
  QElapsedTimer waited;
  waited.start();
  // A five-second cap makes a test fail instead of hanging.
  while (QToolTip::isVisible() && waited.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return !QToolTip::isVisible();
}

void Key(QWidget* target, int key) {
  // Only a press is sent, since keyPressEvent is where the list acts on keys.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

class XenListCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fonts are set before the configuration so its minimum row height is measured with the
    // test font.
    list_.SetFonts(&font_, &font_);
    list_.ApplyDetailsConfiguration(palette_, Titles());
    list_.resize(600, 300);
    list_.show();
    // Lets the header and viewport lay out before tests ask for cell rectangles.
    QApplication::processEvents();
  }

  // A file row: status, name, size (numeric), progress, speed, source.
  static std::unique_ptr<cXenRow> FileRow(const char* name, int64_t size = 100,
                                          const char* status = "wait") {
    // Seven cells matching the columns, with cell 0 left empty for the hidden column. Cell
    // kReceived is used as a progress cell whose total is the size.
    auto row = TextRow({"", status, name, "", "0%", "0KB", ""}, kReceived);
    row->Cell(kSize)->text = QString::number(size);
    // A numeric size makes sorting by this column compare numeric_value, so 9 sorts before 10.
    row->Cell(kSize)->numeric = true;
    row->Cell(kSize)->numeric_value = size;
    row->ProgressCell(kReceived)->total = size;
    return row;
  }

  int Add(std::unique_ptr<cXenRow> row, const std::string& key) {
    // The key is only read during the call.
    return list_.AddRow(std::move(row), &key);
  }

  // Names (cell 2) of the shown rows, in order.
  std::vector<std::string> ShownNames() const {
    std::vector<std::string> names;
    for (const cXenRow* row : list_.rows()) names.push_back(row->Cell(kName)->text.toStdString());
    return names;
  }

  QPoint CellCentre(int row, int visible_column) const {
    // The centre is in viewport coordinates, which is where mouse and help events must be sent.
    return list_.CellRect(row, visible_column).center();
  }

  QFont font_ = testing_list::TestFont();
  QPixmap palette_ = testing_list::TestPalette();
  cXenListCTR list_;
};

TEST_F(XenListCtrlTest, HiddenColumnsAndTheColumnShift) {
  EXPECT_EQ(list_.ColumnCount(), 7);
  // Two of the seven columns are hidden, and the model reports only the five visible ones.
  EXPECT_EQ(list_.VisibleColumnCount(), 5);
  EXPECT_EQ(list_.model()->columnCount(), 5);
  EXPECT_EQ(list_.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Status"));
  static const struct {
    int v;
    int shift;
  } kShifts[] = {{0, 1}, {1, 1}, {4, 1}, {5, -1}, {-1, 0}};
  for (const auto& c : kShifts) {
    EXPECT_EQ(list_.SendListMessage(XLM_COLUMN_SHIFT, 0, c.v), c.shift) << "visible " << c.v;
  }
  static const struct {
    unsigned message;
    int column;
    intptr_t want;
  } kRefused[] = {{XLM_HIDE_COLUMN, 0, -1}, {XLM_HIDE_COLUMN, 6, -1}, {XLM_HIDE_COLUMN, 7, -1},
                  {XLM_HIDE_COLUMN, -1, -1}, {XLM_SHOW_COLUMN, 2, -1}, {XLM_SHOW_COLUMN, 9, -1}};
  for (const auto& c : kRefused) {
    EXPECT_EQ(list_.SendListMessage(c.message, 0, c.column), c.want)
        << "message " << c.message << " column " << c.column;
    EXPECT_EQ(list_.VisibleColumnCount(), 5);
  }
  // What the model tells views and accessibility: the cell shown in each column.
  auto row = TextRow({"c0", "c1", "c2", "c3", "c4", "c5", "c6"}, kReceived);
  Add(std::move(row), "k");
  for (int v = 0; v < 5; ++v) {
    // Visible column v shows cell v + 1.
    EXPECT_EQ(list_.model()->data(list_.model()->index(0, v)).toString(),
              QStringLiteral("c%1").arg(v + 1))
        << "visible " << v;
  }
  // Showing the source column again puts it back at its width, last.
  EXPECT_EQ(list_.SendListMessage(XLM_SHOW_COLUMN, 0, 6), 6);
  EXPECT_EQ(list_.VisibleColumnCount(), 6);
  EXPECT_EQ(list_.ColumnShift(5), 1);
  // The source column comes back at its configured width of 90.
  EXPECT_EQ(list_.header()->sectionSize(5), 90);
  // Hiding the name column: the size column moves to visible 1.
  EXPECT_EQ(list_.HideColumn(kName), kName);
  // With cells 0 and 2 hidden, visible 1 skips two columns and shows cell 3, the size column of
  // width 80.
  EXPECT_EQ(list_.ColumnShift(1), 2);
  EXPECT_EQ(list_.header()->sectionSize(1), 80);
  EXPECT_EQ(list_.VisibleColumn(0)->saved_text, QStringLiteral("Status"));
  EXPECT_EQ(list_.VisibleColumn(1)->saved_text, QStringLiteral("Size"));
  EXPECT_EQ(list_.model()->data(list_.model()->index(0, 1)).toString(), QStringLiteral("c3"));
  // Visible 4 now shows cell 6, the source column shown again above.
  EXPECT_EQ(list_.model()->data(list_.model()->index(0, 4)).toString(), QStringLiteral("c6"));
}

TEST_F(XenListCtrlTest, TreeRowsUnderTheFirstRowOfTheirKey) {
  auto file = FileRow("a.pak");
  cXenRow* parent = file.get();
  // The first row with a key is shown at the top level.
  EXPECT_EQ(Add(std::move(file), "a.pak"), 0);
  std::vector<cXenRow*> parts;
  for (uintptr_t key : {11u, 12u}) {
    auto part = FileRow("a.pak");
    part->part_key = key;
    parts.push_back(part.get());
    // Later rows with the same key become children of that row; it starts collapsed, so they are
    // not shown.
    EXPECT_EQ(Add(std::move(part), "a.pak"), -1) << "a child of a collapsed row is not shown";
  }
  EXPECT_EQ(list_.RowCount(), 1);
  EXPECT_EQ(parent->glyph_state, kGlyphCollapsed);
  for (cXenRow* part : parts) {
    EXPECT_EQ(part->level, 1);
    EXPECT_EQ(part->parent, parent);
    EXPECT_EQ(part->Cell(kName)->indent, 1);
    EXPECT_EQ(list_.SendListMessage(XLM_FIND_ROW, 0, reinterpret_cast<intptr_t>(part)), -1);
  }
  // A part row under a collapsed file is still found by its part.
  EXPECT_EQ(list_.FindPartRow(12), parts[1]);
  EXPECT_EQ(list_.FindPartRow(99), nullptr);
  EXPECT_EQ(list_.FindKeyRow("a.pak"), parent);

  // Expanding shows the children right after the parent, with a tee glyph for every child but the
  // last, which gets a corner.
  ASSERT_TRUE(list_.ExpandRow(0));
  EXPECT_EQ(list_.RowCount(), 3);
  EXPECT_EQ(parent->glyph_state, kGlyphExpanded);
  EXPECT_EQ(parts[0]->glyph_state, kGlyphTee);
  EXPECT_EQ(parts[1]->glyph_state, kGlyphCorner);
  EXPECT_EQ(list_.FindRow(parts[1]), 2);

  // Another file, then a third part of the first while it is open: the part
  // goes after its siblings, not at the end.
  Add(FileRow("b.pak"), "b.pak");
  auto third = FileRow("a.pak");
  cXenRow* third_row = third.get();
  // While the parent is open, a new child goes right after its siblings at index 3, pushing b to
  // 4. The old last child turns into a tee.
  EXPECT_EQ(Add(std::move(third), "a.pak"), 3);
  EXPECT_EQ(parts[1]->glyph_state, kGlyphTee);
  EXPECT_EQ(third_row->glyph_state, kGlyphCorner);
  EXPECT_EQ(list_.model()->rowCount(), 5);
  EXPECT_EQ(list_.GetRow(4)->Cell(kName)->text, QStringLiteral("b.pak"));

  // A row that must stay top-level although its key exists.
  auto forced = FileRow("a.pak");
  forced->force_top_level = true;
  // A forced row is appended at the top level, and the key's first row stays the parent.
  EXPECT_EQ(Add(std::move(forced), "a.pak"), 5);
  EXPECT_EQ(list_.GetRow(5)->level, 0);
  EXPECT_EQ(list_.FindKeyRow("a.pak"), parent);

  ASSERT_TRUE(list_.CollapseRow(0));
  // Collapsing hides all three children, leaving a, b and the forced row.
  EXPECT_EQ(list_.RowCount(), 3);
  EXPECT_EQ(list_.GetRow(1)->Cell(kName)->text, QStringLiteral("b.pak"));
  EXPECT_EQ(list_.FindRow(parts[0]), -1);
  EXPECT_FALSE(list_.ExpandRow(1)) << "a row without children does not expand";
}

TEST_F(XenListCtrlTest, RowOperationsKeepTheTreeConsistent) {
  Add(FileRow("a"), "a");
  for (uintptr_t key : {1u, 2u, 3u}) {
    auto part = FileRow("a");
    part->part_key = key;
    Add(std::move(part), "a");
  }
  Add(FileRow("b"), "b");
  // Shown order: a, parts 1 to 3, b.
  list_.ExpandRow(0);
  ASSERT_EQ(list_.RowCount(), 5);

  // Deleting the last child makes the one above it the corner.
  std::unique_ptr<cXenRow> taken = list_.DeleteRow(3, false);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(list_.FindPartRow(3), nullptr);
  EXPECT_EQ(list_.FindPartRow(2)->glyph_state, kGlyphCorner);
  EXPECT_EQ(list_.RowCount(), 4);

  // A shown row whose key is forgotten stays shown and alive (it is drawn).
  cXenRow* b = list_.GetRow(3);
  // lParam 1 asks for the row to be freed, yet the shown row stays valid; the grab below paints
  // it.
  list_.SendListMessage(XLM_FORGET_ROW_KEY, reinterpret_cast<uintptr_t>(b), 1);
  EXPECT_EQ(list_.FindKeyRow("b"), nullptr);
  EXPECT_EQ(list_.GetRow(3), b);
  list_.grab();  // paints row b

  // Deleting every row of key "a" removes the file and its parts.
  list_.SendListMessage(XLM_DELETE_KEY_ROWS, reinterpret_cast<uintptr_t>(list_.GetRow(0)), 1);
  // Only b, whose key was forgotten, is left.
  EXPECT_EQ(list_.RowCount(), 1);
  EXPECT_EQ(list_.FindPartRow(1), nullptr);
  EXPECT_EQ(list_.FindKeyRow("a"), nullptr);

  // Detaching hands back every row, shown or not.
  Add(FileRow("c"), "c");
  // The second "c" becomes a hidden child of the first, so detaching returns b and both c rows:
  // three in all.
  Add(FileRow("c"), "c");
  std::vector<std::unique_ptr<cXenRow>> detached;
  list_.SendListMessage(XLM_DETACH_ALL_ROWS, 0, reinterpret_cast<intptr_t>(&detached));
  EXPECT_EQ(detached.size(), 3u);
  EXPECT_EQ(list_.RowCount(), 0);
  EXPECT_EQ(list_.SendListMessage(XLM_GET_ROW, 0, 0), 0);
}

TEST_F(XenListCtrlTest, MessagesFromAnotherThreadRunOnTheListsThread) {
  std::vector<QThread*> insert_threads;
  // A direct connection runs the lambda on whichever thread emits rowsInserted, which shows where
  // the insertion happened.
  QObject::connect(list_.model(), &QAbstractItemModel::rowsInserted, &list_,
                   [&] { insert_threads.push_back(QThread::currentThread()); },
                   Qt::DirectConnection);
  std::atomic<bool> done{false};
  intptr_t added_at = -2, found = -2;
  const std::string key = "x.pak";
  std::thread worker([&] {
    // The row is released here because XLM_ADD_ROW hands it to the list.
    cXenRow* row = FileRow("x.pak").release();
    added_at = list_.SendListMessage(XLM_ADD_ROW, reinterpret_cast<uintptr_t>(&key),
                                     reinterpret_cast<intptr_t>(row));
    found = list_.SendListMessage(XLM_FIND_ROW, 0, reinterpret_cast<intptr_t>(row));
    done = true;
  });
  QElapsedTimer waited;
  waited.start();
  // The main thread must keep processing events, or the worker's blocking calls could never be
  // served.
  while (!done && waited.elapsed() < 30000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  worker.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(added_at, 0);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(insert_threads.size(), 1u);
  EXPECT_EQ(insert_threads[0], list_.thread());
  // On the list's own thread the call is direct: it returns without any
  // event being processed.
  EXPECT_EQ(list_.SendListMessage(XLM_GET_ROW, 0, 0),
            reinterpret_cast<intptr_t>(list_.GetRow(0)));
  // false routes the call through SendListMessage, which runs directly on the list's own thread.
  list_.DeleteAllRows(false);
  EXPECT_EQ(list_.RowCount(), 0);
}

TEST_F(XenListCtrlTest, SortingByAClickedHeading) {
  struct Input {
    const char* name;
    int64_t size;
    const char* status;
  };
  static const struct {
    const char* what;
    std::vector<Input> rows;
    std::vector<int> clicks;  // visible columns clicked in turn
    std::vector<std::string> want;
    int sort_column;
    bool ascending;
  } kCases[] = {
      {"sizes sort numerically, 9 before 10",
       {{"ten", 10, "s"}, {"nine", 9, "s"}, {"hundred", 100, "s"}},
       {2},
       {"nine", "ten", "hundred"},
       2,
       true},
      {"a second click on the same heading reverses",
       {{"ten", 10, "s"}, {"nine", 9, "s"}, {"hundred", 100, "s"}},
       {2, 2},
       {"hundred", "ten", "nine"},
       2,
       false},
      {"letter case does not matter; equal keys keep their order ascending",
       {{"beta", 1, "s"}, {"Alpha", 2, "s"}, {"ALPHA", 3, "s"}, {"alpha2", 4, "s"}},
       {1},
       {"Alpha", "ALPHA", "alpha2", "beta"},
       1,
       true},
      {"descending is the exact reverse, equal keys too",
       {{"beta", 1, "s"}, {"Alpha", 2, "s"}, {"ALPHA", 3, "s"}, {"alpha2", 4, "s"}},
       {1, 1},
       {"beta", "alpha2", "ALPHA", "Alpha"},
       1,
       false},
      {"the first visible heading sorts by the status cell",
       {{"one", 1, "b"}, {"two", 2, "a"}, {"three", 3, "c"}},
       {0},
       {"two", "one", "three"},
       0,
       true},
      {"another heading starts ascending",
       {{"one", 1, "b"}, {"two", 2, "a"}, {"three", 3, "c"}},
       {2, 2, 0},
       {"two", "one", "three"},
       0,
       true},
      {"a click on the progress heading does nothing",
       {{"b", 2, "s"}, {"a", 1, "s"}},
       {3},
       {"b", "a"},
       -1,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no rows and no sort indicator. Every row gets its own key, so all of
    // them stay top-level.
    list_.DeleteAllRows();
    list_.flatHeader()->SetSortColumn(-1, false);
    for (const Input& in : c.rows) Add(FileRow(in.name, in.size, in.status), in.name);
    // Visible 0 is status, 1 name, 2 size and 3 the progress column.
    for (int v : c.clicks) list_.OnColumnClick(v);
    EXPECT_EQ(ShownNames(), c.want);
    bool ascending = false;
    EXPECT_EQ(list_.flatHeader()->QuerySortColumn(&ascending), c.sort_column);
    if (c.sort_column >= 0) {
      EXPECT_EQ(ascending, c.ascending);
    }
  }
}

TEST_F(XenListCtrlTest, SortingKeepsChildrenUnderTheirParentAndTheSelection) {
  // Rows with the same key become children, so b has parts 7 and 5, a has none, and c has part 3.
  Add(FileRow("b", 2), "b");
  Add(FileRow("b", 7), "b");
  Add(FileRow("b", 5), "b");
  Add(FileRow("a", 9), "a");
  Add(FileRow("c", 1), "c");
  Add(FileRow("c", 3), "c");
  list_.ExpandRow(0);  // b with its two parts shown; c's part stays hidden
  ASSERT_EQ(list_.RowCount(), 5);
  // Row 4 is c.
  list_.selectionModel()->select(list_.model()->index(4, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // A real click on the name heading.
  Click(list_.header()->viewport(), list_.flatHeader()->HeadingRect(1).center());
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"a", "b", "b", "b", "c"}));
  EXPECT_EQ(list_.GetRow(2)->Cell(kSize)->numeric_value, 7) << "children keep their order";
  EXPECT_EQ(list_.GetRow(3)->Cell(kSize)->numeric_value, 5);
  EXPECT_TRUE(list_.selectionModel()->isRowSelected(4, QModelIndex())) << "c stays selected";
  EXPECT_FALSE(list_.selectionModel()->isRowSelected(0, QModelIndex()));
  list_.OnColumnClick(1);
  // Descending reverses only the top-level rows; b's children keep their order, 7 then 5, under b.
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"c", "b", "b", "b", "a"}));
  EXPECT_TRUE(list_.selectionModel()->isRowSelected(0, QModelIndex()));
  EXPECT_EQ(list_.GetRow(2)->Cell(kSize)->numeric_value, 7);
  // The hidden part of c is still c's, and appears under it.
  list_.ExpandRow(0);
  // c's part, hidden during both sorts, still appears right under c.
  EXPECT_EQ(list_.GetRow(1)->Cell(kSize)->numeric_value, 3);
}

TEST_F(XenListCtrlTest, GlyphPressAndArrowKeysExpandAndCollapse) {
  Add(FileRow("a"), "a");
  Add(FileRow("a"), "a");
  Add(FileRow("b"), "b");
  const QRect first = list_.CellRect(0, 0);
  // Presses are measured from the glyph's left edge, kCellInset into the first visible cell.
  const int glyph_left = first.x() + kCellInset;
  static const struct {
    int dx;  // from the glyph's left edge
    bool toggles;
  } kPresses[] = {{0, true}, {6, true}, {20, true}, {21, false}, {60, false}, {-1, false}};
  for (const auto& c : kPresses) {
    const int before = list_.RowCount();
    Click(list_.viewport(), QPoint(glyph_left + c.dx, first.center().y()));
    EXPECT_EQ(list_.RowCount() != before, c.toggles) << "press at glyph + " << c.dx;
    // Every toggling press leaves the file open, so it is closed again before the next case.
    if (list_.GetRow(0)->glyph_state == kGlyphExpanded) list_.CollapseRow(0);
  }
  // Keys on the selected parent; Left on a child goes to its parent.
  list_.CollapseRow(0);
  list_.setCurrentIndex(list_.model()->index(0, 0));
  Key(&list_, Qt::Key_Right);
  EXPECT_EQ(list_.RowCount(), 3);
  list_.setCurrentIndex(list_.model()->index(1, 0));
  // The current row is a child, so Left moves to its parent instead of collapsing anything.
  Key(&list_, Qt::Key_Left);
  EXPECT_EQ(list_.currentIndex().row(), 0);
  // Left on the now-current expanded parent collapses it.
  Key(&list_, Qt::Key_Left);
  EXPECT_EQ(list_.RowCount(), 2);
  EXPECT_EQ(list_.GetRow(0)->glyph_state, kGlyphCollapsed);
  // A press on a child row's first column never toggles anything.
  list_.ExpandRow(0);
  // A child row's glyph area is not clickable, because GlyphHit only accepts top-level rows.
  Click(list_.viewport(), QPoint(glyph_left + 2, CellCentre(1, 0).y()));
  EXPECT_EQ(list_.RowCount(), 3);
}

TEST_F(XenListCtrlTest, ClickAndDoubleClickAreReported) {
  Add(FileRow("a"), "a");
  Add(FileRow("b"), "b");
  std::vector<std::pair<unsigned, XenListNotice>> notices;
  QObject::connect(&list_, &cXenListCTR::Notified,
                   [&](unsigned code, const XenListNotice& n) { notices.emplace_back(code, n); });
  Click(list_.viewport(), CellCentre(1, 1));
  Click(list_.viewport(), CellCentre(0, 1));
  // A double-click event goes to mouseDoubleClickEvent, so it adds XLN_DBLCLK but no extra
  // XLN_CLICK.
  SendMouse(list_.viewport(), QEvent::MouseButtonDblClick, CellCentre(0, 1));
  SendMouse(list_.viewport(), QEvent::MouseButtonRelease, CellCentre(0, 1));
  // A press below the last row sends no notice, so only three are expected.
  Click(list_.viewport(), QPoint(10, list_.viewport()->height() - 5));  // below the rows
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0].first, XLN_CLICK);
  EXPECT_EQ(notices[0].second.row, 1);
  // The first click selected exactly its own row before the notice was built.
  EXPECT_EQ(notices[0].second.selected_count, 1);
  EXPECT_EQ(notices[0].second.x, CellCentre(1, 1).x());
  EXPECT_EQ(notices[1].first, XLN_CLICK);
  EXPECT_EQ(notices[1].second.row, 0);
  EXPECT_EQ(notices[2].first, XLN_DBLCLK);
  EXPECT_EQ(notices[2].second.row, 0);
}

TEST_F(XenListCtrlTest, TooltipOnlyForCutTexts) {
  const QString long_name = QString(120, QLatin1Char('n'));
  Add(FileRow("short"), "short");
  Add(FileRow(long_name.toUtf8().constData()), "long");
  static const struct {
    int row;
    int visible_column;
    bool tooltip;
    int length;
  } kCases[] = {{0, 1, false, 0}, {1, 1, true, 80}, {0, 0, false, 0}};
  for (const auto& c : kCases) {
    // Any earlier tooltip must be gone first, or isVisible would report it.
    QToolTip::hideText();
    ASSERT_TRUE(WaitForTooltipHidden());
    const QPoint pos = CellCentre(c.row, c.visible_column);
    QHelpEvent help(QEvent::ToolTip, pos, list_.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(list_.viewport(), &help);
    EXPECT_EQ(QToolTip::isVisible(), c.tooltip) << "row " << c.row << " column " << c.visible_column;
    if (c.tooltip) {
      EXPECT_EQ(QToolTip::text().size(), c.length);
      EXPECT_EQ(QToolTip::text(), long_name.left(c.length));
    }
  }
  QToolTip::hideText();
}

TEST_F(XenListCtrlTest, DeletingAllRowsLeavesNoPointerStateBehind) {
  // Flat mode with dragging on, so a drag can be under way.
  cXenListCTR list;
  list.SetFonts(&font_, &font_);
  list.SetDragEnabled(true);
  list.SetTooltipsEnabled(true);
  list.InsertColumn(0, QStringLiteral("Name"), kColumnLeft, 60, 0, false);
  list.resize(300, 200);
  list.show();
  QApplication::processEvents();
  // Only the first name is long enough to be cut in the 60 px column.
  for (const char* name : {"a-very-long-name-that-is-cut", "b", "c", "d"}) {
    list.AddRow(TextRow({name}), nullptr);
  }
  const auto centre = [&](int row) { return list.CellRect(row, 0).center(); };
  SendMouse(list.viewport(), QEvent::MouseMove, centre(2));
  EXPECT_EQ(list.HoveredCell(), QPoint(0, 2));
  SendMouse(list.viewport(), QEvent::MouseButtonPress, centre(1));
  {
    // A move with the left button held is what turns the press into a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(centre(3)), QPointF(list.viewport()->mapToGlobal(centre(3))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &move);
  }
  ASSERT_TRUE(list.IsDragging());
  QHelpEvent help(QEvent::ToolTip, centre(0), list.viewport()->mapToGlobal(centre(0)));
  QApplication::sendEvent(list.viewport(), &help);
  ASSERT_TRUE(QToolTip::isVisible());

  // Deleting the rows must clear the hover, end the drag and hide the tooltip.
  list.DeleteAllRows();
  EXPECT_EQ(list.HoveredCell(), QPoint(-1, -1));
  EXPECT_FALSE(list.IsDragging());
  EXPECT_TRUE(WaitForTooltipHidden());

  // New rows, then the rest of the old gesture: nothing of the old drag moves
  // them, and painting, hovering and leaving touch no old row.
  list.AddRow(TextRow({"x"}), nullptr);
  list.AddRow(TextRow({"y"}), nullptr);
  // A move with no button held only hovers, and the release finds no drag under way, so nothing is
  // reordered.
  SendMouse(list.viewport(), QEvent::MouseMove, centre(0));
  SendMouse(list.viewport(), QEvent::MouseButtonRelease, centre(0));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(list.viewport(), &leave);
  list.grab();
  EXPECT_EQ(list.GetRow(0)->Cell(0)->text, QStringLiteral("x"));
  EXPECT_EQ(list.GetRow(1)->Cell(0)->text, QStringLiteral("y"));
}

TEST_F(XenListCtrlTest, DraggedRowsMoveInFlatMode) {
  cXenListCTR list;
  list.SetFonts(&font_, &font_);
  list.SetDragEnabled(true);
  list.InsertColumn(0, QStringLiteral("Name"), kColumnLeft, 100, 0, false);
  list.resize(300, 200);
  list.show();
  QApplication::processEvents();
  for (const char* name : {"a", "b", "c", "d"}) list.AddRow(TextRow({name}), nullptr);
  const auto centre = [&](int row) { return list.CellRect(row, 0).center(); };
  SendMouse(list.viewport(), QEvent::MouseButtonPress, centre(0));
  QMouseEvent move(QEvent::MouseMove, QPointF(centre(3)), QPointF(list.viewport()->mapToGlobal(centre(3))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &move);
  SendMouse(list.viewport(), QEvent::MouseButtonRelease, centre(3));
  std::string order;
  for (const cXenRow* row : list.rows()) order += row->Cell(0)->text.toStdString();
  // Row a, dropped on d at index 3, lands before d.
  EXPECT_EQ(order, "bcad");
  // The press selected a, and the reorder carries the selection to a's new row.
  EXPECT_TRUE(list.selectionModel()->isRowSelected(2, QModelIndex())) << "a stays selected";
}

TEST_F(XenListCtrlTest, RowHeightFromTheFontAndTheMinimum) {
  static const struct {
    int pixel_size;
    int min_height;
    int want;  // 0: the font's height
  } kCases[] = {{12, 16, 18}, {9, 16, 18}, {12, 0, 0}, {40, 16, 0}};
  for (const auto& c : kCases) {
    QFont font = font_;
    font.setPixelSize(c.pixel_size);
    const QFontMetrics metrics(font);
    cXenListCTR list;
    list.SetFonts(&font, nullptr);
    list.SetMinRowHeight(c.min_height);
    const int want = c.want != 0 ? c.want : metrics.height() + metrics.leading();
    EXPECT_EQ(list.ItemHeight(), std::max(want, c.min_height + 2))
        << "font " << c.pixel_size << " px, minimum " << c.min_height;
  }
  Add(FileRow("a"), "a");
  Add(FileRow("b"), "b");
  // The fixture's test font with minimum 16 gives rows 18 px apart.
  EXPECT_EQ(list_.visualRect(list_.model()->index(1, 0)).y() -
                list_.visualRect(list_.model()->index(0, 0)).y(),
            18);
}

TEST_F(XenListCtrlTest, TheWholeListDrawsRowsCellsAndHeader) {
  auto first = FileRow("a", 1000);
  first->ProgressCell(kReceived)->AddSegment(0, 1000, 500, 1, 4);
  Add(std::move(first), "a");
  Add(FileRow("b"), "b");
  Add(FileRow("c"), "c");
  list_.selectionModel()->select(list_.model()->index(2, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const QImage image = list_.grab().toImage();
  const QPoint offset = list_.viewport()->mapTo(&list_, QPoint(0, 0));
  const auto at = [&](int row, int v, int dx, int dy) {
    const QRect cell = list_.CellRect(row, v);
    return ColourName(image.pixel(offset.x() + cell.x() + dx, offset.y() + cell.y() + dy));
  };
  // Speed cells ("0KB" on the left): their right end is blank.
  EXPECT_EQ(at(0, 4, 70, 2), "#ffffff");
  EXPECT_EQ(at(1, 4, 70, 2), "#faf8f2");
  EXPECT_EQ(at(2, 4, 70, 2), "#0078d7");
  // A selected row keeps the rows' font: its "0KB" is as wide as the others.
  const auto text_width = [&](int row, QRgb fill) {
    const QRect cell = list_.CellRect(row, 4).translated(offset);
    // Starts inverted, then widens to the leftmost and rightmost pixels that differ from the row's
    // fill.
    int left = cell.right(), right = cell.left();
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
      for (int x = cell.left(); x <= cell.right(); ++x) {
        if (image.pixel(x, y) != fill) left = std::min(left, x), right = std::max(right, x);
      }
    }
    return right - left;
  };
  EXPECT_GT(text_width(1, qRgb(250, 248, 242)), 5);
  // Equal widths show that the selected row draws its text in the rows' font, as SetFonts
  // arranges.
  EXPECT_EQ(text_width(1, qRgb(250, 248, 242)), text_width(2, qRgb(0, 120, 215)));
  // The progress cell of row 0: left border at l + 1, orange from l + 2.
  EXPECT_EQ(at(0, 3, 5, 9), ColourName(testing_list::kPaletteColumns[0]));
  // Three probes across the left end of the progress bar of row 0: background, border and first
  // palette-filled pixel.
  EXPECT_EQ(at(0, 3, 6, 9), ColourName(testing_list::kPaletteColumns[4]));
  EXPECT_EQ(at(0, 3, 4, 9), "#ffffff");
  // The header's first heading, above the rows.
  const QRect heading = list_.flatHeader()->HeadingRect(0);
  const QPoint header_at = list_.header()->mapTo(&list_, QPoint(0, 0));
  // The heading's top and a line near its bottom are drawn in different colours.
  EXPECT_EQ(ColourName(image.pixel(header_at.x() + 3, header_at.y() + 2)), "#f5f5f5");
  EXPECT_EQ(ColourName(image.pixel(header_at.x() + 3, header_at.y() + heading.height() - 2)),
            "#ffcc00");
}

}  // namespace
}  // namespace vespar
