/*
 * Searches for the blank line starting from position 1, so a blank line at position 0 is never
 * found.
 */
#include "src/net/http_head.h"

namespace vespar {

size_t FindHeadEnd(std::string_view bytes) { return bytes.find(kHeadEnd, 1); }

}  // namespace vespar
