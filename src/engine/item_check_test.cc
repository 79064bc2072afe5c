/*
 * Tests that Sha256 gives the same digest whether bytes are fed directly or read from a file after
 * an offset, and FileHasDigest on a match, a mismatch, a missing path and a folder. A table then
 * drives CheckBeforeNaming through each check state by setting the global manifest flag and
 * digests, and clears them at the end.
 */
#include "src/engine/item_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "src/bootstrap/globals.h"
#include "src/engine/download_manager.h"
#include "src/engine/file_hash.h"
#include "tests/support/temp_dir.h"

namespace vespar {
namespace {

Sha256Digest DigestOf(const std::string& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.Finish();
}

TEST(FileHashTest, HashesKnownBytesAndTheRestOfAFile) {
  Sha256 hash;
  hash.Update("abc", 3);
  const Sha256Digest abc = hash.Finish();
  EXPECT_EQ(abc, (Sha256Digest{0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                               0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                               0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad}));
  // Bytes hashed as they came, the rest read from the file: the same digest.
  testing::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.str() + "/f";
  // Three MiB plus four bytes: read from offset 1000, this takes two full 1 MiB blocks, one short
  // block, then the end of file.
  const std::string content = std::string(3 << 20, 'x') + "tail";
  std::ofstream(path, std::ios::binary) << content;
  // The earlier Finish reset the hash, so these bytes start a fresh digest: the first 1000 bytes
  // given directly, the rest read from the file.
  hash.Update(content.data(), 1000);
  ASSERT_EQ(HashFileFrom(path, 1000, &hash), 0);
  EXPECT_EQ(hash.Finish(), DigestOf(content));
  int64_t size = 0;
  EXPECT_TRUE(FileHasDigest(path, DigestOf(content), &size));
  EXPECT_EQ(size, static_cast<int64_t>(content.size()));
  EXPECT_FALSE(FileHasDigest(path, abc, &size));
  EXPECT_FALSE(FileHasDigest(dir.str() + "/missing", abc, &size));
  // A folder fails the regular-file test.
  EXPECT_FALSE(FileHasDigest(dir.str(), abc, &size));  // a folder
}

// The last check before a file takes its name: files verified or found in
// place pass untouched, any other one is hashed, and one that differs loses
// its part file.
TEST(ItemCheckTest, NoUnverifiedFileTakesItsName) {
  testing::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string good = "published bytes";
  ManifestInUse = true;
  // Both URLs expect the same digest, so the "bad" item fails only by its bytes.
  ManifestDigests = {{u"http://h/good", DigestOf(good)}, {u"http://h/bad", DigestOf(good)}};
  static const struct {
    const char* name;
    const char16_t* url;
    uint8_t check;
    const char* partFile;  // null: none on disk
    NamingGate gate;
    bool partFileKept;
  } kCases[] = {
      {"restored, matching", u"http://h/good", kItemUnchecked, "published bytes", NamingGate::kName,
       true},
      {"restored, damaged", u"http://h/bad", kItemUnchecked, "published bytez",
       NamingGate::kRefused, false},
      {"verified as it came", u"http://h/bad", kItemVerified, "anything", NamingGate::kName, true},
      {"in place", u"http://h/good", kItemInPlace, nullptr, NamingGate::kInPlace, false},
      {"not in the manifest", u"http://h/other", kItemUnchecked, "x", NamingGate::kName, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh state for each case, so unverifiedFile starts empty.
    ManagerState m;
    m.itemUrls = {c.url};
    m.itemChecks = {c.check};
    const std::string part = dir.str() + "/file.tmp";
    // Clears the part file a previous case left behind.
    std::filesystem::remove(part);
    if (c.partFile) std::ofstream(part, std::ios::binary) << c.partFile;
    EXPECT_EQ(CheckBeforeNaming(m, 0, part), c.gate);
    EXPECT_EQ(std::filesystem::exists(part), c.partFileKept);
    EXPECT_EQ(m.unverifiedFile.empty(), c.gate != NamingGate::kRefused);
    // A URL absent from the manifest is never hashed, so it stays unchecked.
    if (c.gate == NamingGate::kName && std::u16string(c.url) != u"http://h/other")
      EXPECT_EQ(m.itemChecks[0], kItemVerified);
  }
  // Without a manifest nothing is read.
  ManifestInUse = false;
  ManifestDigests.clear();
  ManagerState m;
  m.itemUrls = {u"http://h/bad"};
  m.itemChecks = {kItemUnchecked};
  // file.tmp still holds the last case's bytes, which match no digest, yet with no manifest it is
  // named.
  EXPECT_EQ(CheckBeforeNaming(m, 0, dir.str() + "/file.tmp"), NamingGate::kName);
}

}  // namespace
}  // namespace vespar
