#pragma once

// The window's side of the engine's two channels into a front end: the
// notifications the manager thread posts (DialogWindowSink) and the questions
// any thread may ask (WindowPrompt). Both carry their work to the UI thread
// through Qt's event queue, so nothing polls and the order of posting is the
// order of handling.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "src/engine/window_sink.h"
#include "src/platform/prompt.h"

class QMessageBox;
class QWidget;

namespace vespar {

// Hands each notification to `handler` on the thread that constructed the
// sink (the UI thread), in the order posted, then frees its record. A
// notification that is never handled (the sink closed or destroyed first)
// still has its record freed.
class DialogWindowSink : public WindowSink {
 public:
  using Handler = std::function<void(const Message&)>;

  // Construct on the UI thread; `handler` may be set later.
  explicit DialogWindowSink(Handler handler = {});
  // Closes the sink; notifications still queued are freed unhandled.
  ~DialogWindowSink() override;
  DialogWindowSink(const DialogWindowSink&) = delete;
  DialogWindowSink& operator=(const DialogWindowSink&) = delete;

  // UI thread only.
  void SetHandler(Handler handler);
  // From now on Post fails and queued notifications are freed unhandled.
  // UI thread only; the handler is dropped here.
  void Close();

  // Any thread. False once closed: the record stays the caller's.
  bool Post(uint32_t msg, uintptr_t wParam, intptr_t lParam,
            RecordDeleter deleter) override;

  class Receiver;

 private:
  std::mutex mutex_;
  bool closed_ = false;                  // GUARDED_BY(mutex_)
  std::unique_ptr<Receiver> receiver_;   // lives on the UI thread
};

// Questions from any thread shown in a QMessageBox on the UI thread (the
// thread that constructed the prompt). The asker blocks until the box is
// answered; on the UI thread itself the box is shown at once.
class WindowPrompt : public QObject, public Prompt {
  Q_OBJECT

 public:
  // Construct on the UI thread, after the QApplication. The prompt answers
  // every question without a box once the application leaves its event loop
  // (aboutToQuit) and from its destruction on, so no asker waits forever.
  WindowPrompt();
  ~WindowPrompt() override;

  // The window boxes belong to (UI thread); null for none. Borrowed: a
  // destroyed owner counts as none.
  void SetOwner(QWidget* owner);

  // Any thread. While set, Yes/No questions are answered No and OK/Cancel
  // ones Cancel without a box (an OK box is just not shown); questions that
  // wait for the UI thread and a box already open are answered so too.
  void SetDeclineAll(bool decline);
  bool declineAll() const { return decline_.load(); }
  // Questions from other threads not yet taken up by the UI thread.
  size_t waiting();

  PromptAnswer Ask(const std::u16string& text, const std::u16string& caption,
                   PromptButtons buttons) override;

  // The caption a box shows: the given one for the captions that name their
  // box ("알림", "error", and those of start-up's failures), else
  // ApplicationTitle.
  static std::u16string BoxCaption(const std::u16string& caption);

 private:
  struct Question;

  PromptAnswer ShowBox(const Question& q);
  void Answer(const std::shared_ptr<Question>& q, PromptAnswer answer);
  // Answers every waiting question negatively (and the open box).
  void DeclineWaiting();
  void OnQuestionPosted(const std::shared_ptr<Question>& q);

  QPointer<QWidget> owner_;          // UI thread only
  QPointer<QMessageBox> openBox_;    // UI thread only
  std::atomic<bool> decline_{false};
  std::mutex mutex_;
  bool closed_ = false;                                 // GUARDED_BY(mutex_)
  std::deque<std::shared_ptr<Question>> waiting_;       // GUARDED_BY(mutex_)
};

}  // namespace vespar
