#pragma once

// Painting of the skin's pictures. Each Paint* function paints in the
// picture's own pixels (the 1x size); the caller scales the painter for @2x.

#include <QImage>
#include <QString>

class QPainter;

namespace vespar::skin_art {

// The pixel-exact small pictures (frame pieces, title band, progress
// palette) at 1x; @2x copies are these scaled by two with nearest sampling.
QImage FramePiece(int id);
QImage TitleBand();
QImage ProgressPalette();

// Pictures painted at `scale` (1 or 2).
QImage Background(int scale);        // 634 x 384
QImage CloseStrip(int scale);        // 105 x 21, five frames
QImage ButtonStrip(const QString& caption, int scale);  // 500 x 32, five frames
QImage AppIcon(int scale);           // 32 x 32

// The application icon painted at `pixels` x `pixels` (the 32 x 32 design
// scaled), for the desktop's icon theme.
QImage AppIconAt(int pixels);

// The sizes the icon theme gets, in pixels.
inline constexpr int kThemeIconSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};

}  // namespace vespar::skin_art
