#include "src/ui/window_bridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QThread>
#include <QWidget>
#include <algorithm>

#include "src/bootstrap/globals.h"
#include "src/log/log.h"
#include "src/platform/code_page.h"

namespace vespar {
namespace {

QEvent::Type NotificationEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// One notification on its way to the UI thread. Qt deletes the event after it
// is handled and when it is dropped unhandled (its receiver destroyed,
// removePostedEvents); either way the record goes with it.
class NotificationEvent : public QEvent {
 public:
  explicit NotificationEvent(const Message& m) : QEvent(NotificationEventType()), message(m) {}
  ~NotificationEvent() override { message.Free(); }
  Message message;
};

PromptAnswer Declined(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::kOk: return PromptAnswer::kOk;
    case PromptButtons::kOkCancel: return PromptAnswer::kCancel;
    case PromptButtons::kYesNo: return PromptAnswer::kNo;
  }
  return PromptAnswer::kCancel;
}

QString BoxText(const std::u16string& text) {
  QString s = QString::fromStdU16String(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

}  // namespace

// --- DialogWindowSink -----------------------------------------------------

class DialogWindowSink::Receiver : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != NotificationEventType()) return QObject::event(e);
    auto* n = static_cast<NotificationEvent*>(e);
    // A copy: the handler may close the sink, which drops `handler`.
    if (Handler h = handler) h(n->message);
    n->message.Free();
    return true;
  }
  Handler handler;  // UI thread only
};

DialogWindowSink::DialogWindowSink(Handler handler) : receiver_(std::make_unique<Receiver>()) {
  receiver_->handler = std::move(handler);
}

DialogWindowSink::~DialogWindowSink() {
  Close();
  // The receiver's destruction drops whatever a post raced in; those events
  // free their records.
  std::lock_guard<std::mutex> lock(mutex_);
  receiver_.reset();
}

void DialogWindowSink::SetHandler(Handler handler) { receiver_->handler = std::move(handler); }

void DialogWindowSink::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  if (!receiver_) return;
  receiver_->handler = nullptr;
  QCoreApplication::removePostedEvents(receiver_.get(), NotificationEventType());
}

bool DialogWindowSink::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                            RecordDeleter deleter) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || !receiver_) return false;
  QCoreApplication::postEvent(receiver_.get(),
                              new NotificationEvent(Message{msg, wParam, lParam, deleter}));
  return true;
}

// --- WindowPrompt ---------------------------------------------------------

struct WindowPrompt::Question {
  std::u16string text;
  std::u16string caption;
  PromptButtons buttons = PromptButtons::kOk;
  // The asker waits on these; they outlive the prompt when need be.
  std::mutex mutex;
  std::condition_variable answered_cv;
  bool answered = false;        // GUARDED_BY(mutex)
  PromptAnswer answer = PromptAnswer::kCancel;  // GUARDED_BY(mutex)
};

WindowPrompt::WindowPrompt() {
  // Once the event loop is left no queued question would ever be shown.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
      }
      DeclineWaiting();
    });
  }
}

WindowPrompt::~WindowPrompt() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  DeclineWaiting();
}

size_t WindowPrompt::waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size();
}

void WindowPrompt::SetOwner(QWidget* owner) { owner_ = owner; }

std::u16string WindowPrompt::BoxCaption(const std::u16string& caption) {
  static const char16_t* const kOwnCaptions[] = {u"알림", u"error", u"DownList Failed",
                                                 u"Failed...", u"Failed"};
  for (const char16_t* own : kOwnCaptions) {
    if (caption == own) return caption;
  }
  return ApplicationTitle.empty() ? caption : ApplicationTitle;
}

void WindowPrompt::SetDeclineAll(bool decline) {
  decline_.store(decline);
  if (!decline) return;
  if (QThread::currentThread() == thread()) {
    DeclineWaiting();
  } else {
    // The open box belongs to the UI thread; the waiting askers are answered
    // there too, right after any question already on its way.
    QMetaObject::invokeMethod(this, [this] { DeclineWaiting(); }, Qt::QueuedConnection);
    std::deque<std::shared_ptr<Question>> waiting;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waiting.swap(waiting_);
    }
    for (const auto& q : waiting) Answer(q, Declined(q->buttons));
  }
}

void WindowPrompt::DeclineWaiting() {
  std::deque<std::shared_ptr<Question>> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting.swap(waiting_);
  }
  for (const auto& q : waiting) Answer(q, Declined(q->buttons));
  // The box's own loop returns; ShowBox's caller sees the decline.
  if (QThread::currentThread() == thread() && openBox_) openBox_->done(0);
}

void WindowPrompt::Answer(const std::shared_ptr<Question>& q, PromptAnswer answer) {
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    if (q->answered) return;
    q->answered = true;
    q->answer = answer;
  }
  q->answered_cv.notify_all();
}

PromptAnswer WindowPrompt::Ask(const std::u16string& text, const std::u16string& caption,
                               PromptButtons buttons) {
  LogPrintf("%s: %s", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
  auto q = std::make_shared<Question>();
  q->text = text;
  q->caption = caption;
  q->buttons = buttons;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || decline_.load()) return Declined(buttons);
    if (QThread::currentThread() != thread()) waiting_.push_back(q);
  }
  if (QThread::currentThread() == thread()) {
    // A queued call to one's own thread would wait for itself.
    PromptAnswer answer = ShowBox(*q);
    return decline_.load() ? Declined(buttons) : answer;
  }
  QMetaObject::invokeMethod(this, [this, q] { OnQuestionPosted(q); }, Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(q->mutex);
  q->answered_cv.wait(lock, [&] { return q->answered; });
  return q->answer;
}

void WindowPrompt::OnQuestionPosted(const std::shared_ptr<Question>& q) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(waiting_.begin(), waiting_.end(), q);
    if (it == waiting_.end()) return;  // answered already (declined, closed)
    waiting_.erase(it);
  }
  if (decline_.load()) {
    Answer(q, Declined(q->buttons));
    return;
  }
  PromptAnswer answer = ShowBox(*q);
  Answer(q, decline_.load() ? Declined(q->buttons) : answer);
}

PromptAnswer WindowPrompt::ShowBox(const Question& q) {
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  if (q.buttons == PromptButtons::kOkCancel) buttons = QMessageBox::Ok | QMessageBox::Cancel;
  if (q.buttons == PromptButtons::kYesNo) buttons = QMessageBox::Yes | QMessageBox::No;
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdU16String(BoxCaption(q.caption)),
                  BoxText(q.text), buttons, owner_.data());
  QPointer<QMessageBox> outer = openBox_;
  openBox_ = &box;
  const int result = box.exec();
  openBox_ = outer;
  switch (result) {
    case QMessageBox::Ok: return PromptAnswer::kOk;
    case QMessageBox::Yes: return PromptAnswer::kYes;
    case QMessageBox::No: return PromptAnswer::kNo;
    case QMessageBox::Cancel: return PromptAnswer::kCancel;
    default: return Declined(q.buttons);
  }
}

}  // namespace vespar
