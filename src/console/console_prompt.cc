/*
 * Shows the engine's boxes and asks its Yes/No question on the console, one at a time under a
 * mutex. A plain OK box clears the live progress line and writes one line. A question holds the
 * progress output back through a scoped gate for as long as it is open. It either prints a fixed
 * or default answer without reading, or loops reading lines until a yes, a no or the end of input.
 * Known window texts are mapped to console wording first.
 */
#include "src/console/console_prompt.h"

#include <errno.h>
#include <unistd.h>

#include <cctype>
#include <string_view>

#include "src/app/console_text.h"
#include "src/console/progress_line.h"
#include "src/platform/code_page.h"
#include "src/platform/terminal_io.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

// "caption: text" on one line: every run of CR and LF becomes one blank.
std::string OneLine(const std::u16string& text, const std::u16string& caption) {
  return ConsoleWords(caption) + ": " + CollapseLineBreaks(ConsoleWords(text));
}

enum class Reply { kYes, kNo, kOther };

// The reply is trimmed and lowercased byte by byte; an empty line counts as No, and the English
// words are tried before their translations.
Reply ReadReply(const std::string& reply) {
  std::string answer(TrimSpace(std::string_view(reply)));
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (answer == "y" || answer == "yes") return Reply::kYes;
  if (answer.empty() || answer == "n" || answer == "no") return Reply::kNo;
  // The words of the console's language count too.
  if (answer == Tr("y") || answer == Tr("yes")) return Reply::kYes;
  if (answer == Tr("n") || answer == Tr("no")) return Reply::kNo;
  return Reply::kOther;
}

// The same yes or no is reported in the form the caller's buttons expect: Yes/No for a Yes/No box,
// otherwise OK/Cancel.
PromptAnswer Answer(PromptButtons buttons, bool yes) {
  if (buttons == PromptButtons::kYesNo) return yes ? PromptAnswer::kYes : PromptAnswer::kNo;
  return yes ? PromptAnswer::kOk : PromptAnswer::kCancel;
}

// Holds the progress line back while it lives.
class QuestionGate {
 public:
  // The gate opens in the constructor and closes in the destructor, so the progress line is
  // released on every return path of Ask.
  explicit QuestionGate(ConsoleOutput* out) : out_(out) {
    if (out_) out_->BeginQuestion();
  }
  ~QuestionGate() {
    if (out_) out_->EndQuestion();
  }
  QuestionGate(const QuestionGate&) = delete;
  QuestionGate& operator=(const QuestionGate&) = delete;

 private:
  ConsoleOutput* out_;
};

}  // namespace

// Only an exact match to a table entry is reworded; any other text is only converted to UTF-8.
std::string ConsoleWords(const std::u16string& text) {
  static const struct {
    std::u16string_view window;
    const char* console;
  } kWords[] = {
      {u"동일한 파일이 있습니다 덮어쓰시겠습니까?",
       "A file of the same name is already there. Overwrite it?"},
      {u"알림", "Notice"},
      {u"파일삭제 실패", "The file could not be deleted"},
      {u"DownList Failed", "DownList Failed"},
      {u"Vespar Downloader", "Vespar Downloader"},
  };
  for (const auto& w : kWords) {
    if (text == w.window) return Tr(w.console);
  }
  return ToUtf8(text);
}

PromptAnswer ConsolePrompt::Ask(const std::u16string& text, const std::u16string& caption,
                                PromptButtons buttons) {
  std::lock_guard<std::mutex> lock(mutex_);
  // OK boxes get a null gate because they read nothing and need only the live line cleared.
  QuestionGate gate(buttons == PromptButtons::kOk ? nullptr : output_.load());
  std::string line = OneLine(text, caption);
  if (buttons == PromptButtons::kOk) {
    if (ConsoleOutput* out = output_.load()) out->ClearLive();
    WriteAll(output_fd_, line + "\n");
    return PromptAnswer::kOk;
  }
  line += " [y/N] ";
  // The chosen answer is echoed after the question so the output reads like a typed reply; without
  // a fixed answer and without a terminal this is "n".
  if (fixed_ != Fixed::kNone || !isatty(input_fd_)) {
    const bool yes = fixed_ == Fixed::kYes;
    WriteAll(output_fd_, line + (yes ? "y\n" : "n\n"));
    return Answer(buttons, yes);
  }
  for (;;) {
    WriteAll(output_fd_, line);
    std::string reply;
    if (!ReadLine(input_fd_, &reply)) {
      // The end of input: nobody will answer.
      WriteAll(output_fd_, "\n");
      return Answer(buttons, false);
    }
    switch (ReadReply(reply)) {
      case Reply::kYes: return Answer(buttons, true);
      case Reply::kNo: return Answer(buttons, false);
      case Reply::kOther:
        // Any other reply prints the hint and loops, so the question is shown again.
        WriteAll(output_fd_, Tr("Please answer y (yes) or n (no).") + "\n");
        break;
    }
  }
}

}  // namespace vespar
