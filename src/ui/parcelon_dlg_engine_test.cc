// The window over the real engine against the in-process test server: the
// notifications reach the dialog on its own thread in the order posted, the
// buttons are pressed where a player presses them, and the files on disk are
// checked. Also the list's bookkeeping fed with notifications by hand.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ranges>

#include "resources/resources.h"
#include "src/bootstrap/globals.h"
#include "src/ui/dialog_engine_fixture.h"
#include "src/engine/part_record.h"
#include "src/engine/window_sink.h"
#include "src/platform/clock.h"
#include "src/platform/file_system.h"
#include "src/ui/controls/qt_test_application.h"
#include "src/ui/controls/xen_button.h"
#include "src/ui/controls/xen_list_ctrl.h"
#include "src/ui/parcelon_dlg.h"
#include "src/ui/skin_resources.h"
#include "src/ui/window_bridge.h"
#include "tests/support/server_process.h"

namespace vespar {
namespace {

using namespace ui_testing;
using engine_testing::TestBytes;
using testing::ReadWholeFile;

// Preparing, ready, start, transfer, completion: the files intact, the launch
// file run, the manager ended and the window closed.
TEST_F(DialogEngineTest, OneClickOnStartDownloadsEverythingAndRunsTheLaunchFile) {
  const std::string big = TestBytes(3 * 1024 * 1024, 7);
  const std::string marker = temp_.str() + "/launched";
  server_.AddFile("/files/data/big.pak", big);
  server_.AddFile("/files/small.txt", "small");
  server_.AddFile("/files/setup.sh", "#!/bin/sh\necho ran > '" + marker + "'\n");
  server_.SetRateLimit(4 * 1024 * 1024);
  SetList({u"files/data/", u"files/", u"files/"}, {u"big.pak", u"small.txt", u"setup.sh"});
  LaunchFileName = u"setup.sh";
  Open();

  EXPECT_FALSE(Enabled(Button(kCmdStart))) << "Start before the probes are done";
  ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); }));
  EXPECT_TRUE(RoundDone());
  EXPECT_EQ(dialog_->detailsList()->RowCount(), 3);
  EXPECT_TRUE(Enabled(Button(kCmdChooseFolder)));

  Click(Button(kCmdStart));
  EXPECT_TRUE(dialog_->engineView().started);
  EXPECT_FALSE(Button(kCmdStart)->isVisible());
  EXPECT_TRUE(Button(kCmdPause)->isVisible());
  EXPECT_FALSE(Enabled(Button(kCmdChooseFolder)));
  ASSERT_TRUE(RunUntil([&] { return Handled(DLGN_STARTED) > 0; }));
  EXPECT_TRUE(dialog_->engineView().timerRunning);
  EXPECT_EQ(Text(kTextFileValue), QStringLiteral("big.pak"));
  int partRows = 0;
  for (uintptr_t key : dialog_->bar(0).segments() | std::views::transform(&ProgressSegment::key)) {
    const cXenRow* row = dialog_->detailsList()->FindPartRow(key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->parent, dialog_->detailsList()->GetRow(0)) << "under the file row";
    ++partRows;
  }
  EXPECT_GT(partRows, 0);

  ASSERT_TRUE(RunUntil([&] { return ended_; }, std::chrono::seconds(60)));
  EXPECT_EQ(Text(kTextRemainValue), S(10004));
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(manager_->threadId(), 0u) << "the manager has ended";
  EXPECT_TRUE(ReadWholeFile(download_ + "files/data/big.pak") == big);
  EXPECT_EQ(ReadWholeFile(download_ + "files/small.txt"), "small");
  // The launch file runs detached; give it its moment.
  ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(marker); }));
}

