/*
 * Drives cXenButton with made-up enter, leave and mouse events sent straight to the widget. After
 * each step it checks the state, FaceFrame, the painted middle pixel and the command count. A
 * 500x32 strip with one solid colour per frame lets a single grabbed pixel tell which frame is
 * showing. Further tests cover disabling, key-colour transparency, captions as accessible names,
 * toggle buttons and ImageStrip frame sizes.
 */
#include "src/ui/controls/xen_button.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <memory>

#include "src/ui/controls/image_strip.h"
#include "src/ui/controls/qt_test_application.h"

namespace vespar {
namespace {

// One solid colour per frame, and a key-coloured corner in every frame.
constexpr QRgb kFrameColours[5] = {0xFFFF266C, 0xFFA80036, 0xFFC81050, 0xFF8C002D, 0xFF600020};

QPixmap FiveFrameStrip() {
  QImage image(500, 32, QImage::Format_RGB32);
  for (int f = 0; f < 5; ++f) {
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 100; ++x) image.setPixel(f * 100 + x, y, kFrameColours[f]);
    }
    // The top-left pixel of each frame is key-coloured, so ImageStrip turns it transparent and the
    // face colour shows through there.
    image.setPixel(f * 100, 0, kStripKeyColour);
  }
  return QPixmap::fromImage(image);
}

class XenButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 500 / 5 gives frames of 100x32, matching the button size set below, so one frame fills the
    // button.
    strip_ = ImageStrip(FiveFrameStrip(), 5);
    parent_ = std::make_unique<QWidget>();
    parent_->resize(300, 100);
    // The parent widget owns the button and deletes it, so the fixture keeps only a raw pointer.
    button_ = new cXenButton(5005, parent_.get());
    button_->SetImageList(&strip_, 0);
    button_->MoveTo(10, 10, 100, 32);
    // The lambda also checks that each command carries the button's id.
    QObject::connect(button_, &cXenButton::command, [this](int id) {
      EXPECT_EQ(id, 5005);
      ++commands_;
    });
    parent_->show();
  }

  // The face colour in the middle of the button.
  QRgb Face() { return button_->grab().toImage().pixel(50, 16); }
  // `at` is in button coordinates. Press and release carry the left button, moves carry none, and
  // `held` gives the buttons down during the event.
  void Send(QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    const QPointF local(at);
    const QPointF global(button_->mapToGlobal(at));
    if (type == QEvent::Enter) {
      QEnterEvent e(local, local, global);
      QCoreApplication::sendEvent(button_, &e);
    } else if (type == QEvent::Leave) {
      QEvent e(QEvent::Leave);
      QCoreApplication::sendEvent(button_, &e);
    } else {
      const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent e(type, local, global, button, held, Qt::NoModifier);
      QCoreApplication::sendEvent(button_, &e);
    }
  }

  ImageStrip strip_;
  std::unique_ptr<QWidget> parent_;
  cXenButton* button_ = nullptr;
  int commands_ = 0;
};

TEST_F(XenButtonTest, StatesPickTheirFramesAndAClickSendsOneCommand) {
  // (250, 80) lies outside the button's 100x32 local rectangle.
  static const QPoint kInside(20, 16), kOutside(250, 80);
  static const struct {
    const char* step;
    QEvent::Type type;
    QPoint at;
    Qt::MouseButtons held;
    int state, frame, commands;
  } kSteps[] = {
      {"enter", QEvent::Enter, kInside, Qt::NoButton, 2, 2, 0},
      {"press", QEvent::MouseButtonPress, kInside, Qt::LeftButton, 3, 3, 0},
      {"move while held", QEvent::MouseMove, kInside, Qt::LeftButton, 3, 3, 0},
      {"release over it", QEvent::MouseButtonRelease, kInside, Qt::NoButton, 1, 1, 1},
      {"move again", QEvent::MouseMove, kInside, Qt::NoButton, 2, 2, 1},
      {"leave", QEvent::Leave, kOutside, Qt::NoButton, 1, 1, 1},
      {"enter again", QEvent::Enter, kInside, Qt::NoButton, 2, 2, 1},
      {"press again", QEvent::MouseButtonPress, kInside, Qt::LeftButton, 3, 3, 1},
      // Held and dragged off: the pressed look goes, no command on release.
      {"drag off", QEvent::MouseMove, kOutside, Qt::LeftButton, 3, 1, 1},
      {"release off", QEvent::MouseButtonRelease, kOutside, Qt::NoButton, 1, 1, 1},
  };
  // Before any event, the button shows frame 1.
  EXPECT_EQ(Face(), kFrameColours[1]) << "normal";
  // Tracing "drag off": the state stays kPressed (3) but isDown is false, so the frame is 1. The
  // release then sets state 1 and sends no command.
  for (const auto& s : kSteps) {
    Send(s.type, s.at, s.held);
    EXPECT_EQ(button_->skinState(), s.state) << s.step;
    EXPECT_EQ(button_->FaceFrame(), s.frame) << s.step;
    EXPECT_EQ(Face(), kFrameColours[s.frame]) << s.step;
    EXPECT_EQ(commands_, s.commands) << s.step;
  }
}

