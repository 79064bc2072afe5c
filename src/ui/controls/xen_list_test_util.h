#pragma once

// Shared by the details list's tests: a progress palette with known colours,
// rows made from texts, and a test font.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <initializer_list>
#include <memory>
#include <string>

#include "src/ui/controls/xen_list_items.h"

namespace vespar::testing_list {

// Palette columns: 0 border, 1 empty bar, 2..7 stripes; rows 0 and 17 black.
inline const QRgb kPaletteColumns[8] = {qRgb(90, 90, 90),   qRgb(236, 236, 236),
                                        qRgb(120, 200, 90), qRgb(80, 160, 230),
                                        qRgb(255, 150, 40), qRgb(230, 90, 90),
                                        qRgb(160, 110, 220), qRgb(60, 190, 190)};
inline constexpr QRgb kBlack = 0xff000000;
inline constexpr QRgb kWhite = 0xffffffff;

inline QPixmap TestPalette() {
  QImage image(8, 18, QImage::Format_RGB32);
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 18; ++y) {
      image.setPixel(x, y, (y == 0 || y == 17) ? kBlack : kPaletteColumns[x]);
    }
  }
  return QPixmap::fromImage(image);
}

inline QFont TestFont() {
  QFont font(QStringLiteral("NanumGothic"));
  font.setPixelSize(12);
  return font;
}

// A row of text cells, with a progress cell at `progress_at` (-1: none).
inline std::unique_ptr<cXenRow> TextRow(std::initializer_list<const char*> texts,
                                        int progress_at = -1) {
  auto row = std::make_unique<cXenRow>();
  int i = 0;
  for (const char* text : texts) {
    if (i++ == progress_at) {
      row->AddCell(std::make_unique<cXenProgressCell>())->text = QString::fromUtf8(text);
    } else {
      row->AddCell(std::make_unique<cXenCell>())->text = QString::fromUtf8(text);
    }
  }
  return row;
}

inline std::string ColourName(QRgb c) {
  return QColor(c).name().toStdString();
}

}  // namespace vespar::testing_list
