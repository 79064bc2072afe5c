/*
 * Drives DialogWindowSink and WindowPrompt from the UI thread and from worker threads inside a
 * running Qt application. Waiter spins the UI thread's event loop until a worker signals it or a
 * time bound runs out. Records are heap ints released through FreeCounted, so g_freed counts every
 * record the sink frees. BoxWatch sees each QMessageBox as it is shown, notes what the box
 * displayed, and answers it later from the event loop, once the box's own loop is running. The
 * prompt tests run tables of cases that vary the asking thread, the buttons and when decline mode
 * is set.
 */
#include "src/ui/window_bridge.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "src/bootstrap/globals.h"
#include "src/ui/controls/qt_test_application.h"

namespace vespar {
namespace {

// The bound for every wait, so a stuck prompt fails the test instead of hanging it.
constexpr int kBoundMs = 30000;

// Runs the UI thread's event loop until Notify() (any thread) or the bound.
class Waiter {
 public:
  // done_ is set before the quit is queued, and Wait checks it first, so a Notify that comes
  // before Wait starts is not lost.
  void Notify() {
    done_ = true;
    // Queued to the loop's thread: a quit that arrives before exec starts is processed as soon as
    // the loop runs.
    QMetaObject::invokeMethod(&loop_, "quit", Qt::QueuedConnection);
  }
  // True when notified within the bound. At the bound, boxes still open are
  // closed so that the test ends instead of waiting in their loops.
  bool Wait(int ms = kBoundMs) {
    if (done_) return true;
    bool timedOut = false;
    QTimer bound;
    bound.setSingleShot(true);
    // Boxes run nested loops inside loop_.exec(), so quitting loop_ alone would not return while a
    // box stays open; closing them first lets exec return.
    QObject::connect(&bound, &QTimer::timeout, &loop_, [&] {
      timedOut = true;
      while (QWidget* box = QApplication::activeModalWidget()) box->close();
      loop_.quit();
    });
    bound.start(ms);
    loop_.exec();
    return !timedOut && done_.load();
  }

 private:
  QEventLoop loop_;
  std::atomic<bool> done_{false};
};

// Records carry their number; freeing one counts it.
std::atomic<int> g_freed{0};
// Used as the sink's record deleter; it counts only after the delete.
void FreeCounted(intptr_t lParam) {
  delete reinterpret_cast<int*>(lParam);
  ++g_freed;
}
intptr_t NewRecord(int n) { return reinterpret_cast<intptr_t>(new int(n)); }

TEST(DialogWindowSinkTest, PostsFromAnotherThreadArriveInOrderEachFreedAfterItsHandler) {
  constexpr int kPosts = 5000;
  g_freed = 0;
  std::vector<int> seen;
  bool freedBeforeHandled = false;
  Waiter waiter;
  DialogWindowSink sink([&](const Message& m) {
    // The record is still alive while the handler runs.
    seen.push_back(*reinterpret_cast<int*>(m.lParam));
    // When the k-th handler call runs, exactly k-1 records should be freed. For example, the third
    // notification must see g_freed == 2.
    freedBeforeHandled |= g_freed.load() != static_cast<int>(seen.size()) - 1;
    EXPECT_EQ(m.message, 2000u + m.wParam);
    if (seen.size() == kPosts) waiter.Notify();
  });
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i)
      ASSERT_TRUE(sink.Post(2000 + i, i, NewRecord(i), &FreeCounted));
  });
  ASSERT_TRUE(waiter.Wait()) << "handled " << seen.size() << " of " << kPosts;
  // Joined only after the wait, because the poster's 5000 posts may still be under way when
  // handling starts.
  poster.join();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kPosts));
  for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[i], i) << "at " << i;
  EXPECT_FALSE(freedBeforeHandled);
  EXPECT_EQ(g_freed.load(), kPosts);
}

TEST(DialogWindowSinkTest, NotificationsNeverHandledAreFreedAndAClosedSinkRefuses) {
  enum class End { kClose, kDestroy, kHandlerCloses };
  static const struct {
    const char* name;
    End end;
  } kCases[] = {{"closed", End::kClose},
                {"destroyed", End::kDestroy},
                {"closed by its own handler", End::kHandlerCloses}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_freed = 0;
    int handled = 0;
    auto sink = std::make_unique<DialogWindowSink>();
    sink->SetHandler([&](const Message&) {
      ++handled;
      if (c.end == End::kHandlerCloses) sink->Close();
    });
    std::thread poster([&] {
      // The UI thread is blocked in join, so all 100 events are queued before any of them is
      // handled.
      for (int i = 0; i < 100; ++i) ASSERT_TRUE(sink->Post(1, i, NewRecord(i), &FreeCounted));
    });
    poster.join();
    if (c.end == End::kClose) sink->Close();
    if (c.end == End::kDestroy) sink.reset();
    // With kHandlerCloses, the first event's handler closes the sink, which removes the other 99
    // events; their destruction frees their records. The result is handled == 1 and freed == 100.
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, c.end == End::kHandlerCloses ? 1 : 0);
    EXPECT_EQ(g_freed.load(), 100);
    if (sink) {
      // Refused: the record stays the caller's.
      intptr_t record = NewRecord(7);
      // A refused post must not free the record, so the test frees it itself.
      EXPECT_FALSE(sink->Post(1, 0, record, &FreeCounted));
      EXPECT_EQ(g_freed.load(), 100);
      FreeCounted(record);
    }
  }
}

