#include "src/console/console_prompt.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "src/console/progress_line.h"

namespace vespar {
namespace {

// A pseudo-terminal: the prompt reads from its terminal side, the test types
// on the other.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(0, grantpt(master_));
    EXPECT_EQ(0, unlockpt(master_));
    terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(terminal_, 0);
  }
  ~PseudoTerminal() {
    close(terminal_);
    if (master_ >= 0) close(master_);
  }
  int terminal() const { return terminal_; }
  void Type(const std::string& keys) {
    ASSERT_EQ(static_cast<ssize_t>(keys.size()), write(master_, keys.data(), keys.size()));
  }
  // The typist goes away: the terminal side reads the end of input.
  void Hang() {
    close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1, terminal_ = -1;
};

// A pipe whose read end collects what the prompt writes.
class Capture {
 public:
  Capture() { EXPECT_EQ(0, pipe2(fds_, O_CLOEXEC)); }
  ~Capture() {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  // Reads until `text` has arrived `times` times (blocking); what came so far.
  std::string Until(const std::string& text, int times = 1) {
    auto count = [&] {
      int n = 0;
      for (size_t at = seen_.find(text); at != std::string::npos; at = seen_.find(text, at + 1)) ++n;
      return n;
    };
    char buffer[512];
    while (count() < times) {
      ssize_t n = read(fds_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      seen_.append(buffer, static_cast<size_t>(n));
    }
    return seen_;
  }

 private:
  int fds_[2] = {-1, -1};
  std::string seen_;
};

std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

constexpr char kQuestion[] = "Notice: A file of the same name is already there. Overwrite it? [y/N] ";

// Whatever is typed, the question is answered only by a yes or a no (an
// empty line is the default No); anything else asks again.
TEST(ConsolePromptTest, OnlyYesOrNoAnswersOnATerminal) {
  static const struct {
    const char* typed;
    PromptAnswer answer;
    int asked;  // times the question was shown
  } kCases[] = {
      {"y\n", PromptAnswer::kYes, 1},
      {"YES\n", PromptAnswer::kYes, 1},
      {"n\n", PromptAnswer::kNo, 1},
      {"\n", PromptAnswer::kNo, 1},
      {"maybe\ny\n", PromptAnswer::kYes, 2},
      {"maybe\nperhaps\nno\n", PromptAnswer::kNo, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    PseudoTerminal terminal;
    Capture capture;
    ConsolePrompt prompt(ConsolePrompt::Fixed::kNone, terminal.terminal(), capture.fd());
    terminal.Type(c.typed);
    EXPECT_EQ(prompt.Ask(u"동일한 파일이 있습니다 덮어쓰시겠습니까?", u"알림", PromptButtons::kYesNo),
              c.answer);
    const std::string shown = capture.Until(kQuestion, c.asked);
    EXPECT_EQ(shown.find("Please answer y (yes) or n (no).") != std::string::npos, c.asked > 1)
        << shown;
  }
}

TEST(ConsolePromptTest, EndOfInputAnswersNoAtOnce) {
  PseudoTerminal terminal;
  Capture capture;
  ConsolePrompt prompt(ConsolePrompt::Fixed::kNone, terminal.terminal(), capture.fd());
  terminal.Type("maybe\n");
  std::thread asker([&] {
    EXPECT_EQ(prompt.Ask(u"Overwrite?", u"알림", PromptButtons::kYesNo), PromptAnswer::kNo);
  });
  capture.Until("Notice: Overwrite? [y/N] ", 2);  // asked again after "maybe"
  terminal.Hang();
  asker.join();
}

// While the question is open the progress line is not drawn and other lines
// wait; they follow once it is answered.
TEST(ConsolePromptTest, TheProgressLineWaitsWhileTheQuestionIsOpen) {
  PseudoTerminal terminal;
  Capture capture;
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ConsoleOutput out(file, true);
  ConsolePrompt prompt(ConsolePrompt::Fixed::kNone, terminal.terminal(), capture.fd());
  prompt.SetOutput(&out);
  out.Live("a.bin 50.00% | before");
  std::thread asker([&] {
    EXPECT_EQ(prompt.Ask(u"동일한 파일이 있습니다 덮어쓰시겠습니까?", u"알림", PromptButtons::kYesNo),
              PromptAnswer::kYes);
  });
  capture.Until(kQuestion);
  const std::string beforeAnswer = Contents(file);
  EXPECT_EQ(beforeAnswer, "\r\033[Ka.bin 50.00% | before\r\033[K") << "cleared for the question";
  std::fseek(file, 0, SEEK_END);
  out.Live("a.bin 100.00% | during");
  out.Line("complete: a.bin");
  EXPECT_EQ(Contents(file), beforeAnswer) << "nothing drawn over the question";
  std::fseek(file, 0, SEEK_END);
  terminal.Type("y\n");
  asker.join();
  EXPECT_EQ(Contents(file), beforeAnswer + "complete: a.bin\n");
  std::fseek(file, 0, SEEK_END);
  out.Live("a.bin 100.00% | after");
  EXPECT_EQ(Contents(file), beforeAnswer + "complete: a.bin\n\r\033[Ka.bin 100.00% | after");
  prompt.SetOutput(nullptr);
  std::fclose(file);
}

TEST(ConsolePromptTest, WithoutATerminalOrWithAFixedAnswerNothingIsRead) {
  static const struct {
    ConsolePrompt::Fixed fixed;
    PromptAnswer answer;
    const char* shown;
  } kCases[] = {
      {ConsolePrompt::Fixed::kNone, PromptAnswer::kNo, "Notice: Overwrite? [y/N] n\n"},
      {ConsolePrompt::Fixed::kYes, PromptAnswer::kYes, "Notice: Overwrite? [y/N] y\n"},
      {ConsolePrompt::Fixed::kNo, PromptAnswer::kNo, "Notice: Overwrite? [y/N] n\n"},
  };
  for (const auto& c : kCases) {
    Capture capture;
    int input[2];
    ASSERT_EQ(0, pipe2(input, O_CLOEXEC));
    ConsolePrompt prompt(c.fixed, input[0], capture.fd());
    EXPECT_EQ(prompt.Ask(u"Overwrite?", u"알림", PromptButtons::kYesNo), c.answer);
    EXPECT_EQ(capture.Until("\n"), c.shown);
    close(input[0]);
    close(input[1]);
  }
}

}  // namespace
}  // namespace vespar
