// Fills the details list with 5,000 file rows and 25,000 part rows (every
// file expanded, so all 30,000 rows are shown), then for a number of simulated
// seconds updates 5,000 stripes (a part row's and its file row's) and repaints
// one full page, as the window's once-a-second timer does. Prints the paint
// time of a full page and the cost of one stripe update.
//
//   vespar-list-bench [--seconds N] [--height PX] [--files N] [--png FILE]
//                     [--preview FILE [--palette PNG]]
//
// --height sets the list's height (150: the window's details area).
// --files sets the number of file rows (5,000; five part rows each).
// --png writes the last painted page to FILE, to look at.
// --preview writes the window's preview list (a few hundred made-up rows,
// drawn with the palette picture PNG) to FILE and exits.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/ui/controls/progress_list_preview.h"
#include "src/ui/controls/xen_list_ctrl.h"

namespace {

using vespar::cXenCell;
using vespar::cXenListCTR;
using vespar::cXenProgressCell;
using vespar::cXenRow;

constexpr int kPartsPerFile = 5;
constexpr int kUpdatesPerSecond = 5000;

QPixmap MakePalette() {
  // Columns: border, empty bar, then stripe colours; black top and bottom rows.
  static const QRgb kColumns[8] = {qRgb(90, 90, 90),   qRgb(236, 236, 236), qRgb(120, 200, 90),
                                   qRgb(80, 160, 230), qRgb(255, 150, 40),  qRgb(230, 90, 90),
                                   qRgb(160, 110, 220), qRgb(60, 190, 190)};
  QImage image(8, 18, QImage::Format_RGB32);
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 18; ++y) {
      image.setPixel(x, y, (y == 0 || y == 17) ? qRgb(0, 0, 0) : kColumns[x]);
    }
  }
  return QPixmap::fromImage(image);
}

std::unique_ptr<cXenRow> MakeRow(const QString& name, int64_t size, bool file_row) {
  auto row = std::make_unique<cXenRow>();
  row->AddCell(std::make_unique<cXenCell>());
  row->AddCell(std::make_unique<cXenCell>())->text = file_row ? QString::fromUtf16(u"대기")
                                                              : QString::fromUtf16(u"전송");
  row->AddCell(std::make_unique<cXenCell>())->text = name;
  row->AddCell(std::make_unique<cXenCell>())->text =
      file_row ? QStringLiteral("%1MB").arg(size / (1024 * 1024)) : QString();
  row->AddCell(std::make_unique<cXenProgressCell>())->total = size;
  row->AddCell(std::make_unique<cXenCell>())->text = QStringLiteral("0KB");
  row->AddCell(std::make_unique<cXenCell>())->text = QStringLiteral("http://cdn.example.net/x");
  return row;
}

struct Spread {
  double median, min, max;
};

