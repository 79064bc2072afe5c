/*
 * Draws the skin's pictures in code with QPainter and fixed colours and seeds, so every run gives
 * the same images. Frame pieces, the title band and the progress palette are set pixel by pixel,
 * while the background, the strips and the icon are painted in fixed logical coordinates with the
 * painter scaled by `scale`, which lets @2x be a re-render. Strips lay five faces side by side on
 * a magenta canvas and are flattened to opaque RGB32; the background stacks illustration, logo,
 * panel and title strip in that order, each later layer covering the earlier ones.
 */
#include "tools/skin-art/skin_art.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdint>

namespace vespar::skin_art {
namespace {

// Fills the strip canvases and shows through wherever a face leaves them transparent.
constexpr QRgb kMagenta = qRgb(255, 0, 255);

// Frame colours, outermost first, as the layout rules fix them.
constexpr QRgb kTopRows[3] = {qRgb(0xF9, 0xF7, 0xF6), qRgb(0xF2, 0xEE, 0xED),
                              qRgb(0xC2, 0xBE, 0xBE)};
// Indexed by distance from the left edge, as kTopRows is by distance from the top.
constexpr QRgb kSideColumns[3] = {qRgb(0xF5, 0xF2, 0xF1), qRgb(0xF2, 0xEE, 0xED),
                                  qRgb(0xCF, 0xCB, 0xCB)};

// A small deterministic generator, so 1x and @2x show the same stars.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  // A linear congruential step; the low bits of such a generator repeat quickly, so only the top
  // 24 bits are used, divided by 2^24 to give a value in [0, 1).
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) / double(1u << 24);
  }

 private:
  uint32_t state_;
};