TEST_F(XenButtonTest, DisabledButtonShowsFrameZeroAndIgnoresClicks) {
  button_->SetSkinState(cXenButton::kDisabled);
  EXPECT_FALSE(button_->isEnabled());
  EXPECT_EQ(Face(), kFrameColours[0]);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 16), button_->mapToGlobal(QPointF(20, 16)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 16),
                      button_->mapToGlobal(QPointF(20, 16)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // Qt does not deliver input to a disabled widget; what the window system
  // would deliver goes through the application the same way.
  QApplication::sendEvent(button_, &press);
  // Neither press nor release may send a command or move the frame off 0.
  QApplication::sendEvent(button_, &release);
  EXPECT_EQ(commands_, 0);
  EXPECT_EQ(button_->FaceFrame(), 0);
  // Re-enabling through SetSkinState brings the normal frame back.
  button_->SetSkinState(cXenButton::kNormal);
  EXPECT_TRUE(button_->isEnabled());
  EXPECT_EQ(Face(), kFrameColours[1]);
}

TEST_F(XenButtonTest, KeyColourShowsTheFaceColourAndCaptionIsTheAccessibleName) {
  const QImage face = button_->grab().toImage();
  // The key pixel is transparent, so the face colour painted first by FillSolid shows there.
  EXPECT_EQ(face.pixel(0, 0), button_->faceColor.rgb());
  // The neighbouring pixel keeps the frame's own colour.
  EXPECT_EQ(face.pixel(1, 0), kFrameColours[1]);

  button_->SetAccessibleCaption(QString::fromUtf16(u"시작"));
  EXPECT_EQ(button_->accessibleName(), QString::fromUtf16(u"시작"));
  // SetAccessibleCaption sets only the accessible name, so no caption is painted.
  EXPECT_TRUE(button_->caption().isEmpty());
  const QImage without = button_->grab().toImage();
  QFont font;
  font.setPixelSize(14);
  button_->SetSkinFont(&font);
  button_->SetCaption(QStringLiteral("Go"));
  EXPECT_EQ(button_->accessibleName(), QStringLiteral("Go"));
  EXPECT_NE(button_->grab().toImage(), without) << "a caption is painted over the image";
}

TEST(XenToggleButtonTest, EachPressFlipsTheCheckAndSendsTheCommand) {
  const ImageStrip strip(FiveFrameStrip(), 5);
  QWidget parent;
  auto* button = new cXenButton(42, &parent, cXenButton::kToggle);
  button->SetImageList(&strip, 0);
  button->MoveTo(0, 0, 100, 32);
  int commands = 0;
  QObject::connect(button, &cXenButton::command, [&](int id) { commands += id == 42; });
  parent.show();
  auto click = [&] {
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    // Each press flips the check and sends the command; the counts below show the release adds
    // none.
    QCoreApplication::sendEvent(button, &release);
  };
  static const struct {
    bool checked;
    int state;
    int commands;
  } kClicks[] = {{true, 3, 1}, {false, 1, 2}, {true, 3, 3}};
  for (const auto& c : kClicks) {
    click();
    EXPECT_EQ(button->checkedFlag(), c.checked) << "click " << c.commands;
    EXPECT_EQ(button->skinState(), c.state) << "click " << c.commands;
    EXPECT_EQ(button->grab().toImage().pixel(50, 16), kFrameColours[c.state]) << "click " << c.commands;
    EXPECT_EQ(commands, c.commands);
  }
  // Hovering a checked toggle shows the checked-hover frame; leaving returns to pressed.
  QMouseEvent move(QEvent::MouseMove, QPointF(12, 12), button->mapToGlobal(QPointF(12, 12)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // A move over a checked toggle calls OnHover, which sets kCheckedHover (frame 4). Leaving then
  // returns it to kPressed (frame 3).
  QCoreApplication::sendEvent(button, &move);
  EXPECT_EQ(button->FaceFrame(), 4);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(button, &leave);
  EXPECT_EQ(button->FaceFrame(), 3);
}

TEST(ImageStripTest, FramesAreAFifthOfTheStrip) {
  static const struct {
    int w, h;
    QSize frame;
    bool null;
  } kCases[] = {
      {105, 21, QSize(21, 21), false}, {500, 32, QSize(100, 32), false}, {4, 10, QSize(), true},
  };
  for (const auto& c : kCases) {
    QPixmap picture(c.w, c.h);
    picture.fill(Qt::red);
    const ImageStrip strip(picture, 5);
    EXPECT_EQ(strip.isNull(), c.null) << c.w << "x" << c.h;
    if (!c.null) {
      EXPECT_EQ(strip.frameSize(), c.frame) << c.w << "x" << c.h;
    }
  }
}

}  // namespace
}  // namespace vespar
