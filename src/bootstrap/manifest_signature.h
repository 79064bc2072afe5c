#pragma once

// The manifest's signature in minisign's format: an Ed25519 signature of the
// manifest (of its BLAKE2b-512 hash for the "ED" algorithm minisign writes
// by default, of the bytes themselves for the older "Ed"), and a second
// signature over that signature and the trusted comment. Checked in
// minisign's own order: read the key and the signature, compare the key ids,
// check the signature, then the trusted comment's. The first failure ends
// the check and says why; nothing is trusted half.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vespar {

struct MinisignKey {
  std::array<uint8_t, 8> keyId{};
  std::array<uint8_t, 32> publicKey{};
};

// Reads the public key as minisign prints it: the base64 line beginning
// "RW", or a whole ".pub" file (its untrusted comment line is skipped).
bool ParseMinisignKey(std::string_view text, MinisignKey* key, std::string* error);

// minisign's spelling of a key id: upper-case hex, without leading zeros.
std::string KeyIdText(const std::array<uint8_t, 8>& keyId);

// Checks `signature` (the ".minisig" file) over `message` with `key`. On
// success *trustedComment holds the trusted comment's text; on failure
// *error says which step refused.
bool VerifyMinisign(std::string_view message, std::string_view signature,
                    const MinisignKey& key, std::string* trustedComment, std::string* error);

}  // namespace vespar
