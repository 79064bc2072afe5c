#pragma once

// Lines to and from a terminal, shared by the prompts that ask there.

#include <string>
#include <string_view>

namespace vespar {

// `text` on one line: every run of CR and LF becomes one blank.
std::string CollapseLineBreaks(std::string_view text);

// Writes all of `bytes` to `fd`, going on after a signal; stops at an error.
void WriteAll(int fd, std::string_view bytes);

// Reads one line from `fd` (without its end, at most 256 bytes kept); false
// at the end of input with nothing read.
bool ReadLine(int fd, std::string* line);

}  // namespace vespar
