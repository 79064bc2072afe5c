/*
 * Decodes chunked transfer coding incrementally. Feed drops the bytes already consumed from
 * pending_, appends the new ones and runs a phase loop: a size line, that many data bytes, the
 * empty line after them, then the next size. A zero size moves to trailer lines, and a blank line
 * ends them with kDone. A line still unended waits for more bytes unless it passes kMaxLine.
 */
#include "src/bootstrap/chunked_body.h"

#include <algorithm>

namespace vespar {
namespace {

// A chunk-size line: hexadecimal digits, then nothing, blanks or ";" and
// extensions. -1 when it is not one, or larger than `limit`.
int64_t ChunkSize(std::string_view line, int64_t limit) {
  // Digits are checked against the limit as they come. With limit 100, "65" gives 0x65 = 101 and
  // returns -1, and an endlessly long run of digits stops early too.
  int64_t size = 0;
  size_t i = 0;
  for (; i < line.size(); ++i) {
    char c = line[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) break;
    size = size * 16 + digit;
    if (size > limit) return -1;
  }
  // This covers an empty line and one that does not start with a hex digit.
  if (i == 0) return -1;
  if (i < line.size() && line[i] != ';' && line[i] != ' ' && line[i] != '\t') return -1;
  return size;
}

}  // namespace

ChunkedBody::State ChunkedBody::Unended() {
  // Size and trailer lines are short; a long run without an end of line is
  // not this coding.
  if (pending_.size() - at_ > kMaxLine) state_ = State::kBroken;
  return state_;
}

bool ChunkedBody::TakeLine(std::string_view* line) {
  size_t end = pending_.find('\n', at_);
  if (end == std::string::npos) return false;
  size_t stop = end;
  // The stop > at_ check keeps an empty line from reaching back before at_.
  if (stop > at_ && pending_[stop - 1] == '\r') --stop;
  *line = std::string_view(pending_).substr(at_, stop - at_);
  at_ = end + 1;
  return true;
}

ChunkedBody::State ChunkedBody::Feed(std::string_view bytes) {
  if (state_ != State::kMore) return state_;
  pending_.erase(0, at_);
  at_ = 0;
  pending_.append(bytes);
  while (state_ == State::kMore) {
    std::string_view line;
    switch (phase_) {
      case Phase::kSize: {
        if (!TakeLine(&line)) return Unended();
        // The limit passed is what is left of the budget, so the total data can never exceed
        // limit_.
        left_ = ChunkSize(line, limit_ - static_cast<int64_t>(body_.size()));
        if (left_ < 0) state_ = State::kBroken;
        else phase_ = left_ == 0 ? Phase::kTrailer : Phase::kData;
        break;
      }
      case Phase::kData: {
        size_t take = static_cast<size_t>(
            std::min<int64_t>(left_, static_cast<int64_t>(pending_.size() - at_)));
        // All pending bytes are used up mid-chunk; the state stays kMore until more arrive.
        if (take == 0) return state_;
        body_.append(pending_, at_, take);
        at_ += take;
        left_ -= static_cast<int64_t>(take);
        if (left_ == 0) phase_ = Phase::kDataEnd;
        break;
      }
      case Phase::kDataEnd:
        if (!TakeLine(&line)) return Unended();
        // Data longer than its size shows up here. With "2\r\nabc", this line is "c".
        if (!line.empty()) state_ = State::kBroken;
        else phase_ = Phase::kSize;
        break;
      case Phase::kTrailer:
        if (!TakeLine(&line)) return Unended();
        // Non-empty trailer lines are skipped.
        if (line.empty()) state_ = State::kDone;
        break;
    }
  }
  return state_;
}

}  // namespace vespar
