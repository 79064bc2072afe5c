/*
 * Before a completed part file takes its final name, hashes it against the manifest digest, unless
 * this run already verified it or found it in place. A mismatch or read error is logged, the part
 * file is removed and its final name is kept in the manager state. Digests are logged as lowercase
 * hex.
 */
#include "src/engine/item_check.h"

#include <errno.h>
#include <string.h>

#include "src/bootstrap/globals.h"
#include "src/engine/download_manager.h"
#include "src/engine/file_hash.h"
#include "src/log/log.h"
#include "src/platform/code_page.h"
#include "src/platform/file_system.h"

namespace vespar {

void LogManifestMismatch(const std::string& path, const Sha256Digest& want,
                         const Sha256Digest& got, int error) {
  // A read error is logged by itself, with no digests.
  if (error != 0) {
    LogPrintf("%s cannot be read to be verified: %s", path.c_str(), strerror(error));
    return;
  }
  // The manifest's digest as sha256sum prints it, and what arrived.
  static const char kHex[] = "0123456789abcdef";
  // Each byte becomes two lowercase hex digits, high half first; for example, 0xba gives "ba".
  auto hex = [](const Sha256Digest& d) {
    std::string text;
    for (uint8_t b : d) {
      text += kHex[b >> 4];
      text += kHex[b & 15];
    }
    return text;
  };
  LogPrintf("%s does not match the manifest: SHA-256 %s, expected %s", path.c_str(),
            hex(got).c_str(), hex(want).c_str());
}

NamingGate CheckBeforeNaming(ManagerState& m, size_t index, const std::string& partPath) {
  // An index beyond the checks recorded passes unchecked, as when no manifest is in use.
  if (!ManifestInUse || index >= m.itemChecks.size()) return NamingGate::kName;
  if (m.itemChecks[index] == kItemInPlace) return NamingGate::kInPlace;
  if (m.itemChecks[index] == kItemVerified) return NamingGate::kName;
  const Sha256Digest* want = ManifestDigestFor(m.itemUrls[index]);
  if (want == nullptr) return NamingGate::kName;  // refused when it was probed
  Sha256 hash;
  const int error = HashFileFrom(partPath, 0, &hash);
  const Sha256Digest got = hash.Finish();
  if (error == ENOENT) return NamingGate::kName;  // completion says what is missing
  // Marking it verified lets a later call pass without hashing again.
  if (error == 0 && got == *want) {
    m.itemChecks[index] = kItemVerified;
    return NamingGate::kName;
  }
  LogManifestMismatch(partPath, *want, got, error);
  CurrentFileSystem().Remove(partPath);
  // Drops the last four characters of the path; for example, /d/file.tmp gives /d/file.
  m.unverifiedFile = FromUtf8(partPath.substr(0, partPath.size() - 4));
  return NamingGate::kRefused;
}

}  // namespace vespar
