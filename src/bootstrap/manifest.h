#pragma once

// The manifest: the output of `sha256sum` for the files of the download list.
// Each line is 64 hex digits, two spaces (or a space and "*"), and the file's
// path relative to the content base, in UTF-8, as the download list names it.
// Blank lines and lines beginning with "#" are ignored. The parser is
// passive: it reads bytes and fills a table, and refuses the whole manifest
// at the first line it cannot read (a half-read manifest is never trusted).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "src/bootstrap/globals.h"

namespace vespar {

// Manifests larger than this are refused unread.
inline constexpr size_t kMaxManifestBytes = 16 * 1024 * 1024;

// Path (UTF-8, relative to the content base, "./" dropped) to its digest.
using ManifestTable = std::unordered_map<std::string, Sha256Digest>;

// Fills *table from `bytes`. False with the reason ("line 3: ...") in *error
// when a line is malformed, a path is given twice with different digests,
// or the bytes exceed kMaxManifestBytes; *table is then empty.
bool ParseManifest(std::string_view bytes, ManifestTable* table, std::string* error);

// "ab12..." for a digest: 64 lower-case hex digits.
std::string DigestHex(const Sha256Digest& digest);

}  // namespace vespar
