/*
 * Checks minisign signatures with OpenSSL's Ed25519. ParseMinisignKey turns key text into an
 * 8-byte key id and a 32-byte public key. VerifyMinisign reads the four-line ".minisig" file and
 * checks its prefixes and sizes, then compares key ids. It then checks the signature over the
 * message, or over its BLAKE2b-512 hash for "ED", and finally the global signature over the
 * signature bytes and the trusted comment. The shared helpers DecodeBase64, TrimLine and NextLine
 * serve both parsers, and every step puts its reason in *error and stops at the first failure.
 */
#include "src/bootstrap/manifest_signature.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "src/bootstrap/words.h"

namespace vespar {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Both blobs begin with a 2-byte algorithm and an 8-byte key id at offsets 0 to 9. The signature
// or key bytes follow from offset 10.
constexpr size_t kSignatureBlob = 2 + 8 + 64;  // algorithm, key id, signature
constexpr size_t kKeyBlob = 2 + 8 + 32;        // algorithm, key id, public key

// Strict base64 (padding required, no blanks inside): false for anything else.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>* out) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  out->clear();
  if (text.empty() || text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // "=" is accepted only as the third or fourth character of the final group. Anywhere else it
      // reaches value(), returns -1 and is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      // A data character after "=", as in "AB=C", is refused.
      if (pad != 0) return false;  // data after padding
      v[k] = value(c);
      if (v[k] < 0) return false;
    }
    const uint32_t bits = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out->push_back(static_cast<uint8_t>(bits >> 16));
    if (pad < 2) out->push_back(static_cast<uint8_t>(bits >> 8));
    if (pad < 1) out->push_back(static_cast<uint8_t>(bits));
  }
  return true;
}

// Strips spaces and tabs from both ends and a CR only from the end.
std::string_view TrimLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// The next line of `text` from *pos (without its line feed).
bool NextLine(std::string_view text, size_t* pos, std::string_view* line) {
  if (*pos >= text.size()) return false;
  size_t end = text.find('\n', *pos);
  if (end == std::string_view::npos) end = text.size();
  *line = text.substr(*pos, end - *pos);
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  *pos = end + 1;
  return true;
}

bool Ed25519Verify(const std::array<uint8_t, 32>& publicKey, const uint8_t* signature,
                   const uint8_t* message, size_t length) {
  // The unique_ptr deleters free the OpenSSL key and context on every return path.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()),
      &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 takes no separate digest, so the digest argument is null and the message goes to a
  // single EVP_DigestVerify call. The signature is always 64 bytes.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), signature, 64, message, length) == 1;
}

}  // namespace

std::string KeyIdText(const std::array<uint8_t, 8>& keyId) {
  // minisign reads the id as a little-endian number and prints it in hex,
  // without leading zeros.
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Bytes are read from last to first, so {0x01, 0, 0, 0, 0, 0, 0, 0} gives "0000000000000001",
  // then "1" once the zeros are stripped. All zeros leave nothing after stripping and give "0".
  for (size_t i = keyId.size(); i-- > 0;) {
    text += kHex[keyId[i] >> 4];
    text += kHex[keyId[i] & 15];
  }
  const size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : text.substr(first);
}

bool ParseMinisignKey(std::string_view text, MinisignKey* key, std::string* error) {
  size_t pos = 0;
  std::string_view line;
  std::string_view found;
  while (NextLine(text, &pos, &line)) {
    line = TrimLine(line);
    // Blank and untrusted-comment lines are skipped. Any other line is taken as the key, and a
    // second one is refused even when it is the same.
    if (line.empty() || line.substr(0, kUntrustedPrefix.size()) == kUntrustedPrefix) continue;
    if (!found.empty()) {
      *error = Say("the trusted key has more than one key line");
      return false;
    }
    found = line;
  }
  std::vector<uint8_t> blob;
  // A key blob is 42 bytes, which is 56 base64 characters.
  if (found.empty() || !DecodeBase64(found, &blob) || blob.size() != kKeyBlob) {
    *error = Say("the trusted key is not a minisign public key (a base64 line beginning \"RW\")");
    return false;
  }
  // Only the 'E','d' algorithm is accepted for keys, though signatures may also say "ED".
  if (blob[0] != 'E' || blob[1] != 'd') {
    *error = Say("the trusted key is not an Ed25519 key");
    return false;
  }
  std::copy(blob.begin() + 2, blob.begin() + 10, key->keyId.begin());
  std::copy(blob.begin() + 10, blob.end(), key->publicKey.begin());
  return true;
}

