#pragma once

// What the manifest said of each item, and the last check before a file
// takes its final name. No unverified byte takes a final name: a file that
// was not verified in this run (one restored complete from the resume file)
// is hashed here.

#include <cstddef>
#include <cstdint>
#include <string>

#include "src/engine/file_hash.h"

namespace vespar {

struct ManagerState;

enum ItemCheck : uint8_t {
  kItemUnchecked = 0,  // no manifest, or not yet hashed
  kItemVerified = 1,   // its part file matched the manifest in this run
  kItemInPlace = 2,    // its final-named file matched: nothing fetched
};

enum class NamingGate {
  kName,     // name it (no manifest, or its bytes match)
  kInPlace,  // already under its final name: leave it
  kRefused,  // its part file does not match: discarded, not named
};

// Called by completion for item `index` whose part file is `partPath`, on
// the manager thread. A refused file's part file is removed (the next run
// fetches it anew) and its name is kept in m.unverifiedFile.
NamingGate CheckBeforeNaming(ManagerState& m, size_t index, const std::string& partPath);

// Logs why the file at `path` failed the manifest: it could not be read
// (`error`), or its digest `got` is not the manifest's `want`.
void LogManifestMismatch(const std::string& path, const Sha256Digest& want,
                         const Sha256Digest& got, int error);

}  // namespace vespar
