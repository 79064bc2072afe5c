/*
 * Implements the file seam twice. PosixFileSystem maps each operation onto Linux system calls and
 * reports a failure as its errno value. FaultInjectingFileSystem wraps another FileSystem and
 * returns an armed error instead of passing a call on. Its faults live in atomics, so a test
 * thread can arm or clear them while other threads use the file system. CurrentFileSystem hands
 * out the installed instance, or a lazily built PosixFileSystem when none is set.
 */
#include "src/platform/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

namespace vespar {

int PosixFileSystem::OpenForWrite(const std::string& path, OpenMode mode, int* fd) {
  // O_NOFOLLOW makes open fail with ELOOP when the last component is a symbolic link, even a
  // dangling one under O_CREAT. O_TRUNC is never set, so existing bytes stay. Without O_CREAT
  // (kExistingOnly), a missing file gives ENOENT.
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
  if (mode == OpenMode::kCreateOrKeep) flags |= O_CREAT;
  int result;
  // An open interrupted by a signal has done nothing, so it is simply tried again.
  do {
    result = ::open(path.c_str(), flags, 0644);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return errno;
  *fd = result;
  return 0;
}

int PosixFileSystem::WriteAt(int fd, const void* data, size_t size,
                             int64_t offset, size_t* written) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  // pwrite may write fewer bytes than asked, so each pass resumes at offset + done. For example,
  // with size 10 a first pass of 6 bytes leaves 4 bytes written at offset + 6. On an error,
  // *written still reports the 6.
  while (done < size) {
    ssize_t n = ::pwrite(fd, bytes + done, size - done, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *written = done;
      return errno;
    }
    if (n == 0) {  // no progress and no error number: nothing more will fit
      *written = done;
      return EIO;
    }
    done += static_cast<size_t>(n);
  }
  *written = done;
  return 0;
}

int PosixFileSystem::WriteFromPipe(int pipeFd, size_t size, int fd, int64_t offset,
                                   size_t* written) {
  size_t done = 0;
  while (done < size) {
    // The file offset is rebuilt from done on every pass rather than trusting the value splice
    // advanced. The pipe side takes no offset.
    loff_t at = offset + static_cast<int64_t>(done);
    ssize_t n = ::splice(pipeFd, nullptr, fd, &at, size - done, SPLICE_F_MOVE);
    if (n < 0) {
      if (errno == EINTR) continue;
      *written = done;
      return errno;
    }
    if (n == 0) {
      *written = done;
      return EIO;
    }
    done += static_cast<size_t>(n);
  }
  *written = done;
  return 0;
}

void PosixFileSystem::DropCached(int fd, int64_t offset, int64_t length) {
  // For posix_fadvise a length of 0 means up to the end of the file, so an empty range is skipped
  // instead of dropping everything after offset. The call is a hint and its result is ignored.
  if (length > 0) ::posix_fadvise(fd, offset, length, POSIX_FADV_DONTNEED);
}

int PosixFileSystem::SyncData(int fd) {
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

int PosixFileSystem::DeviceOf(int fd, uint64_t* device) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  *device = static_cast<uint64_t>(st.st_dev);
  return 0;
}

int PosixFileSystem::SyncFileSystemOf(int fd, uint64_t* device) {
  // The device is looked up first; when fstat fails, nothing is flushed.
  if (int error = DeviceOf(fd, device)) return error;
  return ::syncfs(fd) == 0 ? 0 : errno;
}

int PosixFileSystem::StartWriteBack(int fd, int64_t offset, int64_t length) {
  // SYNC_FILE_RANGE_WRITE only queues the dirty pages for write-out and does not wait for them.
  return ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE) == 0 ? 0 : errno;
}

int PosixFileSystem::Truncate(int fd, int64_t size) {
  return ::ftruncate(fd, size) == 0 ? 0 : errno;
}

