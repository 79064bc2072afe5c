/*
 * Test scaffolding that runs the real download manager against an in-process test server and feeds
 * its posted notifications to the real window. The manager's thread posts into a QueueSink.
 * RunUntil, on the test thread, spins the Qt event loop and drains that queue into the dialog
 * until a condition holds. SetUp resets the global settings and starts the server, and SetList
 * fills the global download list; Open comes after both, since it starts the manager and builds
 * the window. DialogListTest skips the engine and hands hand-built records straight to the window.
 */
#pragma once

// Test fixture for the window over the real engine (test use only): the
// manager thread against the in-process test server, its notifications
// handed to the dialog on the UI thread in order, buttons pressed as a
// player presses them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "resources/resources.h"
#include "src/bootstrap/globals.h"
#include "src/engine/engine_test_fixture.h"
#include "src/engine/part_record.h"
#include "src/engine/records.h"
#include "src/engine/window_sink.h"
#include "src/ui/controls/qt_test_application.h"
#include "src/ui/controls/xen_button.h"
#include "src/ui/controls/xen_list_ctrl.h"
#include "src/ui/parcelon_dlg.h"
#include "src/ui/skin_resources.h"
#include "tests/support/server_process.h"

namespace vespar::ui_testing {

using engine_testing::RecordingResumeStore;
using engine_testing::TestBytes;
using Clock = std::chrono::steady_clock;
using vespar::testing::ReadWholeFile;

// A resource string by id, as a QString for comparing with what the window shows.
inline QString S(int id) { return QString::fromStdU16String(ResourceString(id)); }

// Keeps what the manager posts until the test's loop hands it to the dialog
// on the UI thread, in order, freeing each record after its handler.
class QueueSink : public WindowSink {
 public:
  ~QueueSink() override {
    // Messages never delivered still own their records, so they are freed here.
    for (Message& m : queue_) m.Free();
  }
  bool Post(uint32_t msg, uintptr_t wParam, intptr_t lParam, RecordDeleter deleter) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(Message{msg, wParam, lParam, deleter});
    // Posting never fails, and the queue has no bound.
    return true;
  }
  // Hands the oldest waiting message to `dialog`; its number, 0 when none.
  uint32_t DeliverOne(CParcelonDlg& dialog) {
    Message m{};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return 0;
      m = queue_.front();
      // The message is taken out under the lock and handled outside it, so the manager can keep
      // posting while the dialog's handler runs.
      queue_.pop_front();
    }
    const uint32_t number = m.message;
    dialog.HandleNotification(m);
    m.Free();
    return number;
  }
  // Hands every waiting message to `dialog`; the numbers handed.
  std::vector<uint32_t> Deliver(CParcelonDlg& dialog) {
    std::deque<Message> taken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Swapping empties the queue in one step. Anything posted while these are handled waits for
      // the next call, and order is kept.
      taken.swap(queue_);
    }
    std::vector<uint32_t> numbers;
    for (Message& m : taken) {
      dialog.HandleNotification(m);
      numbers.push_back(m.message);
      m.Free();
    }
    return numbers;
  }

 private:
  std::mutex mutex_;
  std::deque<Message> queue_;  // GUARDED_BY(mutex_)
};

struct Skin {
  CFrameConfig config;
  CSkinImages images;
};

inline std::unique_ptr<Skin> LoadShippedSkin(bool listFlag = true) {
  auto skin = std::make_unique<Skin>();
  const auto shipped = FrameConfigBytes();
  std::vector<unsigned char> bytes(shipped.begin(), shipped.end());
  // With listFlag false, the first byte of the list's layout record is zeroed in a copy of the
  // shipped table before loading, so a test can build the window from a skin that differs only
  // there.
  if (!listFlag) bytes[kFrameConfigHeaderSize + kRecList * kLayoutRecordSize] = 0;
  SkinSource source = DefaultSkinSource();
  source.table = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                            static_cast<qsizetype>(bytes.size()));
  source.table_given = true;
  LoadSkinResources(source, &skin->config, &skin->images);
  skin->config.CreateSkinFonts(0);
  return skin;
}

