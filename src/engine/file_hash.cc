#include "src/engine/file_hash.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

namespace vespar {
namespace {

// Large reads keep the system calls few; the file was just written, so its
// pages are usually still in the page cache.
constexpr size_t kReadBlock = 1 << 20;

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) std::abort();
  Reset();
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::Reset() {
  if (EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) std::abort();
}

void Sha256::Update(const void* data, size_t size) {
  if (size != 0) EVP_DigestUpdate(ctx_, data, size);
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_, digest.data(), &length);
  Reset();
  return digest;
}

int HashFileFrom(const std::string& path, int64_t from, Sha256* hash) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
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
    if (n == 0) break;
    hash->Update(block.get(), static_cast<size_t>(n));
    offset += n;
  }
  close(fd);
  return error;
}

bool FileHasDigest(const std::string& path, const Sha256Digest& want, int64_t* size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  Sha256 hash;
  if (HashFileFrom(path, 0, &hash) != 0) return false;
  *size = st.st_size;
  return hash.Finish() == want;
}

}  // namespace vespar
