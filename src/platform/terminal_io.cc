/*
 * Moves lines between a file descriptor and the caller with single read and write calls, retrying
 * any call a signal interrupts. Text can be flattened to one line before it is written.
 */
#include "src/platform/terminal_io.h"

#include <errno.h>
#include <unistd.h>

namespace vespar {

std::string CollapseLineBreaks(std::string_view text) {
  std::string out;
  bool in_break = false;
  for (char c : text) {
    bool is_break = c == '\r' || c == '\n';
    // Only the first byte of a CR/LF run adds a blank, so "a\r\nb" becomes "a b".
    if (is_break && !in_break) out.push_back(' ');
    if (!is_break) out.push_back(c);
    in_break = is_break;
  }
  return out;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool ReadLine(int fd, std::string* line) {
  constexpr size_t kMaxLine = 256;
  line->clear();
  char c;
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line->empty();
    if (c == '\n') return true;
    // Bytes beyond 256 are dropped, but reading goes on to the newline, so the next call starts on
    // a fresh line.
    if (line->size() < kMaxLine) line->push_back(c);
  }
}

}  // namespace vespar