// Watches every message box the application shows and answers it from the
// event loop with `click` (none: leaves it open for the test).
class BoxWatch : public QObject {
 public:
  struct Seen {
    QString caption;
    QString text;
    QWidget* owner;
    QMessageBox::StandardButtons buttons;
  };
  using Action = std::function<void(QMessageBox*)>;

  // The filter is on the application, so it sees events for every object, including boxes created
  // inside WindowPrompt.
  explicit BoxWatch(Action action) : action_(std::move(action)) { qApp->installEventFilter(this); }
  ~BoxWatch() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* o, QEvent* e) override {
    auto* box = qobject_cast<QMessageBox*>(o);
    if (box && e->type() == QEvent::Show) {
      seen.push_back({box->windowTitle(), box->text(), box->parentWidget(), box->standardButtons()});
      QPointer<QMessageBox> p(box);
      // Acting on the Show event directly would come before exec's loop; queuing runs the action
      // inside it. The QPointer skips boxes already gone.
      QMetaObject::invokeMethod(this, [this, p] { if (p) action_(p); }, Qt::QueuedConnection);
    }
    // The Show event is not consumed, so the box still appears.
    return false;
  }

  std::vector<Seen> seen;

 private:
  Action action_;
};

BoxWatch::Action Click(QMessageBox::StandardButton which) {
  return [which](QMessageBox* box) {
    // Does nothing when the box has no such button.
    if (QAbstractButton* b = box->button(which)) b->click();
  };
}

TEST(WindowPromptTest, QuestionsReachABoxOnTheUiThreadAndTheAskerWaitsForTheClick) {
  // Captions outside BoxCaption's own list show this title. For example, "whatever" and "" are
  // both shown as "Vespar Downloader".
  ApplicationTitle = u"Vespar Downloader";
  QWidget owner;
  enum class From { kOtherThread, kUiThread };
  static const struct {
    const char* name;
    From from;
    PromptButtons buttons;
    QMessageBox::StandardButton click;
    PromptAnswer want;
    std::u16string caption;
    const char* shown_caption;
    bool owned;
  } kCases[] = {
      {"yes/no from a worker, Yes", From::kOtherThread, PromptButtons::kYesNo, QMessageBox::Yes,
       PromptAnswer::kYes, u"알림", "알림", true},
      {"yes/no from a worker, No", From::kOtherThread, PromptButtons::kYesNo, QMessageBox::No,
       PromptAnswer::kNo, u"알림", "알림", true},
      {"ok/cancel on the UI thread", From::kUiThread, PromptButtons::kOkCancel,
       QMessageBox::Cancel, PromptAnswer::kCancel, u"whatever", "Vespar Downloader", true},
      {"ok/cancel from a worker, OK", From::kOtherThread, PromptButtons::kOkCancel,
       QMessageBox::Ok, PromptAnswer::kOk, u"", "Vespar Downloader", false},
      {"message on the UI thread, no owner", From::kUiThread, PromptButtons::kOk, QMessageBox::Ok,
       PromptAnswer::kOk, u"DownList Failed", "DownList Failed", false},
      {"error from a worker", From::kOtherThread, PromptButtons::kOk, QMessageBox::Ok,
       PromptAnswer::kOk, u"error", "error", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WindowPrompt prompt;
    prompt.SetOwner(c.owned ? &owner : nullptr);
    std::atomic<bool> answeredBeforeShown{false};
    BoxWatch watch([&](QMessageBox* box) { Click(c.click)(box); });
    PromptAnswer got = PromptAnswer::kCancel;
    if (c.from == From::kUiThread) {
      // On the UI thread, Ask runs the box directly, and BoxWatch's queued click is handled inside
      // that box's loop.
      got = prompt.Ask(u"line one\r\nline two", c.caption, c.buttons);
    } else {
      Waiter waiter;
      std::thread asker([&] {
        got = prompt.Ask(u"line one\r\nline two", c.caption, c.buttons);
        // Read on the asker after Ask returns. An empty list would mean the answer came without
        // any box being shown.
        answeredBeforeShown = watch.seen.empty();
        waiter.Notify();
      });
      const bool answered = waiter.Wait();
      asker.join();
      ASSERT_TRUE(answered);
    }
    EXPECT_EQ(got, c.want);
    EXPECT_FALSE(answeredBeforeShown.load());
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].caption.toStdString(), c.shown_caption);
    EXPECT_EQ(watch.seen[0].text.toStdString(), "line one\nline two");
    EXPECT_EQ(watch.seen[0].owner, c.owned ? &owner : nullptr);
  }
}

