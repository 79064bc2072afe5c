#include "src/app/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "src/bootstrap/globals.h"
#include "src/platform/code_page.h"
#include "src/platform/paths.h"

namespace vespar {

namespace {

// Opens the lock folder `folder` (made when missing, mode 0700) without
// following a link, and checks that it is this user's alone. -1 with the
// reason in *why.
int OpenPrivateFolder(const std::string& folder, std::string* why) {
  size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeFolders(folder.substr(0, slash));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = "its folder cannot be made: " + std::string(std::strerror(errno));
    return -1;
  }
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ELOOP || errno == ENOTDIR ? std::string("its folder is not a real folder")
                                              : "its folder: " + std::string(std::strerror(errno));
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *why = "its folder: " + std::string(std::strerror(errno));
  } else if (st.st_uid != ::geteuid()) {
    *why = "its folder belongs to another user";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *why = "others may write in its folder";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

std::string InstanceFolder() {
  const char* chosen = std::getenv("VESPAR_INSTANCE_DIR");
  if (chosen && chosen[0] == '/') return chosen;
  // Not $TMPDIR: that is a session variable like any other.
  return "/tmp/vespar-downloader-" + std::to_string(::geteuid());
}

std::string InstanceLockPath() { return InstanceLockPath(ApplicationTitle); }

std::string InstanceLockPath(std::u16string_view title) {
  std::string name = ToUtf8(std::u16string(title));
  for (char& c : name) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "vespar-downloader";
  return InstanceFolder() + "/" + name + ".lock";
}

SingleInstanceLock::~SingleInstanceLock() { Release(); }

SingleInstanceLock::Result SingleInstanceLock::Acquire(const std::string& path) {
  Release();
  error_.clear();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) {
    error_ = path + ": not a file path";
    return Result::kUnavailable;
  }
  std::string why;
  int folder = OpenPrivateFolder(slash == 0 ? "/" : path.substr(0, slash), &why);
  if (folder < 0) {
    error_ = path + ": " + why;
    return Result::kUnavailable;
  }
  int fd = ::openat(folder, path.c_str() + slash + 1, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                    0600);
  const int openError = errno;
  ::close(folder);
  if (fd < 0) {
    error_ = path + ": " + std::strerror(openError);
    return Result::kUnavailable;
  }
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return Result::kHeldElsewhere;
    error_ = path + ": " + std::strerror(error);
    return Result::kUnavailable;
  }
  fd_ = fd;
  return Result::kAcquired;
}

void SingleInstanceLock::Release() {
  if (fd_ < 0) return;
  // Closing the only descriptor of the open file drops the lock. The file
  // stays: removing it would let a third instance lock a new file while a
  // second still holds the old one.
  ::close(fd_);
  fd_ = -1;
}

}  // namespace vespar