// A probe round with a failure never enables a transfer, whatever the failure.
TEST_F(DialogEngineTest, FailedProbeRoundNeverEnablesStart) {
  struct Case {
    const char* name;
    std::vector<std::u16string> folders, names;
    QString remaining;  // what the remaining-time area says
  };
  const Case kCases[] = {
      {"a file the server does not have", {u"files/", u"files/"}, {u"a.bin", u"missing.bin"},
       QString::fromUtf16(u"파일이 없습니다: missing.bin")},
      {"the same entry twice", {u"files/", u"files/"}, {u"a.bin", u"a.bin"},
       QStringLiteral("The download list names a file twice: ")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    handled_.clear();
    server_.AddFile("/files/a.bin", TestBytes(5000));
    SetList(c.folders, c.names);
    Open();
    ASSERT_TRUE(RunUntil([&] { return RoundDone() || dialog_->engineView().roundFailed; }));
    // Whatever else is still on its way changes nothing.
    RunUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(dialog_->engineView().roundFailed);
    EXPECT_FALSE(Enabled(Button(kCmdStart)));
    EXPECT_TRUE(Enabled(Button(kCmdChooseFolder))) << "a new folder may mend it";
    EXPECT_TRUE(Text(kTextRemainValue).startsWith(c.remaining)) << Text(kTextRemainValue).toStdString();
    EXPECT_EQ(Notices(*dialog_).size(), 1) << Notices(*dialog_).join('|').toStdString();
    // The list marks the file the server does not have: 실패 on its row.
    if (c.names[1] != c.names[0]) {
      const cXenRow* failed = nullptr;
      for (int i = 0; i < dialog_->detailsList()->RowCount(); ++i) {
        const cXenRow* row = dialog_->detailsList()->GetRow(i);
        if (row->Cell(1)->numeric_value == PART_FAILED) failed = row;
      }
      ASSERT_NE(failed, nullptr) << "no row reads 실패";
      EXPECT_EQ(failed->Cell(1)->text, QString::fromUtf16(u"실패"));
      EXPECT_EQ(failed->Cell(2)->text, QString::fromStdU16String(c.names[1]));
    }
    Click(Button(kCmdStart));
    EXPECT_FALSE(dialog_->engineView().started);
    for (const auto& r : server_.Requests()) EXPECT_NE(r.method, "GET") << r.path;
    for (auto* box : dialog_->findChildren<QMessageBox*>()) box->close();

    // The cause mended on the server, another folder probes the list anew.
    server_.AddFile("/files/missing.bin", TestBytes(10));
    AnswerNextQuestion(QMessageBox::Yes);
    dialog_->ChooseFolderAnswered(QString::fromStdString(temp_.str() + "/elsewhere"));
    const bool mendable = c.names[1] != c.names[0];
    EXPECT_EQ(RunUntil([&] { return Enabled(Button(kCmdStart)); }, std::chrono::seconds(mendable ? 30 : 2)),
              mendable);
    for (auto* box : dialog_->findChildren<QMessageBox*>()) box->close();
  }
}

// When the files cannot take their final names, Start tries the completion
// again; the window is never left without a way on.
TEST_F(DialogEngineTest, FailedCompletionIsTriedAgainWithStart) {
  PosixFileSystem real;
  FaultInjectingFileSystem disk(&real);
  SetFileSystem(&disk);
  server_.AddFile("/files/a.bin", "content a");
  SetList({u"files/"}, {u"a.bin"});
  disk.FailRenames(EACCES);
  Open();
  ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); }));
  Click(Button(kCmdStart));
  ASSERT_TRUE(RunUntil([&] { return Handled(DLGN_ERROR) == 1; }));
  EXPECT_TRUE(Button(kCmdStart)->isVisible());
  EXPECT_TRUE(Enabled(Button(kCmdStart)));
  EXPECT_FALSE(ended_);

  disk.ClearFaults();
  for (auto* box : dialog_->findChildren<QMessageBox*>()) box->close();
  Click(Button(kCmdStart));
  ASSERT_TRUE(RunUntil([&] { return ended_; }));
  EXPECT_EQ(ReadWholeFile(download_ + "files/a.bin"), "content a");
  SetFileSystem(nullptr);
}