TEST(WindowPromptTest, DeclineModeAnswersWithoutABoxAndEndsQuestionsUnderWay) {
  enum class When { kBeforeAsking, kWhileWaitingForTheUiThread, kWhileTheBoxIsOpen };
  static const struct {
    const char* name;
    When when;
    PromptButtons buttons;
    PromptAnswer want;
    size_t boxes;
  } kCases[] = {
      {"yes/no, set before", When::kBeforeAsking, PromptButtons::kYesNo, PromptAnswer::kNo, 0},
      {"ok/cancel, set before", When::kBeforeAsking, PromptButtons::kOkCancel,
       PromptAnswer::kCancel, 0},
      {"message, set before", When::kBeforeAsking, PromptButtons::kOk, PromptAnswer::kOk, 0},
      {"yes/no, waiting for the UI thread", When::kWhileWaitingForTheUiThread,
       PromptButtons::kYesNo, PromptAnswer::kNo, 0},
      {"yes/no, box open, set from another thread", When::kWhileTheBoxIsOpen,
       PromptButtons::kYesNo, PromptAnswer::kNo, 1},
      {"ok/cancel, box open", When::kWhileTheBoxIsOpen, PromptButtons::kOkCancel,
       PromptAnswer::kCancel, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WindowPrompt prompt;
    std::thread setter;
    // A box left open unless the decline ends it; set from a thread of its own.
    BoxWatch watch([&](QMessageBox*) {
      setter = std::thread([&] { prompt.SetDeclineAll(true); });
    });
    if (c.when == When::kBeforeAsking) prompt.SetDeclineAll(true);
    Waiter waiter;
    // Starts at kYes, which no case expects, so each expected answer must come from Ask.
    PromptAnswer got = PromptAnswer::kYes;
    std::thread asker([&] {
      got = prompt.Ask(u"keep the files?", u"알림", c.buttons);
      waiter.Notify();
    });
    if (c.when == When::kWhileWaitingForTheUiThread) {
      // The UI thread is busy here, so the question waits for it.
      const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
      // The UI thread spins here, so the queued OnQuestionPosted cannot take up the question
      // first.
      while (prompt.waiting() == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
      ASSERT_EQ(prompt.waiting(), 1u);
      // On the UI thread this calls DeclineWaiting directly, which answers the waiting question at
      // once.
      prompt.SetDeclineAll(true);
      asker.join();  // answered without the event loop
    }
    ASSERT_TRUE(waiter.Wait());
    if (asker.joinable()) asker.join();
    if (setter.joinable()) setter.join();
    // The queued OnQuestionPosted no longer finds the question in waiting_ and returns, so no box
    // is counted.
    QCoreApplication::processEvents();  // the question's own call finds it answered
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(watch.seen.size(), c.boxes);
    EXPECT_EQ(prompt.waiting(), 0u);
  }
}

TEST(WindowPromptTest, AskerIsAnsweredWhenThePromptGoesOrTheEventLoopEnds) {
  for (bool destroy : {true, false}) {
    SCOPED_TRACE(destroy ? "prompt destroyed" : "event loop left");
    auto prompt = std::make_unique<WindowPrompt>();
    BoxWatch watch([](QMessageBox*) {});
    std::atomic<bool> answered{false};
    PromptAnswer got = PromptAnswer::kYes;
    std::thread asker;
    auto ask = [&] {
      asker = std::thread([&] {
        got = prompt->Ask(u"keep the files?", u"알림", PromptButtons::kYesNo);
        answered = true;
      });
      // Spins until the question sits in waiting_, so the decline that follows has something to
      // answer. In the event-loop case the UI thread is busy here too.
      const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
      while (prompt->waiting() == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    };
    if (destroy) {
      ask();
      ASSERT_EQ(prompt->waiting(), 1u);
      // The destructor declines the waiting question, which wakes the asker with kNo.
      prompt.reset();
    } else {
      QTimer::singleShot(0, [&] {
        ask();
        // Leaving the loop emits aboutToQuit, which marks the prompt closed and declines the
        // waiting question.
        QCoreApplication::quit();
      });
      QApplication::exec();
    }
    asker.join();
    EXPECT_TRUE(answered.load());
    EXPECT_EQ(got, PromptAnswer::kNo);
    // Lets any queued OnQuestionPosted run; it finds the question gone and shows no box.
    QCoreApplication::processEvents();
    EXPECT_TRUE(watch.seen.empty());
    if (prompt) {
      // Once the loop is left, later questions get no box either.
      EXPECT_EQ(prompt->Ask(u"again?", u"알림", PromptButtons::kYesNo), PromptAnswer::kNo);
    }
  }
}

}  // namespace
}  // namespace vespar
