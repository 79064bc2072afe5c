#pragma once

// The skinned push button: its face is one frame of a five-frame image strip
// chosen by state (0 disabled, 1 normal, 2 hover, 3 pressed, 4 checked hover),
// with an optional caption painted over it. A click (press, then release over
// the button) sends the button's command id once through `command`. The
// caption is also the accessible name, so assistive tools find a button whose
// word is painted into its picture.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

namespace vespar {

class ImageStrip;

class cXenButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum State : int16_t { kDisabled = 0, kNormal = 1, kHover = 2, kPressed = 3, kCheckedHover = 4 };
  enum Kind : int16_t { kPush = 0, kToggle = 1 };

  cXenButton(int command_id, QWidget* parent, Kind kind = kPush);

  // Stores the rectangle and moves the button there (parent pixels).
  void MoveTo(int x, int y, int width, int height);
  // Borrowed; must outlive the button. The face is frame base + n.
  void SetImageList(const ImageStrip* strip, int base);
  // The state together with enabling: 1 enables, 0 disables.
  void SetSkinState(State state);
  State skinState() const { return state_; }
  // Borrowed; must outlive the button. Null: no font is selected.
  void SetSkinFont(const QFont* font);
  // The caption painted over the image (empty: none).
  void SetCaption(const QString& caption);
  const QString& caption() const { return caption_; }
  // The name assistive tools read, without painting a caption.
  void SetAccessibleCaption(const QString& caption);
  int commandId() const { return commandId_; }
  bool checkedFlag() const { return checked_; }

  // The frame the next paint shows (for the painter and for tests).
  int FaceFrame() const;

  QColor captionColor = QColor(0, 0, 0);
  QColor faceColor = QColor(240, 240, 240);
  QColor grayTextColor = QColor(109, 109, 109);

 signals:
  void command(int id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void SetState(State state);
  void OnHover();

  const int commandId_;
  const Kind kind_;
  State state_ = kNormal;
  bool checked_ = false;
  const ImageStrip* strip_ = nullptr;
  int base_ = 0;
  const QFont* font_ = nullptr;
  QString caption_;
};

}  // namespace vespar
