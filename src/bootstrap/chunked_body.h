#pragma once

// The chunked transfer coding of a listing's body, decoded as the bytes
// arrive. Passive: bytes in, body out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vespar {

class ChunkedBody {
 public:
  enum class State {
    kMore,    // the last chunk has not come yet
    kDone,    // the last chunk and its trailer lines came; later bytes are ignored
    kBroken,  // not the chunked coding, or more than `limit` bytes of data
  };

  // `limit`: the most data bytes taken; a body that announces more is broken.
  explicit ChunkedBody(int64_t limit) : limit_(limit) {}

  // Takes the next bytes received. Once kDone or kBroken, stays so.
  State Feed(std::string_view bytes);

  State state() const { return state_; }
  const std::string& body() const { return body_; }

 private:
  enum class Phase { kSize, kData, kDataEnd, kTrailer };

  // The next line of pending_ (without its "\r\n" or "\n"); false when
  // it has not ended yet.
  bool TakeLine(std::string_view* line);
  // The state after a line that has not ended yet.
  State Unended();

  static constexpr size_t kMaxLine = 4096;

  int64_t limit_;
  State state_ = State::kMore;
  Phase phase_ = Phase::kSize;
  int64_t left_ = 0;     // data bytes of the current chunk still to come
  std::string pending_;  // bytes received but not decoded yet, from at_
  size_t at_ = 0;
  std::string body_;
};

}  // namespace vespar
