#pragma once

// The end of an HTTP response head, found in the bytes received so far. The
// item probe, the range workers and the folder crawl all read a head this way.

#include <cstddef>
#include <string_view>

namespace vespar {

// The blank line that ends a head.
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Position of the first "\r\n\r\n" in `bytes` that starts after the first
// byte (a mark at position 0, a response beginning with empty lines, does not
// end a head; a later mark does); npos when the head is not complete yet.
size_t FindHeadEnd(std::string_view bytes);

}  // namespace vespar
