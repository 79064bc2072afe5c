#include "src/ui/base_dialog.h"

namespace vespar {

CBaseDialog::CBaseDialog(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  // The paint covers the whole client area: nothing is erased first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

}  // namespace vespar