// Presses and releases the left button in the middle of `widget`.
inline void Click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
  const QPointF global = widget->mapToGlobal(centre);
  // The press carries the left button as held; the release carries no held buttons, which is the
  // state after it.
  QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // sendEvent delivers at once, so the click has been handled when Click returns.
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// A missing button counts as disabled.
inline bool Enabled(cXenButton* b) { return b != nullptr && b->skinState() != cXenButton::kDisabled; }

// The texts of the open notice boxes.
inline QStringList Notices(CParcelonDlg& dialog) {
  QStringList texts;
  for (auto* box : dialog.findChildren<QMessageBox*>(QStringLiteral("notice"))) {
    // Boxes named notice that are hidden are skipped.
    if (box->isVisible()) texts << box->text();
  }
  return texts;
}

class DialogEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    download_ = temp_.str() + "/download/";
    SetLogFolderForTesting(temp_.str() + "/log");
    // Globals the window and engine read are set to known values before each test, so one test's
    // changes do not reach the next.
    ApplicationTitle = u"Vespar Downloader";
    LaunchFileName.clear();
    ResetCompletionQuestion();
    SetPrompt(&prompt_);
    ASSERT_TRUE(server_.Start());
    skin_ = LoadShippedSkin();
  }

  void TearDown() override {
    // The dialog goes first because AttachEngine handed it the manager's pointer.
    dialog_.reset();
    manager_.reset();
    SetPrompt(nullptr);
    SetLogFolderForTesting("");
    FolderLayoutFlag.clear();
    ContentBaseUrl.clear();
    LaunchFileName.clear();
    DownloadBases.clear();
    DownloadFolders.clear();
    DownloadNames.clear();
    DownloadListFinished().Reset();
  }

  // The download list: `names` under /files/ on the test server.
  void SetList(const std::vector<std::u16string>& folders, const std::vector<std::u16string>& names) {
    const std::u16string base = FromUtf8(server_.Url("/"));
    FolderLayoutFlag = u"r";
    ContentBaseUrl = base;
    // One base URL per name, each the test server's root; folders are taken as given, so callers
    // pass as many folders as names.
    DownloadBases.assign(names.size(), base);
    DownloadFolders = folders;
    DownloadNames = names;
    DownloadListFinished().Set();
  }

  // Starts the manager and opens the window over it.
  void Open(int scriptResult = 0, EngineTimings timings = ShortTimings()) {
    manager_ = std::make_unique<CDownloadManager>();
    manager_->SetWindow(&sink_);
    manager_->SetResumeStore(&store_);
    manager_->SetTimings(timings);
    manager_->SetDownloadFolder(FromUtf8(download_));
    // Start must succeed before the window attaches; the part counts come from the shipped skin's
    // frame config.
    ASSERT_TRUE(manager_->Start(nullptr, true, PartCounts{FrameConfigPartsAtOnce(), FrameConfigExtraParts()}));
    dialog_ = std::make_unique<CParcelonDlg>(skin_->config, skin_->images);
    // ended_ is set from the dialog's ended signal, so tests can wait for the end of a transfer.
    QObject::connect(dialog_.get(), &CParcelonDlg::ended, [this] { ended_ = true; });
    dialog_->AttachEngine(manager_.get(), scriptResult);
    dialog_->show();
  }

  // Short timeouts and retry waits of 20 to 80 ms keep failing cases quick.
  static EngineTimings ShortTimings() {
    EngineTimings t;
    t.connectMs = 2000;
    t.headMs = 10000;
    t.receiveMs = 10000;
    t.retryFirstMs = 20;
    t.retryMaxMs = 80;
    return t;
  }

  // Runs the event loop and hands notifications to the window until `done`
  // (or 30 s); true when `done` came.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      // Events are processed for at most 5 ms. All queued notifications are then handed over and
      // recorded in handled_ before done is checked, so done sees the state the latest
      // notification left.
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      if (dialog_) {
        for (uint32_t n : sink_.Deliver(*dialog_)) handled_.push_back(n);
      }
      if (done()) return true;
      // A short sleep keeps the loop from spinning while the manager works.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The limit ran out first; a done that turns true at the very end is not seen.
    return false;
  }
  size_t Handled(uint32_t message) const {
    // Counts how often `message` has been handed to the window across all RunUntil calls so far.
    return static_cast<size_t>(std::count(handled_.begin(), handled_.end(), message));
  }
  cXenButton* Button(int id) const { return dialog_->button(id); }
  QString Text(DialogText which) const { return dialog_->text(which).text(); }
  bool RoundDone() const {
    // True once every name in the global list has been probed.
    return static_cast<size_t>(dialog_->engineView().itemsProbed) == DownloadNames.size();
  }

  vespar::testing::TempDir temp_{"dialog-engine-test"};
  std::string download_;
  ScriptedPrompt prompt_;
  serving::TestServer server_;
  std::unique_ptr<Skin> skin_;
  QueueSink sink_;
  RecordingResumeStore store_;
  std::unique_ptr<CDownloadManager> manager_;
  std::unique_ptr<CParcelonDlg> dialog_;
  std::vector<uint32_t> handled_;
  bool ended_ = false;
};

