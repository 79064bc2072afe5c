#pragma once

// Test binaries of the Qt libraries include this: it creates the one
// QApplication before the first test and removes it after the last. Without a
// display (the sanitizer pass, CI) it uses the offscreen platform, so the
// tests never need X.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <memory>

namespace vespar {

class QtTestApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "vespar-tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// Answers the next modal message box with `button` as soon as it is open
// (a question asked in its own event loop).
inline void AnswerNextQuestion(QMessageBox::StandardButton button) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    timer->stop();
    timer->deleteLater();
    if (QAbstractButton* b = box->button(button)) b->click();
  });
  timer->start();
}

// Registered once however many test files include this header.
inline ::testing::Environment* const kQtTestApplication =
    ::testing::AddGlobalTestEnvironment(new QtTestApplication);

}  // namespace vespar
