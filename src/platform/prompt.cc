/*
 * Sends every message and yes/no question through one process-wide Prompt: the one given to
 * SetPrompt, or else a terminal prompt that is created once and never freed. ShowMessage and
 * AskYesNo are the callers' entry points. ScriptedPrompt answers from a queue and records each
 * question. TerminalPrompt writes one line per question and reads a reply only from an interactive
 * terminal, and only a few spellings count as yes, so any other reply, end of input included,
 * takes the negative answer.
 */
#include "src/platform/prompt.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <string_view>

#include "src/platform/code_page.h"
#include "src/platform/terminal_io.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

// Null means the default prompt. It is stored with release and read with acquire, so a prompt that
// was set up before SetPrompt is seen whole by other threads.
std::atomic<Prompt*> g_installed{nullptr};

Prompt& DefaultPrompt() {
  static TerminalPrompt* prompt = new TerminalPrompt;  // outlives every caller
  return *prompt;
}

PromptAnswer Positive(PromptButtons buttons) {
  return buttons == PromptButtons::kYesNo ? PromptAnswer::kYes
                                          : PromptAnswer::kOk;
}

// This is the answer a question takes when it is not answered yes: kOk for a plain message,
// kCancel for OK/Cancel and kNo for yes/no. The return after the switch covers values outside the
// enum.
PromptAnswer Negative(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::kOk:
      return PromptAnswer::kOk;
    case PromptButtons::kOkCancel:
      return PromptAnswer::kCancel;
    case PromptButtons::kYesNo:
      return PromptAnswer::kNo;
  }
  return PromptAnswer::kCancel;
}

// "caption: text" on one line: every run of CR and LF becomes one blank.
std::string OneLine(const std::u16string& text, const std::u16string& caption) {
  return ToUtf8(caption) + ": " + CollapseLineBreaks(ToUtf8(text));
}

// Surrounding blanks are trimmed, so " y " counts as yes, but a mixed case such as "yEs" does not.
bool IsYes(const std::string& reply) {
  const std::string_view answer = TrimSpace(std::string_view(reply));
  return answer == "y" || answer == "Y" || answer == "yes" ||
         answer == "Yes" || answer == "YES";
}

}  // namespace

Prompt& CurrentPrompt() {
  Prompt* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : DefaultPrompt();
}

void SetPrompt(Prompt* prompt) {
  g_installed.store(prompt, std::memory_order_release);
}

void ShowMessage(const std::u16string& text, const std::u16string& caption) {
  CurrentPrompt().Ask(text, caption, PromptButtons::kOk);
}

bool AskYesNo(const std::u16string& text, const std::u16string& caption) {
  return CurrentPrompt().Ask(text, caption, PromptButtons::kYesNo) ==
         PromptAnswer::kYes;
}

// The answers still queued are replaced, not added to.
void ScriptedPrompt::Script(std::vector<PromptAnswer> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.assign(answers.begin(), answers.end());
}

std::vector<ScriptedPrompt::Asked> ScriptedPrompt::asked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return asked_;
}

PromptAnswer ScriptedPrompt::Ask(const std::u16string& text,
                                 const std::u16string& caption,
                                 PromptButtons buttons) {
  std::lock_guard<std::mutex> lock(mutex_);
  asked_.push_back({text, caption, buttons});
  // Once the script is used up, every further question takes the negative answer and is still
  // recorded in asked_.
  if (answers_.empty()) return Negative(buttons);
  PromptAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

PromptAnswer TerminalPrompt::Ask(const std::u16string& text,
                                 const std::u16string& caption,
                                 PromptButtons buttons) {
  // One question at a time, and lines from several threads never mix.
  std::lock_guard<std::mutex> lock(mutex_);
  std::string line = OneLine(text, caption);
  // A plain message needs no reply, so nothing is read.
  if (buttons == PromptButtons::kOk) {
    WriteAll(output_fd_, line + "\n");
    return PromptAnswer::kOk;
  }
  line += " [y/N] ";
  // With a fixed answer, or with input that is not a terminal, the chosen letter is echoed after
  // the question so the output shows what was answered, and nothing is read.
  if (fixed_ != Fixed::kNone || !isatty(input_fd_)) {
    bool yes = fixed_ == Fixed::kYes;
    WriteAll(output_fd_, line + (yes ? "y\n" : "n\n"));
    return yes ? Positive(buttons) : Negative(buttons);
  }
  WriteAll(output_fd_, line);
  std::string reply;
  bool got = ReadLine(input_fd_, &reply);
  // On end of input or a read error the cursor still sits after the question, so a newline is
  // written before the negative answer is returned.
  if (!got) WriteAll(output_fd_, "\n");
  return got && IsYes(reply) ? Positive(buttons) : Negative(buttons);
}

}  // namespace vespar