// The pixel size is rounded to a whole pixel; the caller passes it unscaled, and the painter's
// scale enlarges it.
QFont Gothic(qreal pixels, int weight) {
  QFont font(QStringLiteral("NanumGothic"));
  font.setPixelSize(qRound(pixels));
  font.setWeight(QFont::Weight(weight));
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

// w and h are logical sizes; the pixel size is w*scale by h*scale, premultiplied so the painter
// can blend into it.
QImage Canvas(int w, int h, int scale, QColor fill) {
  QImage image(w * scale, h * scale, QImage::Format_ARGB32_Premultiplied);
  image.fill(fill);
  return image;
}

// Strips are opaque 24-bit pictures: flatten any alpha onto the key colour.
QImage Opaque(const QImage& image) {
  // Magenta first, then the picture over it: a pixel with alpha 0 becomes pure magenta and a
  // partly transparent one blends toward it.
  QImage out(image.size(), QImage::Format_RGB32);
  QPainter p(&out);
  p.fillRect(out.rect(), QColor(kMagenta));
  p.drawImage(0, 0, image);
  return out;
}

// Silhouette of a ridge: a sum of sines along x, closed at the bottom.
QPainterPath Ridge(qreal base, qreal amp, qreal f1, qreal f2, qreal phase, qreal bottom) {
  // x steps by 2 across the 634-pixel width; the three sine weights sum to 1.0, so y stays within
  // base ± amp, e.g. 204..272 for the far ridge at base 238, amp 34.
  QPainterPath path;
  path.moveTo(0, bottom);
  for (int x = 0; x <= 634; x += 2) {
    const qreal y = base - amp * (0.55 * std::sin(x * f1 + phase) +
                                  0.30 * std::sin(x * f2 + 2 * phase) +
                                  0.15 * std::sin(x * f2 * 3.1 + phase));
    path.lineTo(x, y);
  }
  path.lineTo(634, bottom);
  path.closeSubpath();
  return path;
}

void PaintCastle(QPainter& p, QColor color) {
  // A keep with towers on the far ridge, below the logo, in front of the moon.
  p.save();
  // Every shape below lands 80 px lower than its given coordinates.
  p.translate(0, 80);
  QPainterPath path;
  auto tower = [&](qreal x, qreal top, qreal w, qreal roof) {
    // Each tower reaches down to y 260 (340 on the canvas), low enough for the nearer ridges drawn
    // later to cover its foot.
    path.addRect(x, top, w, 260 - top);
    QPolygonF cone;
    // The roof overhangs the tower by 2 px on each side.
    cone << QPointF(x - 2, top) << QPointF(x + w / 2, top - roof) << QPointF(x + w + 2, top);
    path.addPolygon(cone);
  };
  path.addRect(452, 214, 92, 60);
  tower(448, 186, 14, 22);
  tower(472, 170, 18, 30);
  tower(500, 150, 22, 40);
  tower(530, 176, 16, 26);
  tower(548, 196, 12, 18);
  // Winding fill keeps the overlapping rectangles and cones solid; an odd-even fill would leave
  // holes where they overlap.
  path.setFillRule(Qt::WindingFill);
  p.fillPath(path, color);
  // Lit windows.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 196, 120, 200));
  const QRectF windows[] = {{478, 184, 3, 5}, {508, 168, 3, 6}, {514, 182, 3, 5},
                            {536, 190, 2, 4}, {490, 224, 3, 4}, {470, 230, 2, 4}};
  for (const QRectF& w : windows) p.drawRect(w);
  p.restore();
}

void PaintIllustration(QPainter& p) {
  // Dusk sky.
  QLinearGradient sky(0, 37, 0, 384);
  sky.setColorAt(0.00, QColor(14, 12, 30));
  sky.setColorAt(0.35, QColor(46, 16, 52));
  sky.setColorAt(0.62, QColor(122, 28, 48));
  sky.setColorAt(0.78, QColor(196, 74, 44));
  sky.setColorAt(1.00, QColor(60, 14, 26));
  // The gradient starts at y 37, so the band under the title strip takes the first stop's colour.
  p.fillRect(QRectF(0, 0, 634, 384), sky);

  // Stars, thinning toward the horizon.
  Random random(20070111);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 140; ++i) {
    // Raising to the power 1.7 pushes values toward 0, so stars crowd near y 40 and thin toward y
    // 210.
    const qreal x = random.Next() * 634, y = 40 + std::pow(random.Next(), 1.7) * 170;
    const qreal size = 0.5 + random.Next() * 1.1;
    p.setBrush(QColor(255, 240, 230, int(90 + random.Next() * 140)));
    p.drawEllipse(QPointF(x, y), size / 2, size / 2);
  }

  // A large moon behind the logo, with its glow.
  const QPointF moon(528, 128);
  // The gradient radius equals the drawn radius, so the glow reaches alpha 0 exactly at its edge.
  QRadialGradient glow(moon, 190);
  glow.setColorAt(0.0, QColor(255, 214, 170, 150));
  glow.setColorAt(0.25, QColor(255, 150, 110, 70));
  glow.setColorAt(1.0, QColor(255, 120, 90, 0));
  p.setBrush(glow);
  p.drawEllipse(moon, 190, 190);
  // The focal point sits 12 px up and left for shading; the disc is drawn at radius 54, so only
  // 54/64 ≈ 0.84 of the gradient shows.
  QRadialGradient disc(moon - QPointF(12, 12), 64);
  disc.setColorAt(0.0, QColor(255, 248, 232));
  disc.setColorAt(0.8, QColor(255, 222, 186));
  disc.setColorAt(1.0, QColor(246, 190, 150));
  p.setBrush(disc);
  p.drawEllipse(moon, 54, 54);
  p.setBrush(QColor(226, 170, 140, 60));
  p.drawEllipse(moon + QPointF(16, 10), 12, 9);
  p.drawEllipse(moon + QPointF(-20, 18), 8, 6);
  p.drawEllipse(moon + QPointF(6, -24), 6, 5);

  // Ridges from far to near, each darker and cooler.
  p.fillPath(Ridge(238, 34, 0.011, 0.027, 0.6, 384), QColor(104, 36, 62));
  // Painted after the far ridge and before the second, so the castle stands on the far ridge and
  // the nearer ones cover its base.
  PaintCastle(p, QColor(58, 18, 40));
  p.fillPath(Ridge(282, 30, 0.016, 0.041, 2.1, 384), QColor(62, 20, 44));
  // Mist between the ridges.
  QLinearGradient mist(0, 262, 0, 312);
  mist.setColorAt(0.0, QColor(255, 140, 120, 0));
  mist.setColorAt(0.5, QColor(255, 150, 130, 46));
  mist.setColorAt(1.0, QColor(255, 140, 120, 0));
  p.fillRect(QRectF(0, 262, 634, 50), mist);
  p.fillPath(Ridge(326, 26, 0.021, 0.053, 4.0, 384), QColor(34, 10, 26));
  p.fillPath(Ridge(364, 14, 0.033, 0.071, 1.3, 384), QColor(16, 6, 14));

  // Darken the left side a little, where the panel sits.
  QLinearGradient shade(0, 0, 634, 0);
  shade.setColorAt(0.0, QColor(0, 0, 0, 110));
  shade.setColorAt(0.7, QColor(0, 0, 0, 0));
  // Alpha 110 at the left edge fading to 0 at 70% of the width, about x 444.
  p.fillRect(QRectF(0, 0, 634, 384), shade);
}