// The list and the bars fed by hand: the notifications name parts and files
// the way the engine does.
class DialogListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApplicationTitle = u"Vespar Downloader";
    SetLogFolderForTesting(temp_.str() + "/log");
  }
  void TearDown() override {
    dialog_.reset();
    SetLogFolderForTesting("");
  }
  void Open(bool listFlag) {
    skin_ = LoadShippedSkin(listFlag);
    dialog_ = std::make_unique<CParcelonDlg>(skin_->config, skin_->images);
    dialog_->AttachEngine(nullptr, 0);  // an empty download list: nothing is posted
  }
  template <typename T>
  void Send(uint32_t msg, std::unique_ptr<T> record, uintptr_t wParam = 0) {
    // The record's ownership moves into the message. Its deleter, DeleteRecord<T>, frees the
    // record after the handler, as QueueSink does for the engine's messages.
    Message m{msg, wParam, reinterpret_cast<intptr_t>(record.release()), &DeleteRecord<T>};
    dialog_->HandleNotification(m);
    m.Free();
  }
  void Send(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // For messages whose lParam is a plain value: there is no deleter, so nothing is freed.
    dialog_->HandleNotification(Message{msg, wParam, lParam, nullptr});
  }
  void Added(const char16_t* name, int64_t size, int64_t total) {
    auto r = std::make_unique<ItemInfoRecord>();
    r->size = size;
    r->total = total;
    r->fileName.Set(name);
    Send(DLGN_ITEM_ADDED, std::move(r));
  }
  void Begin(const char16_t* name, int64_t size, int64_t total, const char16_t* url,
             const char16_t* folder = u"/tmp/d/", uintptr_t itemTag = 0) {
    auto r = std::make_unique<ItemPlanRecord>();
    r->fileSize = size;
    r->totalSize = total;
    r->fileName.Set(name);
    r->url.Set(url);
    r->folder.Set(folder);
    Send(DLGN_ITEM_BEGIN, std::move(r), itemTag);
  }
  void Started(CPartWorker& part, const char16_t* name, int64_t written = 0, int16_t state = -1,
               uintptr_t itemTag = 0) {
    auto r = std::make_unique<PartRowRecord>();
    r->part = &part;
    r->start = part.startOffset;
    r->current = part.currentOffset.load();
    r->end = part.endOffset;
    r->fileSize = part.fileSize;
    r->state = state;
    r->totalWritten = written;
    r->fileName.Set(name);
    r->source.Set(u"http://a.test/x");
    Send(DLGN_PART_STARTED, std::move(r), itemTag);
  }
  static void Shape(CPartWorker& part, int64_t start, int64_t end, int64_t size) {
    part.startOffset = start;
    // A shaped part starts with nothing written: its current offset sits at its start.
    part.currentOffset = start;
    part.endOffset = end;
    part.fileSize = size;
  }
  cXenListCTR& List() { return *dialog_->detailsList(); }
  // Column 1 of a details row holds its state text.
  QString StateOf(const cXenRow* row) { return row->Cell(1)->text; }

  testing::TempDir temp_{"dialog-list-test"};
  std::unique_ptr<Skin> skin_;
  std::unique_ptr<CParcelonDlg> dialog_;
};

}  // namespace vespar::ui_testing