// The engine's question about a file already on disk and the window's quit
// never wait for each other: the quit comes while the question is open, or
// (as the last part completes) before the engine asks. Either way the
// question is answered No, the old file stays and the window ends.
TEST_F(DialogEngineTest, EngineQuestionAndQuitNeverWaitForEachOther) {
  for (bool questionFirst : {true, false}) {
    SCOPED_TRACE(questionFirst ? "the question is open first" : "the quit comes first");
    TearDown();
    handled_.clear();
    ended_ = false;
    WindowPrompt prompt;
    SetPrompt(&prompt);
    server_.AddFile("/files/a.bin", "new a");
    std::filesystem::create_directories(download_ + "files");
    { std::ofstream(download_ + "files/a.bin") << "old a"; }
    SetList({u"files/"}, {u"a.bin"});
    Open();
    QObject::connect(dialog_.get(), &CParcelonDlg::quitStarted, [&prompt] { prompt.SetDeclineAll(true); });
    ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); }));
    bool asked = false;
    QTimer watch;  // runs inside the question's own event loop, as a stop signal would
    if (questionFirst) {
      watch.setInterval(10);
      QObject::connect(&watch, &QTimer::timeout, [&] {
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) == nullptr) return;
        asked = true;
        watch.stop();
        dialog_->Exit(ExitQuestion::kNone);
      });
      watch.start();
    }
    Click(Button(kCmdStart));
    if (!questionFirst) {
      ASSERT_TRUE(RunUntil([&] { return Handled(DLGN_PART_COMPLETE) > 0; }));
      dialog_->Exit(ExitQuestion::kNone);
    }
    EXPECT_TRUE(RunUntil([&] { return ended_; }, std::chrono::seconds(20)));
    if (questionFirst) {
      EXPECT_TRUE(asked);
    }
    EXPECT_EQ(manager_->threadId(), 0u);
    EXPECT_EQ(ReadWholeFile(download_ + "files/a.bin"), "old a");
    SetPrompt(&prompt_);
  }
}

// A script failure shows its text and posts nothing.
TEST_F(DialogEngineTest, ScriptFailureShowsItsTextAndProbesNothing) {
  server_.AddFile("/files/a.bin", TestBytes(100));
  SetList({u"files/"}, {u"a.bin"});
  ScriptErrorText = u"the contents script failed";
  Open(1);
  RunUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(Text(kTextRemainValue), QStringLiteral("the contents script failed"));
  EXPECT_FALSE(Enabled(Button(kCmdStart)));
  EXPECT_TRUE(server_.Requests().empty());
  ScriptErrorText.clear();
}

// Pause twice is one cancel; Start after it resumes from a new speed
// reference; the list and the elapsed time stand still while paused.
TEST_F(DialogEngineTest, PauseAndResume) {
  const std::string data = TestBytes(4 * 1024 * 1024, 3);
  server_.AddFile("/files/slow.bin", data);
  server_.SetRateLimit(256 * 1024);
  SetList({u"files/"}, {u"slow.bin"});
  Open();
  ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); }));
  Click(Button(kCmdStart));
  ASSERT_TRUE(RunUntil([&] { return Handled(DLGN_PROGRESS) > 2; }));

  Click(Button(kCmdPause));
  EXPECT_TRUE(dialog_->engineView().stopped);
  EXPECT_TRUE(Button(kCmdStart)->isVisible());
  EXPECT_FALSE(Enabled(Button(kCmdStart))) << "until the engine has answered the pause";
  EXPECT_FALSE(Button(kCmdPause)->isVisible());
  Click(Button(kCmdPause));  // hidden and disabled: nothing
  ASSERT_TRUE(RunUntil([&] { return Handled(DLGN_CANCELLED) == 1; }));
  RunUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(Handled(DLGN_CANCELLED), 1u) << "one cancel, one answer";
  EXPECT_EQ(Text(kTextRemainValue), S(10009));
  EXPECT_TRUE(Enabled(Button(kCmdChooseFolder))) << "no part runs";
  EXPECT_TRUE(Enabled(Button(kCmdStart)));

  const int64_t elapsed = dialog_->engineView().elapsedSeconds;
  dialog_->Tick(TickCount() + 5000);
  EXPECT_EQ(dialog_->engineView().elapsedSeconds, elapsed) << "paused seconds do not count";

  const int64_t received = manager_->TotalWritten();
  Click(Button(kCmdStart));
  const auto view = dialog_->engineView();
  EXPECT_FALSE(view.stopped);
  EXPECT_EQ(view.receivedAtStart, received);
  EXPECT_NEAR(static_cast<double>(view.startTick), static_cast<double>(TickCount()), 1000.0);
  server_.SetRateLimit(0);
  ASSERT_TRUE(RunUntil([&] { return ended_; }, std::chrono::seconds(60)));
  EXPECT_TRUE(ReadWholeFile(download_ + "files/slow.bin") == data);
}

