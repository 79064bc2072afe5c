#pragma once

// The console's boxes and its one question, on the terminal. A box is one
// line "caption: text" on standard error. A Yes/No question adds "[y/N]" and
// reads the answer from standard input when that is a terminal: "y"/"yes"
// is Yes, "n"/"no" or an empty line No, and anything else asks again; the
// end of input answers No at once. With a fixed answer (--overwrite), or
// when standard input is no terminal, the question is answered without
// reading. While a question is open the progress line waits (the output's
// question gate), so nothing paints over it.
//
// The texts the engine and start-up bring in the window's words are shown in
// the console's language (console_text.h).

#include <atomic>
#include <mutex>
#include <string>

#include "src/platform/prompt.h"

namespace vespar {

class ConsoleOutput;

class ConsolePrompt : public Prompt {
 public:
  enum class Fixed { kNone, kYes, kNo };
  explicit ConsolePrompt(Fixed fixed = Fixed::kNone, int input_fd = 0, int output_fd = 2)
      : fixed_(fixed), input_fd_(input_fd), output_fd_(output_fd) {}

  // The progress output that waits while a question is open (borrowed; null
  // for none). Set before the engine starts, cleared before `out` goes.
  void SetOutput(ConsoleOutput* out) { output_.store(out); }

  PromptAnswer Ask(const std::u16string& text, const std::u16string& caption,
                   PromptButtons buttons) override;

 private:
  std::mutex mutex_;  // one question at a time; lines of threads never mix
  const Fixed fixed_;
  const int input_fd_;   // borrowed
  const int output_fd_;  // borrowed
  std::atomic<ConsoleOutput*> output_{nullptr};
};

// A text in the window's words as the console says it: the engine's
// question, its caption and the other fixed texts it knows, in the console's
// language; any other text unchanged.
std::string ConsoleWords(const std::u16string& text);

}  // namespace vespar
