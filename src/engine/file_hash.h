#pragma once

// SHA-256 of downloaded files, through OpenSSL's EVP (which uses the CPU's
// SHA instructions where it has them). The manager hashes a file's bytes as
// they are written in order and reads from disk only what that missed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

// Hashes a file on a thread of its own while another thread writes it in
// order: the bytes reach the hash from the page cache right behind the
// writer, so the writer's thread never touches them (a zero-copy receive has
// no bytes of its own to hash).
class TrailingHash {
 public:
  // Hashes the file open as `fd` (duplicated: the caller may close its own)
  // from offset `from`, adding to `hash`.
  TrailingHash(int fd, int64_t from, std::unique_ptr<Sha256> hash);
  ~TrailingHash();
  TrailingHash(const TrailingHash&) = delete;
  TrailingHash& operator=(const TrailingHash&) = delete;

  // The file holds the written bytes up to `end`.
  void Advance(int64_t end);
  // The bytes below this offset are hashed (read from any thread).
  int64_t hashed() const { return progress_.load(std::memory_order_relaxed); }
  // Waits until every byte up to the last Advance is hashed. The hash, or
  // null when the file could not be read (*error its errno).
  std::unique_ptr<Sha256> Finish(int* error);

 private:
  void Run();

  int fd_ = -1;
  std::unique_ptr<Sha256> hash_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int64_t hashed_ = 0;  // the thread's own; read after join
  int64_t mark_ = 0;
  std::atomic<int64_t> progress_{0};
  bool waiting_ = false;
  bool finishing_ = false;
  int error_ = 0;
  std::thread thread_;
};

// Adds the bytes of `path` from offset `from` to its end to *hash. 0, or the
// errno of the failed open or read.
int HashFileFrom(const std::string& path, int64_t from, Sha256* hash);

// Whether the file at `path` has the digest `want` (false when it cannot be
// read); *size is its size when it does.
bool FileHasDigest(const std::string& path, const Sha256Digest& want, int64_t* size);

}  // namespace vespar