// Exit in every phase ends the manager and closes the window without
// freezing the event loop, even with a probe the server never answers.
TEST_F(DialogEngineTest, ExitEndsInEveryPhase) {
  enum Phase { kSilentProbe, kReady, kTransferring };
  for (Phase phase : {kSilentProbe, kReady, kTransferring}) {
    SCOPED_TRACE(phase);
    TearDown();
    handled_.clear();
    ended_ = false;
    server_.ClearFaults();
    server_.SetRateLimit(phase == kTransferring ? 64 * 1024 : 0);
    server_.AddFile("/files/a.bin", TestBytes(2 * 1024 * 1024));
    EngineTimings timings = ShortTimings();
    if (phase == kSilentProbe) {
      serving::Fault silent;
      silent.method = serving::FaultMethod::kHead;
      silent.stall_before_head = true;
      server_.SetFault("/files/a.bin", silent);
      timings.headMs = 3600 * 1000;  // only the quit can end this wait
    }
    SetList({u"files/"}, {u"a.bin"});
    Open(0, timings);
    if (phase == kSilentProbe) {
      ASSERT_TRUE(server_.WaitForRequests(1));
    } else {
      ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); }));
    }
    if (phase == kTransferring) {
      Click(Button(kCmdStart));
      ASSERT_TRUE(RunUntil([&] { return Handled(DLGN_PROGRESS) > 0; }));
    }
    AnswerNextQuestion(QMessageBox::Ok);
    Click(Button(kCmdCancel));
    EXPECT_TRUE(dialog_->quitting());
    ASSERT_TRUE(RunUntil([&] { return ended_; }, std::chrono::seconds(20)));
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(manager_->threadId(), 0u);
  }
}

// The exit question answered Cancel changes nothing; the window manager's
// close asks the same question; a stop signal's exit asks nothing.
TEST_F(DialogEngineTest, ExitAsksFirstUnlessStoppedFromOutside) {
  server_.AddFile("/files/a.bin", TestBytes(1000));
  SetList({u"files/"}, {u"a.bin"});
  Open();
  ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); }));
  AnswerNextQuestion(QMessageBox::Cancel);
  dialog_->close();
  RunUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(dialog_->quitting());
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_NE(manager_->threadId(), 0u);

  dialog_->Exit(ExitQuestion::kNone);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no question";
  ASSERT_TRUE(RunUntil([&] { return ended_; }));
  EXPECT_EQ(manager_->threadId(), 0u);
}

// A folder change answered No keeps everything; before anything was received
// it changes the folder without probing the list again.
TEST_F(DialogEngineTest, FolderChange) {
  server_.AddFile("/files/a.bin", TestBytes(1000));
  SetList({u"files/"}, {u"a.bin"});
  Open();
  ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); }));
  const std::u16string before = manager_->DownloadFolder();
  const QString shown = Text(kTextFolderValue);
  const std::string other = temp_.str() + "/other";

  AnswerNextQuestion(QMessageBox::No);
  dialog_->ChooseFolderAnswered(QString::fromStdString(other));
  RunUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(manager_->DownloadFolder(), before);
  EXPECT_EQ(Text(kTextFolderValue), shown);

  const size_t heads = server_.Requests().size();
  AnswerNextQuestion(QMessageBox::Yes);
  dialog_->ChooseFolderAnswered(QString::fromStdString(other));
  ASSERT_TRUE(RunUntil([&] { return manager_->DownloadFolder() == FromUtf8(other + "/"); }));
  RunUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(server_.Requests().size(), heads) << "nothing received: the list is not probed again";
  EXPECT_TRUE(Enabled(Button(kCmdStart)));
  EXPECT_TRUE(Text(kTextFolderValue).contains(QStringLiteral("other")));
}