void PaintLogo(QPainter& p) {
  // "VESPAR" in wide capitals with a gold face and a dark rim, right of centre.
  QFont font(QStringLiteral("NanumMyeongjo"));
  font.setPixelSize(46);
  font.setWeight(QFont::ExtraBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
  QPainterPath text;
  // Text is added at the baseline origin; its bounding box is measured next to centre it.
  text.addText(0, 0, font, QStringLiteral("VESPAR"));
  const QRectF bounds = text.boundingRect();
  // Moves the box centre to (527, 104): with a box top of -34 and height 36, origin y = 104 + 34 -
  // 18 = 120, so the text spans 86..122.
  const QPointF origin(527 - bounds.center().x(), 104 - bounds.top() - bounds.height() / 2);
  text.translate(origin);
  // Measured again after the move; the gradient and ornaments below follow the placed box.
  const QRectF placed = text.boundingRect();

  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Soft shadow.
  for (int i = 4; i >= 1; --i) {
    p.setPen(QPen(QColor(20, 0, 8, 40), i * 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(text.translated(1.5, 2.5));
  }
  // The rim stroke is drawn before the fill, which covers its inner half and leaves about 1.6 px
  // outside.
  p.setPen(QPen(QColor(58, 12, 18), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(text);
  QLinearGradient gold(0, placed.top(), 0, placed.bottom());
  gold.setColorAt(0.00, QColor(255, 250, 222));
  gold.setColorAt(0.45, QColor(246, 206, 112));
  gold.setColorAt(0.55, QColor(196, 136, 44));
  gold.setColorAt(1.00, QColor(250, 210, 120));
  p.setPen(Qt::NoPen);
  p.setBrush(gold);
  p.drawPath(text);

  // Ornament lines and the line beneath.
  const qreal y = placed.bottom() + 10;
  QLinearGradient line(placed.left() - 10, 0, placed.right() + 10, 0);
  line.setColorAt(0.0, QColor(246, 206, 112, 0));
  line.setColorAt(0.5, QColor(246, 206, 112, 230));
  line.setColorAt(1.0, QColor(246, 206, 112, 0));
  // 20 px wider than the text, fading out at both ends.
  p.fillRect(QRectF(placed.left() - 10, y, placed.width() + 20, 1.2), line);
  p.setBrush(QColor(246, 206, 112));
  QPolygonF diamond;
  const qreal cx = placed.center().x();
  // An 8.1-px-tall diamond (y - 3.5 to y + 4.6) centred on the logo.
  diamond << QPointF(cx, y - 3.5) << QPointF(cx + 4, y + 0.6) << QPointF(cx, y + 4.6)
          << QPointF(cx - 4, y + 0.6);
  p.drawPolygon(diamond);
  // Dark on the moon's face.
  p.setFont(Gothic(12, QFont::Bold));
  p.setPen(QColor(96, 14, 38));
  // A box 40 px wider than the logo and 18 px high, text centred in it.
  p.drawText(QRectF(placed.left() - 20, y + 7, placed.width() + 40, 18), Qt::AlignCenter,
             QString::fromUtf16(u"온라인 게임 클라이언트"));
  p.restore();
}

void PaintTitleStrip(QPainter& p) {
  // A 37-px strip: a 1-px highlight on top and a 2-px accent at y 35.
  QLinearGradient strip(0, 0, 0, 37);
  strip.setColorAt(0.0, QColor(44, 44, 52));
  strip.setColorAt(1.0, QColor(18, 18, 24));
  p.fillRect(QRectF(0, 0, 634, 37), strip);
  p.fillRect(QRectF(0, 0, 634, 1), QColor(74, 74, 86));
  QLinearGradient accent(0, 0, 634, 0);
  accent.setColorAt(0.0, QColor(200, 16, 64));
  accent.setColorAt(0.6, QColor(168, 0, 54));
  accent.setColorAt(1.0, QColor(90, 0, 30));
  p.fillRect(QRectF(0, 35, 634, 2), accent);

  // The 64-px icon from AppIcon(2) drawn into 22×22, so it stays sharp at scale 2 too.
  p.drawImage(QRectF(9, 7, 22, 22), AppIcon(2));
  p.setFont(Gothic(13, QFont::Bold));
  p.setPen(QColor(236, 236, 240));
  p.drawText(QRectF(38, 0, 300, 35), Qt::AlignVCenter | Qt::AlignLeft,
             QStringLiteral("Vespar Downloader"));
}

void PaintPanel(QPainter& p) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Half-pixel coordinates put the 1-px border on pixel centres at scale 1.
  const QRectF panel(20.5, 75.5, 390, 280);
  QLinearGradient fill(0, panel.top(), 0, panel.bottom());
  fill.setColorAt(0.0, QColor(8, 6, 14, 178));
  fill.setColorAt(1.0, QColor(8, 6, 14, 204));
  p.setPen(QPen(QColor(255, 255, 255, 44), 1));
  p.setBrush(fill);
  p.drawRoundedRect(panel, 6, 6);
  // A thin crimson rule under the file rows and above the folder row.
  p.setPen(Qt::NoPen);
  QLinearGradient rule(40, 0, 380, 0);
  rule.setColorAt(0.0, QColor(200, 20, 70, 0));
  rule.setColorAt(0.5, QColor(200, 20, 70, 200));
  rule.setColorAt(1.0, QColor(200, 20, 70, 0));
  // The rule at y 300, between the file rows and the folder row.
  p.fillRect(QRectF(40, 300, 340, 1), rule);
  p.restore();
}

void PaintButtonFace(QPainter& p, const QRectF& r, int frame, const QString& caption) {
  // Frame 0 disabled (bright pink), 1 normal (crimson), 2 hover (lighter
  // border), 3 pressed (darker, text one pixel lower), 4 checked hover.
  static const struct {
    QColor top, bottom, border, highlight, text;
    qreal textShift;
  } kLooks[] = {
      {QColor(255, 70, 130), QColor(255, 12, 92), QColor(232, 0, 80), QColor(255, 170, 200, 120),
       QColor(255, 232, 240), 0},
      {QColor(196, 14, 70), QColor(142, 0, 40), QColor(96, 0, 28), QColor(255, 120, 150, 110),
       QColor(255, 255, 255), 0},
      {QColor(214, 24, 82), QColor(158, 0, 48), QColor(255, 150, 176), QColor(255, 170, 190, 150),
       QColor(255, 255, 255), 0},
      {QColor(122, 0, 38), QColor(156, 4, 52), QColor(80, 0, 22), QColor(0, 0, 0, 70),
       QColor(240, 220, 226), 1},
      {QColor(140, 0, 44), QColor(170, 8, 60), QColor(255, 150, 176), QColor(0, 0, 0, 60),
       QColor(255, 255, 255), 1},
  };
  // frame indexes kLooks directly and must lie in 0..4, as ButtonStrip passes.
  const auto& look = kLooks[frame];
  p.save();
  QLinearGradient face(0, r.top(), 0, r.bottom());
  face.setColorAt(0.0, look.top);
  face.setColorAt(1.0, look.bottom);
  p.fillRect(r, face);
  // Gloss on the upper half of the raised looks.
  if (frame <= 2) {
    QLinearGradient gloss(0, r.top(), 0, r.top() + r.height() / 2);
    gloss.setColorAt(0.0, QColor(255, 255, 255, 56));
    gloss.setColorAt(1.0, QColor(255, 255, 255, 8));
    p.fillRect(QRectF(r.left(), r.top(), r.width(), r.height() / 2), gloss);
  }
  // Border and the inner highlight (or the inner shadow of the pressed looks).
  p.setPen(QPen(look.border, 1));
  p.setBrush(Qt::NoBrush);
  // Inset half a pixel so the 1-px border lies inside r.
  p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
  p.setPen(QPen(look.highlight, 1));
  p.drawLine(QPointF(r.left() + 1, r.top() + 1.5), QPointF(r.right() - 1, r.top() + 1.5));
  // The two hover looks get a second, faint inner outline.
  if (frame == 2 || frame == 4) {
    p.setPen(QPen(QColor(255, 190, 206, 90), 1));
    p.drawRect(r.adjusted(1.5, 1.5, -1.5, -1.5));
  }
  // Caption with a dark shadow.
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(Gothic(13, QFont::Bold));
  // textShift moves the pressed looks' caption 1 px right and down.
  const QRectF text = r.translated(look.textShift, look.textShift);
  // The shadow is drawn 1 px lower, fainter on the disabled look.
  p.setPen(QColor(60, 0, 18, frame == 0 ? 60 : 150));
  p.drawText(text.translated(0, 1), Qt::AlignCenter, caption);
  p.setPen(look.text);
  p.drawText(text, Qt::AlignCenter, caption);
  p.restore();
}

void PaintCloseFace(QPainter& p, const QRectF& r, int frame) {
  static const struct {
    QColor top, bottom, border, cross;
  } kLooks[] = {
      {QColor(70, 70, 78), QColor(56, 56, 62), QColor(86, 86, 94), QColor(140, 140, 150)},
      {QColor(52, 52, 60), QColor(30, 30, 36), QColor(84, 84, 96), QColor(224, 224, 230)},
      {QColor(214, 24, 82), QColor(158, 0, 48), QColor(255, 150, 176), QColor(255, 255, 255)},
      {QColor(122, 0, 38), QColor(156, 4, 52), QColor(80, 0, 22), QColor(240, 220, 226)},
      {QColor(140, 0, 44), QColor(170, 8, 60), QColor(255, 150, 176), QColor(255, 255, 255)},
  };
  const auto& look = kLooks[frame];
  p.save();
  QLinearGradient face(0, r.top(), 0, r.bottom());
  face.setColorAt(0.0, look.top);
  face.setColorAt(1.0, look.bottom);
  p.fillRect(r, face);
  p.setPen(QPen(look.border, 1));
  p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(look.cross, 1.8, Qt::SolidLine, Qt::RoundCap));
  // Only the pressed look shifts the cross, by half a pixel; d 4.5 gives a 9-px cross.
  const QPointF c = r.center() + (frame == 3 ? QPointF(0.5, 0.5) : QPointF());
  const qreal d = 4.5;
  p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
  p.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
  p.restore();
}

}  // namespace

QImage FramePiece(int id) {
  // Each pixel takes the colour of the nearer edge: the top/bottom rows'
  // colour by distance from the top edge of the strip picture, the side
  // columns' by distance from the left edge, as the edges are stretched.
  auto corner = [](bool right, bool bottom) {
    QImage image(3, 3, QImage::Format_RGB32);
    // Ties go to the top rows: in the top-left corner (1,1) takes kTopRows[1], (2,0) takes
    // kTopRows[0] and (0,2) kSideColumns[0].
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        const int from_top = bottom ? 2 - y : y;  // distance from the outer row
        const int from_side = right ? 2 - x : x;
        // The edge pictures are stretched unchanged, so the bottom edge shows
        // the same top-to-bottom colours as the top and the right edge the
        // same left-to-right colours as the left: follow them.
        image.setPixel(x, y, from_top <= from_side ? kTopRows[y] : kSideColumns[x]);
      }
    }
    return image;
  };
  switch (id) {
    // A one-pixel-wide column of the three row colours, stretched along the edge.
    case 15001: {
      QImage image(1, 3, QImage::Format_RGB32);
      for (int y = 0; y < 3; ++y) image.setPixel(0, y, kTopRows[y]);
      return image;
    }
    // A one-pixel-high row of the three column colours, stretched down the sides.
    case 15004: {
      QImage image(3, 1, QImage::Format_RGB32);
      for (int x = 0; x < 3; ++x) image.setPixel(x, 0, kSideColumns[x]);
      return image;
    }
    case 15002: return corner(false, false);
    case 15003: return corner(true, false);
    case 15005: return corner(false, true);
    case 15006: return corner(true, true);
  }
  // Any other id gives a null image.
  return {};
}