Spread Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int seconds = 20;
  int height = 150;
  int files = 5000;
  const char* png = nullptr;
  const char* preview = nullptr;
  const char* palette_file = nullptr;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--height") == 0) height = std::max(40, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--files") == 0) files = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--png") == 0) png = argv[++i];
    else if (std::strcmp(argv[i], "--preview") == 0) preview = argv[++i];
    else if (std::strcmp(argv[i], "--palette") == 0) palette_file = argv[++i];
  }
  QApplication app(argc, argv);
  QFont font(QStringLiteral("NanumGothic"));
  font.setPixelSize(12);
  if (preview != nullptr) {
    QPixmap palette = palette_file != nullptr ? QPixmap(QString::fromLocal8Bit(palette_file))
                                              : MakePalette();
    QWidget* list = vespar::CreatePreviewProgressList(nullptr, palette, font, font);
    list->resize(620, height);
    list->show();
    app.processEvents();
    const bool saved = list->grab().save(QString::fromLocal8Bit(preview));
    delete list;
    return saved ? 0 : 1;
  }

  cXenListCTR list;
  list.SetFonts(&font, &font);
  list.ApplyDetailsConfiguration(MakePalette(),
                                 {QString::fromUtf16(u"상태"), QString::fromUtf16(u"파일 이름"),
                                  QString::fromUtf16(u"용량"), QString::fromUtf16(u"받은량"),
                                  QString::fromUtf16(u"속도"), QString::fromUtf16(u"소스")});
  list.resize(620, height);
  list.show();

  QElapsedTimer fill_timer;
  fill_timer.start();
  std::vector<uintptr_t> part_keys;
  const int64_t size = 64LL * 1024 * 1024;
  for (int f = 0; f < files; ++f) {
    const QString name = QStringLiteral("data/client_%1.pak").arg(f);
    const std::string key = name.toStdString();
    auto file = MakeRow(name, size, true);
    cXenProgressCell* file_cell = file->ProgressCell(4);
    list.AddRow(std::move(file), &key);
    for (int p = 0; p < kPartsPerFile; ++p) {
      const uintptr_t part = static_cast<uintptr_t>(f) * kPartsPerFile + p + 1;
      const int64_t start = size * p / kPartsPerFile;
      const int64_t end = size * (p + 1) / kPartsPerFile;
      file_cell->AddSegment(start, end, start, part, 3 + p % 4);
      auto part_row = MakeRow(name, size, false);
      part_row->part_key = part;
      part_row->ProgressCell(4)->AddSegment(start, end, start, part, 3 + p % 4);
      list.AddRow(std::move(part_row), &key);
      part_keys.push_back(part);
    }
  }
  for (int i = list.RowCount() - 1; i >= 0; --i) list.ExpandRow(i);
  app.processEvents();
  const double fill_ms = fill_timer.nsecsElapsed() / 1e6;

  // Pages to paint: spread over the list so the measure is not one page.
  QImage page(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<double> paint_ms;
  std::vector<double> update_ns;
  uint32_t seed = 1;
  for (int s = 0; s < seconds; ++s) {
    // One second's stripe updates: find the part row by its key, move its
    // stripe, move the file row's stripe of that part.
    QElapsedTimer t;
    t.start();
    for (int u = 0; u < kUpdatesPerSecond; ++u) {
      seed = seed * 1103515245u + 12345u;
      const uintptr_t part = part_keys[(seed >> 8) % part_keys.size()];
      cXenRow* part_row = list.FindPartRow(part);
      cXenProgressCell* cell = part_row->ProgressCell(4);
      const vespar::cXenCellSegment* segment = cell->FindSegment(part);
      const int64_t position = std::min(segment->end, segment->position + 65536);
      cell->UpdateSegment(part, position, -1);
      part_row->parent->ProgressCell(4)->UpdateSegment(part, position, -1);
    }
    update_ns.push_back(static_cast<double>(t.nsecsElapsed()) / (2.0 * kUpdatesPerSecond));

    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() * s / std::max(1, seconds - 1));
    app.processEvents();
    page.fill(Qt::white);
    t.restart();
    list.viewport()->render(&page);  // the viewport's paint event, all of it
    paint_ms.push_back(t.nsecsElapsed() / 1e6);
  }
  if (png != nullptr) {
    list.grab().save(QString::fromLocal8Bit(png));
  }
  const Spread paint = Summarise(paint_ms);
  const Spread update = Summarise(update_ns);
  std::printf("rows shown: %d (files %d, parts %d), fill and expand: %.0f ms\n", list.RowCount(),
              files, files * kPartsPerFile, fill_ms);
  std::printf("full page paint (%d rows visible), %d runs: median %.3f ms, min %.3f, max %.3f\n",
              list.viewport()->height() / list.ItemHeight() + 1, seconds, paint.median,
              paint.min, paint.max);
  std::printf("stripe update (part row found by its key, its stripe and its file row's stripe "
              "moved), per stripe, one figure per simulated second: median %.0f ns, min %.0f, "
              "max %.0f\n",
              update.median, update.min, update.max);
  return 0;
}