// A folder that cannot take the download is refused when chosen, with the
// folder and the cause, and nothing changes (the tests run as root: a path
// below a regular file fails for root too).
TEST_F(DialogEngineTest, UnusableFolderIsRefusedWhenChosen) {
  server_.AddFile("/files/a.bin", TestBytes(1000));
  SetList({u"files/"}, {u"a.bin"});
  Open();
  ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); }));
  const std::u16string before = manager_->DownloadFolder();
  {
    std::ofstream file(temp_.str() + "/a-file");
    file << "x";
  }
  const std::string under_a_file = temp_.str() + "/a-file/dl";
  dialog_->ChooseFolderAnswered(QString::fromStdString(under_a_file));
  RunUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(manager_->DownloadFolder(), before);
  const QStringList notices = Notices(*dialog_);
  ASSERT_EQ(notices.size(), 1) << notices.join('|').toStdString();
  EXPECT_EQ(notices[0].toStdString(),
            "The download folder " + under_a_file + "/ cannot be used: Not a directory.");
  EXPECT_TRUE(Enabled(Button(kCmdStart)));
}

// After bytes have arrived, another folder starts over: the saved state is
// discarded, the list probed again, Start held back until that round ends,
// and the download completes in the new folder.
TEST_F(DialogEngineTest, FolderChangeAfterBytesStartsOverInTheNewFolder) {
  const std::string data = TestBytes(2 * 1024 * 1024, 9);
  server_.AddFile("/files/a.bin", data);
  server_.SetRateLimit(256 * 1024);
  SetList({u"files/"}, {u"a.bin"});
  Open();
  ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); }));
  Click(Button(kCmdStart));
  ASSERT_TRUE(RunUntil([&] { return Handled(DLGN_PROGRESS) > 2; }));
  Click(Button(kCmdPause));
  ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdChooseFolder)); }));
  auto heads = [&] {
    size_t n = 0;
    for (const auto& r : server_.Requests()) n += r.method == "HEAD";
    return n;
  };
  const size_t headsBefore = heads();

  const std::string other = temp_.str() + "/other";
  // The question says whose download a Yes gives up.
  QString givenUp;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      givenUp = box->informativeText();
  });
  AnswerNextQuestion(QMessageBox::Yes);
  dialog_->ChooseFolderAnswered(QString::fromStdString(other));
  EXPECT_TRUE(givenUp.startsWith(QString::fromStdString(download_) + QStringLiteral(" 폴더에")))
      << givenUp.toStdString();
  const auto view = dialog_->engineView();
  EXPECT_FALSE(view.started);
  EXPECT_FALSE(view.timerRunning);
  EXPECT_EQ(view.itemsProbed, 0);
  EXPECT_FALSE(Enabled(Button(kCmdStart))) << "until the new round ends";
  EXPECT_EQ(dialog_->bar(1).FindSegment(0)->done, 0);
  ASSERT_TRUE(RunUntil([&] { return Enabled(Button(kCmdStart)); }));
  EXPECT_EQ(heads(), headsBefore + 1) << "the list is probed again";
  EXPECT_EQ(dialog_->detailsList()->RowCount(), 1);

  server_.SetRateLimit(0);
  Click(Button(kCmdStart));
  ASSERT_TRUE(RunUntil([&] { return ended_; }, std::chrono::seconds(60)));
  EXPECT_TRUE(ReadWholeFile(other + "/files/a.bin") == data);
}

TEST_F(DialogListTest, SameNameInTwoFoldersMakesTwoFileRows) {
  Open(true);
  Added(u"readme.txt", 100, 100);
  Added(u"readme.txt", 200, 300);
  ASSERT_EQ(List().RowCount(), 2);
  EXPECT_EQ(List().GetRow(0)->level, 0);
  EXPECT_EQ(List().GetRow(1)->level, 0) << "never a child row";

  CPartWorker first, second;
  Shape(first, 0, 100, 100);
  Begin(u"readme.txt", 100, 300, u"http://a.test/a/readme.txt");
  Started(first, u"readme.txt");
  Started(first, u"readme.txt");  // a part already shown: no second row
  const cXenRow* firstPart = List().FindPartRow(reinterpret_cast<uintptr_t>(&first));
  ASSERT_NE(firstPart, nullptr);
  EXPECT_EQ(firstPart->parent, List().GetRow(0));
  EXPECT_EQ(List().GetRow(0)->children.size(), 1u);
  EXPECT_EQ(dialog_->bar(0).segments().size(), 1u);

  Send(DLGN_ITEM_COMPLETE, std::make_unique<std::u16string>(u"readme.txt"));
  EXPECT_EQ(StateOf(List().GetRow(0)), S(10004));
  EXPECT_EQ(StateOf(List().GetRow(1)), S(10002)) << "the second file is still waiting";

  Shape(second, 0, 200, 200);
  Begin(u"readme.txt", 200, 300, u"http://a.test/b/readme.txt");
  Started(second, u"readme.txt");
  const cXenRow* part = List().FindPartRow(reinterpret_cast<uintptr_t>(&second));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->parent, List().GetRow(1)) << "the part belongs to the unfinished file";
}