QImage TitleBand() {
  QImage image(1, 47, QImage::Format_RGB32);
  // 27 grey rows over 20 white ones, 47 in all.
  for (int y = 0; y < 47; ++y) image.setPixel(0, y, y < 27 ? qRgb(0xE5, 0xE5, 0xE5) : qRgb(255, 255, 255));
  return image;
}

QImage ProgressPalette() {
  static const QRgb kColumns[8] = {
      qRgb(0, 0, 0),          qRgb(0xFF, 0xFF, 0xFF), qRgb(0x2B, 0xDE, 0x51),
      qRgb(0xF6, 0xE8, 0x00), qRgb(0xF6, 0x6E, 0x00), qRgb(0xE2, 0x00, 0xF6),
      qRgb(0x3A, 0x00, 0xF6), qRgb(0x00, 0x80, 0x80),
  };
  QImage image(8, 18, QImage::Format_RGB32);
  for (int y = 0; y < 18; ++y) {
    // Rows 0 and 17 are black; rows 1..16 carry the eight column colours.
    for (int x = 0; x < 8; ++x) image.setPixel(x, y, (y == 0 || y == 17) ? qRgb(0, 0, 0) : kColumns[x]);
  }
  return image;
}

QImage Background(int scale) {
  // Drawn in 634×384 logical units on black; the painter's scale maps them to pixels.
  QImage image = Canvas(634, 384, scale, Qt::black);
  QPainter p(&image);
  p.scale(scale, scale);
  p.setRenderHint(QPainter::Antialiasing);
  PaintIllustration(p);
  PaintLogo(p);
  PaintPanel(p);
  PaintTitleStrip(p);
  p.end();
  // Alpha is dropped; the sky covers the whole picture, so no transparent pixel remains.
  return image.convertToFormat(QImage::Format_RGB32);
}

