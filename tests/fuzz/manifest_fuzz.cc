// The manifest and its signature as the server sends them: the manifest
// parser either refuses the whole text or every line it keeps is a 64-digit
// digest and a non-empty name; the signature check never trusts a signature
// file made of arbitrary bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "src/bootstrap/manifest.h"
#include "src/bootstrap/manifest_signature.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vespar;
  const std::string_view bytes = FuzzBytes(data, size);
  ManifestTable table;
  std::string error;
  if (ParseManifest(bytes, &table, &error)) {
    for (const auto& [path, digest] : table) {
      FUZZ_CHECK(!path.empty() && path.find('\0') == std::string::npos);
      FUZZ_CHECK(path.find('\n') == std::string::npos);
      FUZZ_CHECK(DigestHex(digest).size() == 64);
    }
  } else {
    FUZZ_CHECK(table.empty() && !error.empty());
  }

  // The same bytes as a key and as a signature file. A fixed key: the fuzzer
  // cannot forge an Ed25519 signature, so nothing may verify.
  MinisignKey key;
  ParseMinisignKey(bytes, &key, &error);
  static const char kKey[] = "RWRXD1KxiRSYPd/NGqcli71JMIblLMOmrnZ4P66y5jtyWtvORNsakkIt";
  MinisignKey fixed;
  FUZZ_CHECK(ParseMinisignKey(kKey, &fixed, &error));
  std::string comment;
  FUZZ_CHECK(!VerifyMinisign("manifest", bytes, fixed, &comment, &error));
  FUZZ_CHECK(!error.empty());
  return 0;
}