// Several files in flight: the current file is the oldest one, its bar shows
// its own parts, and when it ends the next oldest takes the bar with the
// parts it already runs.
TEST_F(DialogListTest, TheOldestFileInFlightIsCurrentWithItsOwnParts) {
  Open(true);
  Added(u"a.bin", 1000, 1000);
  Added(u"b.bin", 2000, 3000);
  CPartWorker a, b;
  Shape(a, 0, 999, 1000);
  Shape(b, 0, 1999, 2000);
  Begin(u"a.bin", 1000, 3000, u"http://a.test/a.bin");
  Started(a, u"a.bin");
  Started(b, u"b.bin");
  ASSERT_NE(List().FindPartRow(reinterpret_cast<uintptr_t>(&b)), nullptr) << "every running row";
  EXPECT_EQ(List().FindPartRow(reinterpret_cast<uintptr_t>(&b))->parent, List().GetRow(1));
  ASSERT_EQ(dialog_->bar(0).segments().size(), 1u);
  EXPECT_EQ(dialog_->bar(0).segments()[0].key, reinterpret_cast<uintptr_t>(&a));
  EXPECT_EQ(dialog_->text(kTextFileValue).text(), QStringLiteral("a.bin"));

  b.currentOffset = 500;
  Send(DLGN_ITEM_COMPLETE, std::make_unique<std::u16string>(u"a.bin"));
  Begin(u"b.bin", 2000, 3000, u"http://a.test/b.bin");
  EXPECT_EQ(dialog_->text(kTextFileValue).text(), QStringLiteral("b.bin"));
  ASSERT_EQ(dialog_->bar(0).segments().size(), 1u);
  EXPECT_EQ(dialog_->bar(0).segments()[0].key, reinterpret_cast<uintptr_t>(&b));
  EXPECT_EQ(dialog_->bar(0).segments()[0].done, 500);
}

// Two files of one name from two folders in flight at once: each part and
// each end reaches the row of its own item, whichever ends first.
TEST_F(DialogListTest, FilesOfOneNameInFlightKeepTheirOwnRows) {
  Open(true);
  Added(u"readme.txt", 100, 100);
  Added(u"readme.txt", 200, 300);
  CPartWorker first, second;
  Shape(first, 0, 99, 100);
  Shape(second, 0, 199, 200);
  Begin(u"readme.txt", 100, 300, u"http://a.test/a/readme.txt", u"/tmp/d/", 1);
  Started(first, u"readme.txt", 0, -1, 1);
  Started(second, u"readme.txt", 0, -1, 2);
  ASSERT_NE(List().FindPartRow(reinterpret_cast<uintptr_t>(&second)), nullptr);
  EXPECT_EQ(List().FindPartRow(reinterpret_cast<uintptr_t>(&second))->parent, List().GetRow(1));
  EXPECT_EQ(List().FindPartRow(reinterpret_cast<uintptr_t>(&first))->parent, List().GetRow(0));

  // The second one ends first.
  Send(DLGN_ITEM_COMPLETE, std::make_unique<std::u16string>(u"readme.txt"), 2);
  EXPECT_EQ(StateOf(List().GetRow(1)), S(10004));
  EXPECT_NE(StateOf(List().GetRow(0)), S(10004)) << "the first one is still running";
  Send(DLGN_ITEM_COMPLETE, std::make_unique<std::u16string>(u"readme.txt"), 1);
  EXPECT_EQ(StateOf(List().GetRow(0)), S(10004));
}