int PosixFileSystem::Close(int fd) {
  // After close() the descriptor is gone whatever it returns; EINTR is not
  // retried (the number may already belong to another file).
  return ::close(fd) == 0 ? 0 : errno;
}

bool PosixFileSystem::Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

int PosixFileSystem::FileSize(const std::string& path, int64_t* size) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno;
  // lstat does not follow links, so a link reports ELOOP. A directory, pipe or other non-regular
  // entry reports EISDIR.
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (!S_ISREG(st.st_mode)) return EISDIR;
  *size = st.st_size;
  return 0;
}

int PosixFileSystem::Remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  // With RENAME_NOREPLACE the kernel checks and renames in one step, so an existing `to` (a link
  // included) gives EEXIST and is left untouched.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  int error = errno;
  // EINVAL or ENOSYS means the kernel or file system lacks the flag. Any other error, such as
  // EEXIST or ENOENT, is final.
  if (error != EINVAL && error != ENOSYS) return error;
  // File systems without RENAME_NOREPLACE: link() never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  // Both names now reach the file. If `from` cannot be removed, the new name is dropped, so the
  // file stays only where it was.
  if (::unlink(from.c_str()) != 0) {
    error = errno;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

int PosixFileSystem::MakeFolders(const std::string& path) {
  if (path.empty()) return ENOENT;
  // Usually the folder is there already: one look instead of a mkdir for
  // every component.
  struct stat existing;
  if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return 0;
  std::string partial;
  size_t pos = 0;
  // Each prefix ending before a '/' is made in turn, then the whole path. A doubled or trailing
  // '/' repeats a prefix, so EEXIST is accepted.
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    pos = next + 1;
    if (partial.empty()) continue;  // the root
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return errno;
  }
  // EEXIST is also what a plain file at the full path gives, so the final stat turns that case
  // into ENOTDIR.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int PosixFileSystem::MakeFoldersBelow(const std::string& base, const std::string& path) {
  // `base` must be a byte prefix of `path`. It is compared as spelled and is never resolved.
  if (path.compare(0, base.size(), base) != 0) return EINVAL;
  size_t pos = base.size();
  while (pos > 0 && pos <= path.size() && path[pos - 1] == '/') --pos;  // base without its "/"
  if (pos < path.size() && path[pos] != '/') return EINVAL;            // "/a/bc" is not below "/a/b"
  // pos 0 means base was only slashes, i.e. the root. MakeFolders follows links, so base itself
  // may be a link.
  if (int error = MakeFolders(pos == 0 ? std::string("/") : path.substr(0, pos))) return error;
  // One component at a time, never through a link: a link planted below
  // the download folder would send the files elsewhere.
  while (pos < path.size()) {
    size_t start = pos + 1;
    size_t next = path.find('/', start);
    if (next == std::string::npos) next = path.size();
    pos = next;
    // An empty component, from "//" or a trailing '/', is skipped.
    if (next == start) continue;  // "//"
    const std::string partial = path.substr(0, next);
    // mkdir never creates through a final link. On EEXIST, lstat then proves the entry is a real
    // folder before anything is made below it.
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    struct stat st;
    if (::lstat(partial.c_str(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  }
  return 0;
}

int PosixFileSystem::LockFolder(const std::string& path, int* fd) {
  // O_DIRECTORY makes a path that is not a folder fail with ENOTDIR.
  int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno;
  int locked;
  do {
    // LOCK_NB gives EWOULDBLOCK at once instead of waiting. An flock lock belongs to the open file
    // description, so a second open in this process conflicts too.
    locked = ::flock(folder, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  // The folder is closed on failure, so no descriptor leaks.
  if (locked != 0) {
    int error = errno;
    ::close(folder);
    return error;
  }
  *fd = folder;
  return 0;
}

int PosixFileSystem::FreeSpace(const std::string& path, uint64_t* bytes) {
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) return errno;
  *bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return 0;
}

int PosixFileSystem::BirthTime(int fd, int64_t* stamp, uint64_t* inode) {
  struct statx st;
  // An empty path with AT_EMPTY_PATH makes statx describe fd itself. stx_mask tells which fields
  // the file system filled.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_INO, &st) != 0) return errno;
  if (inode) *inode = (st.stx_mask & STATX_INO) ? st.stx_ino : 0;
  if (!(st.stx_mask & STATX_BTIME)) {
    *stamp = 0;
    return 0;
  }
  *stamp = static_cast<int64_t>(st.stx_btime.tv_sec) * 1000000000 +
           st.stx_btime.tv_nsec;
  return 0;
}

void FaultInjectingFileSystem::FailWritesAfter(int64_t budget, int error) {
  write_budget_ = budget;
  write_error_ = error;
}

void FaultInjectingFileSystem::ClearFaults() {
  write_error_ = 0;
  write_budget_ = 0;
  open_error_ = 0;
  rename_error_ = 0;
  remove_error_ = 0;
  mkdir_error_ = 0;
  free_space_ = -1;
}

int FaultInjectingFileSystem::OpenForWrite(const std::string& path, OpenMode mode,
                                           int* fd) {
  if (int error = open_error_.load()) return error;
  return base_->OpenForWrite(path, mode, fd);
}

int FaultInjectingFileSystem::WriteAt(int fd, const void* data, size_t size,
                                      int64_t offset, size_t* written) {
  // With no error armed, the budget is neither read nor spent.
  int error = write_error_.load();
  if (!error) return base_->WriteAt(fd, data, size, offset, written);
  // fetch_sub spends size bytes at once and returns the budget from before, so concurrent writers
  // never share the same bytes. With budget 3 and size 8, 3 bytes are written and the error
  // returned; the budget is then -5, so later writes write nothing.
  int64_t budget = write_budget_.fetch_sub(static_cast<int64_t>(size));
  if (budget >= static_cast<int64_t>(size))
    return base_->WriteAt(fd, data, size, offset, written);
  *written = 0;
  if (budget > 0) {
    size_t part = static_cast<size_t>(budget);
    int result = base_->WriteAt(fd, data, part, offset, written);
    // A real failure in the partial write is reported instead of the injected error.
    if (result) return result;
  }
  return error;
}

int FaultInjectingFileSystem::Remove(const std::string& path) {
  if (int error = remove_error_.load()) return error;
  return base_->Remove(path);
}

int FaultInjectingFileSystem::RenameNoReplace(const std::string& from,
                                              const std::string& to) {
  if (int error = rename_error_.load()) return error;
  return base_->RenameNoReplace(from, to);
}

int FaultInjectingFileSystem::MakeFolders(const std::string& path) {
  if (int error = mkdir_error_.load()) return error;
  return base_->MakeFolders(path);
}

int FaultInjectingFileSystem::MakeFoldersBelow(const std::string& base,
                                               const std::string& path) {
  if (int error = mkdir_error_.load()) return error;
  return base_->MakeFoldersBelow(base, path);
}

int FaultInjectingFileSystem::FreeSpace(const std::string& path, uint64_t* bytes) {
  int64_t fixed = free_space_.load();
  if (fixed < 0) return base_->FreeSpace(path, bytes);
  *bytes = static_cast<uint64_t>(fixed);
  return 0;
}

namespace {

// Null means the real file system. The atomic lets SetFileSystem on one thread be seen by
// CurrentFileSystem on another.
std::atomic<FileSystem*> g_current{nullptr};

FileSystem& RealFileSystem() {
  // A function-local static is built on first use, and its construction is thread-safe.
  static PosixFileSystem fs;
  return fs;
}

}  // namespace

FileSystem& CurrentFileSystem() {
  FileSystem* fs = g_current.load();
  return fs ? *fs : RealFileSystem();
}

void SetFileSystem(FileSystem* fs) { g_current = fs; }

}  // namespace vespar
