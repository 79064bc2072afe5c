#pragma once

// SHA-256 of downloaded files, through OpenSSL's EVP (which uses the CPU's
// SHA instructions where it has them). The manager hashes a file's bytes as
// they are written in order and reads from disk only what that missed.

#include <cstdint>
#include <string>

#include "src/bootstrap/globals.h"

struct evp_md_ctx_st;

namespace vespar {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Reset();
  void Update(const void* data, size_t size);
  // The digest of everything since the last Reset; the hash is reset.
  Sha256Digest Finish();

 private:
  evp_md_ctx_st* ctx_;
};

// Adds the bytes of `path` from offset `from` to its end to *hash. 0, or the
// errno of the failed open or read.
int HashFileFrom(const std::string& path, int64_t from, Sha256* hash);

// Whether the file at `path` has the digest `want` (false when it cannot be
// read); *size is its size when it does.
bool FileHasDigest(const std::string& path, const Sha256Digest& want, int64_t* size);

}  // namespace vespar
