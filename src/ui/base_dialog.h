#pragma once

// The skinned top-level window's base: a frameless window that paints every
// pixel itself (no background erase) through three hooks the concrete dialog
// overrides.

#include <QWidget>

namespace vespar {

class SkinPainter;

class CBaseDialog : public QWidget {
  Q_OBJECT

 public:
  explicit CBaseDialog(QWidget* parent = nullptr);

 protected:
  // Paints the whole skin inside the paint event's region.
  virtual int DrawSkin(SkinPainter& painter) { return 0; }
  // Hands the skin fonts to the controls, during initialisation.
  virtual int ApplySkinFonts() { return 0; }
  // The last layout step of initialisation.
  virtual int OnSkinLayoutDone() { return 0; }
};

}  // namespace vespar
