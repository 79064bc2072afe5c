#pragma once

// A details list filled with a few hundred made-up file and part rows, for the
// window's preview mode and for looking at the list's drawing.

#include <QFont>
#include <QPixmap>

class QWidget;

namespace vespar {

// A list configured as the main window configures it (tree mode, alternate
// rows, full-height bars with `palette`, the five visible columns), rows in
// `font`; `boldFont` is accepted for the window's sake and not used by the
// list. Owned by `parent`.
QWidget* CreatePreviewProgressList(QWidget* parent, const QPixmap& palette, const QFont& font,
                                   const QFont& boldFont);

}  // namespace vespar
