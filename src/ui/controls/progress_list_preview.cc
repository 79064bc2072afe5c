/*
 * Builds a details list of made-up downloads that looks the same on every call. A small linear
 * congruential generator with a fixed seed picks sizes, part counts, progress, colours and speeds.
 * There are 80 files, and each gets a file row. Unless a file's state index is 0, it also gets one
 * to five part rows added under the same key. MakeRow builds the seven cells of every row. The
 * file row's progress cell collects one segment per part, while each part row's cell holds only
 * its own segment.
 */
#include "src/ui/controls/progress_list_preview.h"

#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>

#include "src/ui/controls/xen_list_ctrl.h"

namespace vespar {
namespace {

const char16_t* const kStates[] = {u"대기", u"전송", u"완료", u"타임아웃", u"중지",
                                   u"접속중", u"접속실패", u"끊어짐", u"실패"};

// Values below 1024 show as whole bytes, KB and MB show one decimal, and GB shows two. For
// example, 1536 gives "1.5KB".
QString SizeText(int64_t bytes) {
  if (bytes < 1024) return QStringLiteral("%1 Bytes").arg(bytes);
  if (bytes < 1024 * 1024) return QStringLiteral("%1KB").arg(bytes / 1024.0, 0, 'f', 1);
  if (bytes < 1024LL * 1024 * 1024) {
    return QStringLiteral("%1MB").arg(bytes / (1024.0 * 1024), 0, 'f', 1);
  }
  return QStringLiteral("%1GB").arg(bytes / (1024.0 * 1024 * 1024), 0, 'f', 2);
}

QString Percent(int64_t done, int64_t total) {
  // A total of zero or less shows 0.00% instead of dividing by zero. For example, done 1 of total
  // 4 gives 25.00%.
  const float share = total > 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0f;
  return QString::asprintf("%.2f%%", share * 100.0);
}

// `state` indexes kStates directly, so it must be 0..8. Column 0 is an empty cell and the progress
// cell is column 4. Part rows pass file_row false, so their size cell shows no text and sorts as
// 0. Both kinds of row still give the progress cell the whole file size as its total.
std::unique_ptr<cXenRow> MakeRow(int state, const QString& name, int64_t size, bool file_row,
                                 const QString& speed, const QString& source) {
  auto row = std::make_unique<cXenRow>();
  row->AddCell(std::make_unique<cXenCell>());
  auto* state_cell = row->AddCell(std::make_unique<cXenCell>());
  state_cell->text = QString::fromUtf16(kStates[state]);
  state_cell->numeric = true;
  state_cell->numeric_value = state;
  // As in the real list: a name wider than its column ends in an ellipsis.
  auto* name_cell = row->AddCell(std::make_unique<cXenCell>());
  name_cell->text = name;
  name_cell->format = kDtVCenter | kDtSingleLine | kDtEndEllipsis;
  auto* size_cell = row->AddCell(std::make_unique<cXenCell>());
  if (file_row) size_cell->text = SizeText(size);
  size_cell->numeric = true;
  size_cell->numeric_value = file_row ? size : 0;
  row->AddCell(std::make_unique<cXenProgressCell>())->total = size;
  row->AddCell(std::make_unique<cXenCell>())->text = speed;
  row->AddCell(std::make_unique<cXenCell>())->text = source;
  return row;
}

}  // namespace

QWidget* CreatePreviewProgressList(QWidget* parent, const QPixmap& palette, const QFont& font,
                                   const QFont& boldFont) {
  (void)boldFont;
  auto* list = new cXenListCTR(parent, 5011);
  list->SetFonts(&font, &font);
  list->ApplyDetailsConfiguration(
      palette, {QString::fromUtf16(u"상태"), QString::fromUtf16(u"파일 이름"),
                QString::fromUtf16(u"용량"), QString::fromUtf16(u"받은량"),
                QString::fromUtf16(u"속도"), QString::fromUtf16(u"소스")});
  // A fixed sequence, so every preview looks the same.
  uint32_t seed = 12345;
  // The seed wraps modulo 2^32 as unsigned arithmetic. Taking bits from 8 upward and then % n
  // gives a value in 0..n-1.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  uintptr_t part_key = 1;
  for (int f = 0; f < 80; ++f) {
    const QString name =
        f % 7 == 3 ? QStringLiteral("data/maps/region_%1/terrain_heightfield_layer.pak").arg(f)
                   : (f % 5 == 0 ? QString::fromUtf16(u"패치_%1.dat").arg(f)
                                 : QStringLiteral("client_%1.pak").arg(f));
    // Sizes are whole kilobytes from 64 KB up to 64 + 399999 KB.
    const int64_t size = 1024 * (64 + static_cast<int64_t>(next(400000)));
    const int parts = f % 4 == 0 ? 1 : 2 + static_cast<int>(next(4));
    // Files 0..5 get state 2 and files 6..19 get state 1. Later files get 7 when f is a multiple
    // of 9 (27, 36, ...) and 0 otherwise. State 0 files get no part rows, because the part loop
    // below stops at once.
    const int state = f < 6 ? 2 : (f < 20 ? 1 : (f % 9 == 0 ? 7 : 0));
    const std::string key = name.toStdString();
    auto file_row = MakeRow(state, name, size, true, QStringLiteral("0KB"), QString());
    // The pointer is kept past the move into the list, so the file row's segments and percentage
    // can be filled in after AddRow.
    cXenProgressCell* file_progress = file_row->ProgressCell(4);
    list->AddRow(std::move(file_row), &key);
    int64_t done_sum = 0;
    for (int p = 0; p < parts && state != 0; ++p) {
      // The integer split gives the last part the remainder. For example, size 1000 in 3 parts
      // gives 0..333, 333..666 and 666..1000.
      const int64_t start = size * p / parts;
      const int64_t end = size * (p + 1) / parts;
      // Parts of state 2 files are complete. Other parts reach 0..100 percent of their span: a
      // 300-byte part with next(101) returning 50 reaches start + 150.
      const int64_t reach = state == 2 ? end : start + (end - start) * next(101) / 100;
      const int colour = 3 + static_cast<int>(next(4));
      done_sum += reach - start;
      file_progress->AddSegment(start, end, reach, part_key, colour);
      // A part row shows state 2 when its part is complete and state 1 otherwise.
      auto part_row = MakeRow(reach == end ? 2 : 1, name, size, false,
                              QStringLiteral("%1KB").arg(next(900)),
                              QStringLiteral("http://cdn%1.example.net/%2").arg(p).arg(name));
      part_row->part_key = part_key;
      cXenProgressCell* part_progress = part_row->ProgressCell(4);
      part_progress->AddSegment(start, end, reach, part_key, colour);
      // The percentage is of the whole file, not of the part, so a half-done part of a two-part
      // file shows 25.00%.
      part_progress->text = Percent(reach - start, size);
      list->AddRow(std::move(part_row), &key);
      ++part_key;
    }
    // State 0 files added no parts, so done_sum stays 0 and they show 0.00%.
    file_progress->text = Percent(done_sum, size);
    // The speed cell is found again by key. Only state 1 files get a speed, 0..1999 KB; every
    // other state shows 0KB.
    if (cXenRow* row = list->FindKeyRow(key)) {
      row->Cell(5)->text = state == 1 ? QStringLiteral("%1KB").arg(next(2000)) : QStringLiteral("0KB");
    }
  }
  // Show a few files opened, as a user would have them.
  for (int i = list->RowCount() - 1; i >= 0; --i) {
    // Opens every row whose index leaves remainder 7 when divided by 9, visiting rows from the
    // last down.
    if (i % 9 == 7) list->ExpandRow(i);
  }
  return list;
}

}  // namespace vespar
