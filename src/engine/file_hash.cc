/*
 * Wraps an OpenSSL EVP SHA-256 context in Sha256, whose Finish resets it so one object can hash
 * input after input. TrailingHash runs its own thread that reads a duplicated descriptor with
 * pread, staying behind a writer that reports its end through Advance; the thread is woken only
 * once every kTrailStep new bytes, or when finishing. Finish sets the finishing flag, joins the
 * thread, and hands back the hash only when every advanced byte was hashed without error.
 * HashFileFrom feeds the rest of a file from an offset into a hash, and FileHasDigest hashes a
 * whole regular file and compares the result.
 */
#include "src/engine/file_hash.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace vespar {
namespace {

// Large reads keep the system calls few; the file was just written, so its
// pages are usually still in the page cache.
constexpr size_t kReadBlock = 1 << 20;

}  // namespace

// A failed context allocation is fatal, and Reset runs at once, so Update can follow construction
// with no explicit Reset call.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) std::abort();
  Reset();
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::Reset() {
  // Initializing the same context again for SHA-256 discards every byte added so far; a failure
  // aborts rather than hash into an unset context.
  if (EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) std::abort();
}

void Sha256::Update(const void* data, size_t size) {
  // Zero-length input never reaches OpenSSL, so a null pointer with size 0 is accepted.
  if (size != 0) EVP_DigestUpdate(ctx_, data, size);
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_, digest.data(), &length);
  // After the reset, a second Finish with no Update between gives the digest of empty input.
  Reset();
  return digest;
}

namespace {

// The hashing thread wakes for this many new bytes at a time (or the end).
constexpr int64_t kTrailStep = 1 << 20;
// Each pread inside one wake takes at most 256 KiB, so a 1 MiB step is hashed in about four reads.
constexpr size_t kTrailRead = 256 * 1024;

}  // namespace

// hashed_, mark_ and progress_ all start at `from`, so Advance(from) asks for nothing. If the dup
// fails, error_ holds its errno and the thread still starts; it reads nothing and ends at its
// first wake.
TrailingHash::TrailingHash(int fd, int64_t from, std::unique_ptr<Sha256> hash)
    : fd_(fcntl(fd, F_DUPFD_CLOEXEC, 0)), hash_(std::move(hash)), hashed_(from), mark_(from), progress_(from) {
  if (fd_ < 0) error_ = errno;
  // Started last, once every member the thread reads has its value.
  thread_ = std::thread([this] { Run(); });
}

// Without a Finish call the thread still hashes up to the last mark before it ends, because
// finishing only ends the wait.
TrailingHash::~TrailingHash() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so a thread between its check and wake_.wait cannot miss the notify.
    finishing_ = true;
  }
  wake_.notify_one();
  // Skipped when Finish already joined the thread.
  if (thread_.joinable()) thread_.join();
  // Closed only after the join, because the thread reads through fd_.
  if (fd_ >= 0) close(fd_);
}

// hashed_ is the position the thread published the last time it took the lock. Example: hashed_ 0,
// Advance(512 KiB) wakes nothing, and Advance(1 MiB) wakes the thread.
void TrailingHash::Advance(int64_t end) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    mark_ = end;
    // The thread is woken only for a step's worth, not for every block.
    wake = waiting_ && end - hashed_ >= kTrailStep;
    // Clearing waiting_ here keeps later Advance calls from notifying again before the thread has
    // run.
    if (wake) waiting_ = false;
  }
  if (wake) wake_.notify_one();
}

void TrailingHash::Run() {
  std::unique_ptr<char[]> block(new char[kTrailRead]);
  // A local copy lets reads proceed without the lock; hashed_ is updated only while the lock is
  // held.
  int64_t hashed = hashed_;
  while (true) {
    int64_t mark;
    bool finishing;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      hashed_ = hashed;
      // The loop also absorbs spurious wakeups. Once finishing, a remainder smaller than a step is
      // still hashed.
      while (!finishing_ && mark_ - hashed < kTrailStep) {
        waiting_ = true;
        wake_.wait(lock);
      }
      waiting_ = false;
      // A snapshot: bytes advanced during these reads wait for the next round.
      mark = mark_;
      finishing = finishing_;
    }
    while (error_ == 0 && hashed < mark) {
      // Example: 100 KiB left gives a 100 KiB read; 1 MiB left gives 256 KiB.
      size_t want = static_cast<size_t>(std::min<int64_t>(kTrailRead, mark - hashed));
      ssize_t n = pread(fd_, block.get(), want, hashed);
      if (n < 0 && errno == EINTR) continue;
      // Reaching end of file before the mark means the file holds fewer bytes than were advanced,
      // which is reported as EIO.
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        break;
      }
      hash_->Update(block.get(), static_cast<size_t>(n));
      hashed += n;
      // Relaxed ordering is enough because only hashed() reads this value, and no other data
      // depends on it.
      progress_.store(hashed, std::memory_order_relaxed);
    }
    // The final position is published under the lock before the thread ends, either at finishing
    // or after a read error; otherwise the thread goes back to waiting.
    if (finishing || error_ != 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      hashed_ = hashed;
      if (finishing || error_ != 0) break;
    }
  }
}

// Sends the same signal as the destructor; after the join, error_ and hashed_ are read with no
// race.
std::unique_ptr<Sha256> TrailingHash::Finish(int* error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  *error = error_;
  if (error_ != 0 || hashed_ != mark_) {
    // A shortfall with no errno, where fewer bytes were hashed than advanced, is reported as EIO.
    if (*error == 0) *error = EIO;
    return nullptr;
  }
  // hash_ is left null, so a second Finish returns null.
  return std::move(hash_);
}

// Reads from `from` to the file's end at read time in 1 MiB blocks and retries on EINTR. On an
// error the hash keeps what was added, so the caller must discard it.
int HashFileFrom(const std::string& path, int64_t from, Sha256* hash) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Only a read-ahead hint; its result does not matter.
  posix_fadvise(fd, from, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<char[]> block(new char[kReadBlock]);
  int64_t offset = from;
  int error = 0;
  while (true) {
    ssize_t n = pread(fd, block.get(), kReadBlock, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    // End of file. A `from` at or past the end hashes nothing and returns 0.
    if (n == 0) break;
    hash->Update(block.get(), static_cast<size_t>(n));
    offset += n;
  }
  close(fd);
  return error;
}

// stat refuses anything that is not a regular file, such as a folder. *size is written whenever
// the file was read, whether or not the digests match.
bool FileHasDigest(const std::string& path, const Sha256Digest& want, int64_t* size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  Sha256 hash;
  if (HashFileFrom(path, 0, &hash) != 0) return false;
  *size = st.st_size;
  return hash.Finish() == want;
}

}  // namespace vespar