QImage CloseStrip(int scale) {
  QImage image = Canvas(105, 21, scale, QColor(kMagenta));
  QPainter p(&image);
  p.scale(scale, scale);
  // Five 21-px faces side by side, 105 wide.
  for (int frame = 0; frame < 5; ++frame) PaintCloseFace(p, QRectF(frame * 21, 0, 21, 21), frame);
  p.end();
  return Opaque(image);
}

QImage ButtonStrip(const QString& caption, int scale) {
  QImage image = Canvas(500, 32, scale, QColor(kMagenta));
  QPainter p(&image);
  p.scale(scale, scale);
  // Five 100-px faces side by side, 500 wide.
  for (int frame = 0; frame < 5; ++frame) {
    PaintButtonFace(p, QRectF(frame * 100, 0, 100, 32), frame, caption);
  }
  p.end();
  return Opaque(image);
}

// Scale 1 gives 32 px, scale 2 gives 64.
QImage AppIcon(int scale) { return AppIconAt(32 * scale); }

// Drawn in a 32-unit space scaled to the requested size, e.g. 48 px gives a factor of 1.5; the
// transparent background stays, unlike the strips.
QImage AppIconAt(int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.scale(pixels / 32.0, pixels / 32.0);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient face(0, 1, 0, 31);
  face.setColorAt(0.0, QColor(222, 30, 88));
  face.setColorAt(1.0, QColor(128, 0, 40));
  p.setPen(QPen(QColor(70, 0, 22), 1));
  p.setBrush(face);
  // Inset 1.5 so the 1-px border sits on pixel centres inside the 32-unit square.
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
  // A "V" over a downward arrow.
  QPainterPath v;
  v.moveTo(8, 7);
  v.lineTo(16, 21);
  v.lineTo(24, 7);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 236, 214), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(v);
  p.setPen(QPen(QColor(255, 236, 214), 2.2, Qt::SolidLine, Qt::RoundCap));
  // The bar under the "V" that completes the downward arrow.
  p.drawLine(QPointF(10, 25.5), QPointF(22, 25.5));
  p.end();
  return image;
}

}  // namespace vespar::skin_art
