// The window over the real engine where the order of messages matters: the
// answer to a pause, and a second try in the same folder after a failed
// probe round.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <string>

#include "src/engine/messages.h"

#include "src/ui/dialog_engine_fixture.h"
#include "src/ui/parcelon_dlg.h"

namespace vespar {
namespace {

using namespace ui_testing;

class DialogAnswerTest : public DialogEngineTest {
 protected:
  // Hands messages one at a time until `message` has been handled.
  bool DeliverUntil(uint32_t message) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      const uint32_t n = sink_.DeliverOne(*dialog_);
      if (n != 0) handled_.push_back(n);
      if (n == message) return true;
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  bool WindowTransfers() const {
    const auto v = dialog_->engineView();
    return v.started && !v.stopped;
  }
};

// A pause is answered by DLGN_CANCELLED only. An IDLE already on its way (all
// parts failed just before, a resume that found nothing) neither makes Start
// available early nor stops a transfer that Start resumed: in every order
// the window says it transfers exactly when the engine does.
TEST_F(DialogAnswerTest, OnlyTheCancelAnswersAPause) {
  enum Order { kCancelled, kIdleThenCancelled };
  enum Press { kBeforeTheAnswer, kAfterTheAnswer };
  static const struct {
    const char* name;
    Order order;
    Press press;
  } kCases[] = {
      {"cancelled, Start pressed before it", kCancelled, kBeforeTheAnswer},
      {"cancelled, Start pressed after it", kCancelled, kAfterTheAnswer},
      {"idle then cancelled, Start pressed between", kIdleThenCancelled, kBeforeTheAnswer},
      {"idle then cancelled, Start pressed after both", kIdleThenCancelled, kAfterTheAnswer},
  };
  int round = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    handled_.clear();
    ended_ = false;
    download_ = temp_.str() + "/download-" + std::to_string(++round) + "/";
    const std::string data = TestBytes(1024 * 1024, 5);
    server_.AddFile("/files/slow.bin", data);
    server_.SetRateLimit(256 * 1024);
    SetList({u"files/"}, {u"slow.bin"});
    Open();
    ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); }));
    Click(Button(kCmdStart));
    ASSERT_TRUE(RunUntil([&] { return Handled(DLGN_PROGRESS) > 2; }));

    // The IDLE the engine had queued before it saw the pause.
    if (c.order == kIdleThenCancelled) sink_.Post(DLGN_IDLE, 0, 0, nullptr);
    Click(Button(kCmdPause));
    if (c.order == kIdleThenCancelled) ASSERT_TRUE(DeliverUntil(DLGN_IDLE));
    if (c.press == kBeforeTheAnswer) {
      EXPECT_FALSE(Enabled(Button(kCmdStart))) << "the pause is not answered yet";
      Click(Button(kCmdStart));
      EXPECT_FALSE(WindowTransfers());
    }
    ASSERT_TRUE(DeliverUntil(DLGN_CANCELLED));
    RunUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(WindowTransfers());
    EXPECT_EQ(manager_->ActiveWorkerCount(), 0) << "the engine stopped with the window";
    EXPECT_EQ(Text(kTextRemainValue), S(10009));
    EXPECT_TRUE(Enabled(Button(kCmdStart)));

    Click(Button(kCmdStart));
    EXPECT_TRUE(WindowTransfers());
    ASSERT_TRUE(RunUntil([&] { return Handled(DLGN_PART_STARTED) >= 2; }));
    RunUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(WindowTransfers()) << "no late answer stops the window";
    EXPECT_GT(manager_->ActiveWorkerCount(), 0);
    ASSERT_TRUE(RunUntil([&] { return ended_; }, std::chrono::seconds(60)));
    EXPECT_TRUE(ReadWholeFile(download_ + "files/slow.bin") == data);
  }
}

// After a failed probe round, choosing the same folder again is a second
// try: no question (nothing was received), the list is probed anew.
TEST_F(DialogAnswerTest, SameFolderAfterAFailedRoundProbesAgain) {
  server_.AddFile("/files/a.bin", TestBytes(5000));
  SetList({u"files/", u"files/"}, {u"a.bin", u"late.bin"});
  Open();
  ASSERT_TRUE(RunUntil([&] { return RoundDone() || dialog_->engineView().roundFailed; }));
  RunUntil([] { return false; }, std::chrono::milliseconds(300));
  ASSERT_TRUE(dialog_->engineView().roundFailed);
  EXPECT_FALSE(Enabled(Button(kCmdStart)));
  for (auto* box : dialog_->findChildren<QMessageBox*>()) box->close();

  server_.AddFile("/files/late.bin", TestBytes(10));
  const std::u16string folder = manager_->DownloadFolder();
  // A question would be answered No, and nothing would be probed; none may
  // come. The watcher lives only as long as the choice.
  int questions = 0;
  QTimer watcher;
  watcher.setInterval(10);
  QObject::connect(&watcher, &QTimer::timeout, [&questions] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    ++questions;
    if (QAbstractButton* no = box->button(QMessageBox::No)) no->click();
  });
  watcher.start();
  dialog_->ChooseFolderAnswered(QString::fromStdU16String(folder));
  watcher.stop();
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(dialog_->engineView().itemsProbed, 0) << "a new round";
  ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); }));
  EXPECT_EQ(manager_->DownloadFolder(), folder);
  Click(Button(kCmdStart));
  ASSERT_TRUE(RunUntil([&] { return ended_; }, std::chrono::seconds(60)));
  EXPECT_TRUE(ReadWholeFile(download_ + "files/late.bin") == TestBytes(10));
}

}  // namespace
}  // namespace vespar