bool VerifyMinisign(std::string_view message, std::string_view signature,
                    const MinisignKey& key, std::string* trustedComment, std::string* error) {
  // 1. Read the four lines: untrusted comment, signature, trusted comment,
  //    global signature.
  size_t pos = 0;
  std::string_view untrusted, sigLine, trusted, globalLine;
  // Lines after the fourth are ignored.
  if (!NextLine(signature, &pos, &untrusted) || !NextLine(signature, &pos, &sigLine) ||
      !NextLine(signature, &pos, &trusted) || !NextLine(signature, &pos, &globalLine)) {
    *error = Say("the signature file is incomplete (four lines expected)");
    return false;
  }
  // Only the untrusted comment's prefix is checked. Its text is covered by no signature.
  if (untrusted.substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix) {
    *error = Say("the signature file does not begin with an untrusted comment");
    return false;
  }
  std::vector<uint8_t> sig;
  if (!DecodeBase64(TrimLine(sigLine), &sig) || sig.size() != kSignatureBlob) {
    *error = Say("the signature line is not a minisign signature");
    return false;
  }
  bool prehashed = false;
  // "ED" means the Ed25519 signature covers the message's BLAKE2b-512 hash; "Ed" means it covers
  // the bytes themselves.
  if (sig[0] == 'E' && sig[1] == 'D') {
    prehashed = true;
  } else if (!(sig[0] == 'E' && sig[1] == 'd')) {
    *error = Say("the signature uses an algorithm other than Ed25519");
    return false;
  }
  if (trusted.substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
    *error = Say("the signature file has no trusted comment");
    return false;
  }
  // The comment is not trimmed, so its bytes are exactly the ones the global signature covers.
  std::string_view comment = trusted.substr(kTrustedPrefix.size());
  std::vector<uint8_t> global;
  if (!DecodeBase64(TrimLine(globalLine), &global) || global.size() != 64) {
    *error = Say("the trusted comment's signature is not readable");
    return false;
  }
  // 2. The key ids: a signature by another key is refused before any
  //    arithmetic, and named.
  std::array<uint8_t, 8> sigKeyId;
  std::copy(sig.begin() + 2, sig.begin() + 10, sigKeyId.begin());
  // Comparing ids first lets a signature by another key be named with both ids, without any
  // Ed25519 work.
  if (sigKeyId != key.keyId) {
    *error = Say("the manifest is signed by another key (key ID {}, trusted key ID {})",
                 {KeyIdText(sigKeyId), KeyIdText(key.keyId)});
    return false;
  }
  // 3. The signature over the manifest.
  const uint8_t* signed_bytes = reinterpret_cast<const uint8_t*>(message.data());
  size_t signed_length = message.size();
  unsigned char hash[64];
  if (prehashed) {
    unsigned int length = 0;
    // The length check makes sure all 64 bytes of `hash` were written before they are verified.
    if (EVP_Digest(message.data(), message.size(), hash, &length, EVP_blake2b512(), nullptr) != 1 ||
        length != sizeof hash) {
      *error = Say("the manifest could not be hashed");
      return false;
    }
    signed_bytes = hash;
    signed_length = sizeof hash;
  }
  if (!Ed25519Verify(key.publicKey, sig.data() + 10, signed_bytes, signed_length)) {
    *error = Say("the signature does not match the manifest");
    return false;
  }
  // 4. The trusted comment, signed together with the signature.
  std::vector<uint8_t> global_message(sig.begin() + 10, sig.end());
  global_message.insert(global_message.end(), comment.begin(), comment.end());
  if (!Ed25519Verify(key.publicKey, global.data(), global_message.data(),
                     global_message.size())) {
    *error = Say("the trusted comment's signature does not match");
    return false;
  }
  // The comment is handed out only after both signatures pass.
  trustedComment->assign(comment);
  return true;
}

}  // namespace vespar