TEST_F(DialogListTest, PartsAreFoundByAddressOrNotAtAll) {
  Open(true);
  Added(u"a.bin", 1000, 1000);
  CPartWorker part, stranger;
  Shape(part, 0, 1000, 1000);
  Begin(u"a.bin", 1000, 1000, u"http://a.test/a.bin");
  Started(part, u"a.bin");
  const cXenRow* row = List().FindPartRow(reinterpret_cast<uintptr_t>(&part));
  ASSERT_NE(row, nullptr);

  // A reset marks the row without a box; a time-out shows one.
  Send(DLGN_SOCKET_ERROR, reinterpret_cast<uintptr_t>(&part), 10054);
  EXPECT_EQ(StateOf(row), S(10009));
  EXPECT_TRUE(Notices(*dialog_).isEmpty());
  Send(DLGN_SOCKET_ERROR, reinterpret_cast<uintptr_t>(dialog_.get()), 10060);
  Send(DLGN_SOCKET_ERROR, reinterpret_cast<uintptr_t>(dialog_.get()), 10060);
  EXPECT_EQ(Notices(*dialog_), QStringList{QStringLiteral("Last Error Code Number : 10060")})
      << "one box for one text";

  // Notifications for parts the window never saw change nothing.
  std::atomic<int64_t> total{500};
  Send(DLGN_PROGRESS, reinterpret_cast<uintptr_t>(&total), reinterpret_cast<intptr_t>(&stranger));
  Send(DLGN_PART_COMPLETE, 0, reinterpret_cast<intptr_t>(&stranger));
  Send(DLGN_PART_TIMEOUT, 0, reinterpret_cast<intptr_t>(&stranger));
  Send(DLGN_SOCKET_ERROR, reinterpret_cast<uintptr_t>(&stranger), 10054);
  EXPECT_EQ(List().RowCount(), 1);
  EXPECT_EQ(List().FindPartRow(reinterpret_cast<uintptr_t>(&stranger)), nullptr);
  EXPECT_EQ(dialog_->bar(0).segments().size(), 1u);
}

TEST_F(DialogListTest, WithoutTheListFlagTheListIsNeverTouched) {
  Open(false);
  Added(u"a.bin", 1000, 1000);
  CPartWorker part;
  Shape(part, 0, 1000, 1000);
  Begin(u"a.bin", 1000, 1000, u"http://a.test/a.bin");
  Started(part, u"a.bin");
  EXPECT_EQ(List().RowCount(), 0);
  EXPECT_EQ(dialog_->bar(1).total, 1000);
  EXPECT_EQ(dialog_->bar(0).segments().size(), 1u);
  EXPECT_EQ(dialog_->text(kTextFileValue).text(), QStringLiteral("a.bin"));
}

// A restart of a part deep into a 3 GB file: the file row's speed counts
// only what arrived since, in 64 bits.
TEST_F(DialogListTest, FileRowSpeedCountsOnlyNewBytes) {
  for (bool restoreRecordFirst : {true, false}) {
    SCOPED_TRACE(restoreRecordFirst ? "restored, then restarted" : "started where it stopped");
    Open(true);
    const int64_t size = 3LL * 1024 * 1024 * 1024;
    Added(u"big.pak", size, size);
    CPartWorker part;
    Shape(part, 0, size, size);
    part.currentOffset = 2'900'000'000;
    Begin(u"big.pak", size, size, u"http://a.test/big.pak");
    if (restoreRecordFirst) Started(part, u"big.pak", 2'900'000'000, 4);
    Started(part, u"big.pak");
    part.currentOffset = 2'900'000'000 + 2'000'000;
    std::atomic<int64_t> total{2'902'000'000};
    Send(DLGN_PROGRESS, reinterpret_cast<uintptr_t>(&total), reinterpret_cast<intptr_t>(&part));
    dialog_->Tick(TickCount() + 2000);
    const cXenRow* file = List().GetRow(0);
    const cXenRow* row = List().FindPartRow(reinterpret_cast<uintptr_t>(&part));
    ASSERT_NE(row, nullptr);
    // About 1 MB a second, never negative, never the 2.9 GB on disk.
    for (const cXenRow* r : {file, row}) {
      const QString speed = r->Cell(5)->text;
      EXPECT_FALSE(speed.startsWith('-')) << speed.toStdString();
      EXPECT_TRUE(speed.contains(QStringLiteral("KB")) || speed.contains(QStringLiteral("MB")))
          << speed.toStdString();
    }
  }
}

}  // namespace
}  // namespace vespar
