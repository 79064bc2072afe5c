#pragma once

// Signing keys made at test time with the real `minisign` command, and
// signatures made with them, as a publisher makes them.

#include <string>

namespace vespar::testing {

struct MinisignKeyPair {
  std::string publicKeyPath;  // the ".pub" file
  std::string secretKeyPath;  // without a password (-W)
  std::string publicKeyLine;  // the base64 line beginning "RW"
};

// Makes a key pair in `folder` named `name`.pub / `name`.key. False with the
// reason in *error when minisign is missing or fails.
bool MakeMinisignKey(const std::string& folder, const std::string& name, MinisignKeyPair* key,
                     std::string* error);

enum class SignatureKind { kPrehashed, kLegacy };

// Signs `file` with `key` into `file`.minisig (minisign -S).
bool SignWithMinisign(const MinisignKeyPair& key, const std::string& file, std::string* error,
                      SignatureKind kind = SignatureKind::kPrehashed);

}  // namespace vespar::testing
