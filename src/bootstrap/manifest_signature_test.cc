/*
 * Tests key parsing, id spelling and signature checks against keys and signatures made by the
 * minisign tool. SetUp makes two key pairs in a temporary folder. Sign writes a text to a file,
 * signs it in the chosen format and reads back the ".minisig" file. Expected errors are compared
 * as prefixes with rfind(text, 0) == 0, so changes to the wording after them do not break the
 * tests.
 */
#include "src/bootstrap/manifest_signature.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/minisign_keys.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace vespar {
namespace {

using testing::MinisignKeyPair;
using testing::ReadWholeFile;
using testing::SignatureKind;

class ManifestSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT in SetUp stops each test when the folder or the keys cannot be made.
    ASSERT_TRUE(dir_.ok());
    std::string error;
    ASSERT_TRUE(testing::MakeMinisignKey(dir_.str(), "publisher", &publisher_, &error)) << error;
    ASSERT_TRUE(testing::MakeMinisignKey(dir_.str(), "other", &other_, &error)) << error;
  }

  // Writes `text` to a file and signs it; returns the signature file.
  std::string Sign(const MinisignKeyPair& key, const std::string& text, SignatureKind kind,
                   const std::string& name) {
    // A distinct file name per signature keeps one ".minisig" from overwriting another.
    const std::string path = dir_.str() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    std::string error;
    EXPECT_TRUE(testing::SignWithMinisign(key, path, &error, kind)) << error;
    return ReadWholeFile(path + ".minisig");
  }

  testing::TempDir dir_{"vespar-minisig"};
  MinisignKeyPair publisher_, other_;
};

TEST_F(ManifestSignatureTest, ReadsTheKeyLineAndTheKeyFile) {
  // Three accepted forms: the bare key line, the whole ".pub" file, and the line padded with
  // spaces and a CR LF.
  for (const std::string& text : {publisher_.publicKeyLine, ReadWholeFile(publisher_.publicKeyPath),
                                  "  " + publisher_.publicKeyLine + "\r\n"}) {
    MinisignKey key;
    std::string error;
    EXPECT_TRUE(ParseMinisignKey(text, &key, &error)) << error;
    // minisign names the key by its id in the ".pub" file's comment.
    EXPECT_NE(ReadWholeFile(publisher_.publicKeyPath).find(KeyIdText(key.keyId)),
              std::string::npos);
  }
  // Refused: an empty text, "RW" alone, the key line missing its first character, and two key
  // lines. Each error names the trusted key.
  for (const std::string& text :
       {std::string(), std::string("RW"), publisher_.publicKeyLine.substr(1),
        publisher_.publicKeyLine + "\n" + other_.publicKeyLine}) {
    MinisignKey key;
    std::string error;
    EXPECT_FALSE(ParseMinisignKey(text, &key, &error)) << text;
    EXPECT_NE(error.find("trusted key"), std::string::npos);
  }
}

// As minisign prints it in a key file's comment: one key in sixteen has an
// id whose first digit is a zero, which the comment leaves out.
TEST(KeyIdTextTest, SpellsTheIdAsMinisignDoes) {
  static const struct {
    std::array<uint8_t, 8> id;  // little-endian, as in the key
    const char* text;
  } kCases[] = {
      {{0xA2, 0x23, 0xEB, 0x23, 0x44, 0xB1, 0xBB, 0x5A}, "5ABBB14423EB23A2"},
      {{0x28, 0x23, 0x9A, 0xBC, 0xDA, 0x71, 0x6F, 0x03}, "36F71DABC9A2328"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(KeyIdText(c.id), c.text);
}

TEST_F(ManifestSignatureTest, ChecksEachStepAndSaysWhichRefused) {
  // The manifest is only signed here, never parsed, so its digest of 'a's is a placeholder.
  const std::string manifest = std::string(64, 'a') + "  setup.exe\n";
  const std::string good = Sign(publisher_, manifest, SignatureKind::kPrehashed, "m");
  const std::string legacy = Sign(publisher_, manifest, SignatureKind::kLegacy, "legacy");
  const std::string byOther = Sign(other_, manifest, SignatureKind::kPrehashed, "o");
  // The trusted comment changed after signing (its line is the third).
  std::string comment = good;
  // 18 skips the line feed and the 17-character "trusted comment: " prefix, so the "x" lands at
  // the start of the comment text.
  comment.insert(comment.find("\ntrusted comment: ") + 18, "x");
  // The signature line's last signature byte changed.
  std::string flipped = good;
  // sigEnd is the line feed ending the second line. The character three before it lies in the
  // signature's last bytes, not in the key id at the start of the line.
  const size_t sigEnd = flipped.find('\n', flipped.find('\n') + 1);
  // Swapping 'A' and 'B' makes sure the character always changes.
  flipped[sigEnd - 3] = flipped[sigEnd - 3] == 'A' ? 'B' : 'A';

  static const struct {
    const char* name;
    std::string message;
    const std::string* signature;
    const char* error;  // empty: verified
  } kCases[] = {
      {"good", manifest, &good, ""},
      {"good, legacy algorithm", manifest, &legacy, ""},
      {"manifest changed", manifest + "#\n", &good, "the signature does not match the manifest"},
      {"legacy, manifest changed", "b" + manifest.substr(1), &legacy,
       "the signature does not match the manifest"},
      {"another key", manifest, &byOther, "the manifest is signed by another key"},
      {"trusted comment changed", manifest, &comment,
       "the trusted comment's signature does not match"},
      {"signature changed", manifest, &flipped, "the signature does not match the manifest"},
  };
  MinisignKey key;
  std::string error;
  ASSERT_TRUE(ParseMinisignKey(publisher_.publicKeyLine, &key, &error));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string trusted;
    error.clear();
    const bool ok = VerifyMinisign(c.message, *c.signature, key, &trusted, &error);
    // For a good case the expected error is empty, which any error string starts with. That is why
    // `error` is cleared before each call.
    EXPECT_EQ(ok, std::string(c.error).empty()) << error;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    if (ok) {
      // Signatures that pass must have a trusted comment that holds "timestamp:".
      EXPECT_NE(trusted.find("timestamp:"), std::string::npos);
    }
  }
}

TEST_F(ManifestSignatureTest, RefusesMalformedSignatureFiles) {
  const std::string manifest = "x";
  const std::string good = Sign(publisher_, manifest, SignatureKind::kPrehashed, "m");
  const size_t first = good.find('\n');
  const size_t second = good.find('\n', first + 1);
  static const struct {
    const char* name;
    std::string signature;
    const char* error;
  } kCases[] = {
      {"empty", "", "the signature file is incomplete"},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2)),
       "the signature file is incomplete"},
      {"no untrusted comment", "x" + good, "the signature file does not begin"},
      {"signature not base64", good.substr(0, first + 1) + "!!!!" + good.substr(second),
       "the signature line is not a minisign signature"},
      {"trusted comment missing", good.substr(0, second + 1) + "comment: x\nAAAA\n",
       "the signature file has no trusted comment"},
  };
  MinisignKey key;
  std::string error;
  ASSERT_TRUE(ParseMinisignKey(publisher_.publicKeyLine, &key, &error));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string trusted;
    EXPECT_FALSE(VerifyMinisign(manifest, c.signature, key, &trusted, &error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace vespar
