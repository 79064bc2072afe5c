#pragma once

// Which HTTP version a host gets for range requests.
//
// Range requests go as HTTP/1.0, which is what the publisher's servers
// expect. Some stock servers serve ranges to HTTP/1.1
// requests only and answer a ranged HTTP/1.0 request with the whole file;
// once a host did that, its range requests for the rest of the run go as
// HTTP/1.1 with "Connection: close". Hosts that honour Range
// on HTTP/1.0 never see anything else.

#include <cstdint>
#include <string_view>

namespace vespar {

enum class RangeVersion : uint8_t { kHttp10, kHttp11 };

// The version to use for range requests to the host of `url`. Safe on any
// thread.
RangeVersion RangeVersionForUrl(std::u16string_view url);

// Records that the host of `url` ignores Range on HTTP/1.0. Safe on any
// thread.
void RememberHttp11RangeHost(std::u16string_view url);

// Forgets every host; for tests.
void ForgetRangeVersionsForTesting();

}  // namespace vespar
