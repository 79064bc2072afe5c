#pragma once

// The file seam: every file operation of the engine goes through the current
// FileSystem, so tests can make a write fail with ENOSPC or a rename with
// EACCES without touching permission bits (the tests run as root).
//
// Paths are UTF-8 byte strings. Results are 0 or an errno value; nothing here
// throws.

#include <errno.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vespar {

enum class OpenMode {
  kCreateOrKeep,  // created when missing, kept (not truncated) when present
  kExistingOnly,  // fails with ENOENT when missing
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `path` for writing (and reading) into *fd. A symbolic link is
  // never followed: ELOOP (someone else's file could be written through it).
  virtual int OpenForWrite(const std::string& path, OpenMode mode, int* fd) = 0;
  // Writes `size` bytes at `offset`. *written receives the bytes that reached
  // the file even when the result is an error (a short write that then
  // failed). A write that stops without an error number reports EIO.
  virtual int WriteAt(int fd, const void* data, size_t size, int64_t offset,
                      size_t* written) = 0;
  // Moves `size` bytes waiting in the pipe `pipeFd` into the file at
  // `offset` without copying them through this process (splice). *written as
  // for WriteAt. ENOSYS when this file system cannot: the caller reads the
  // bytes from the pipe and writes them with WriteAt instead (the default,
  // so a file system that watches or fails writes sees every one). EINVAL
  // when the file's file system refuses a splice.
  virtual int WriteFromPipe(int pipeFd, size_t size, int fd, int64_t offset, size_t* written) {
    (void)pipeFd, (void)size, (void)fd, (void)offset;
    *written = 0;
    return ENOSYS;
  }
  virtual int SyncData(int fd) = 0;
  // Flushes the written data of every file on the file system that holds
  // `fd` (one call for many files), and gives that file system's device
  // number. ENOSYS when this file system cannot: the caller flushes each file.
  virtual int SyncFileSystemOf(int fd, uint64_t* device) {
    (void)fd, (void)device;
    return ENOSYS;
  }
  // The device number of the file system that holds `fd`.
  virtual int DeviceOf(int fd, uint64_t* device) {
    (void)fd, (void)device;
    return ENOSYS;
  }
  // A hint, without a result: the system may drop the cached pages of the
  // range once they are on disk, so a large download does not push
  // everything else out of memory.
  virtual void DropCached(int fd, int64_t offset, int64_t length) {
    (void)fd, (void)offset, (void)length;
  }
  // Starts writing the dirty pages of `length` bytes from `offset` to disk
  // and returns without waiting, so a later SyncData finds less to do.
  virtual int StartWriteBack(int fd, int64_t offset, int64_t length) = 0;
  virtual int Truncate(int fd, int64_t size) = 0;
  virtual int Close(int fd) = 0;

  virtual bool Exists(const std::string& path) = 0;
  // Size of a regular file; ENOENT when missing, ELOOP for a symbolic link.
  virtual int FileSize(const std::string& path, int64_t* size) = 0;
  virtual int Remove(const std::string& path) = 0;
  // Renames without ever replacing `to`: EEXIST when it exists.
  virtual int RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // Creates `path` and every missing parent; 0 when the folder exists after.
  virtual int MakeFolders(const std::string& path) = 0;
  // Creates the folders of `path` that lie below `base` (a prefix of `path`;
  // `base` itself as MakeFolders does). Those must be real folders: a
  // symbolic link among them is ELOOP and nothing is made through it, a file
  // ENOTDIR, a `path` outside `base` EINVAL.
  virtual int MakeFoldersBelow(const std::string& base, const std::string& path) = 0;
  // Takes an exclusive lock on the folder `path` without waiting, held while
  // *fd stays open (Close releases it); every open of the folder counts as
  // another holder, in this process too. EWOULDBLOCK when held elsewhere.
  virtual int LockFolder(const std::string& path, int* fd) = 0;
  // Bytes available to this user on the volume holding `path`.
  virtual int FreeSpace(const std::string& path, uint64_t* bytes) = 0;
  // Birth time of the file in nanoseconds since 1970; *stamp is 0 when the
  // file system keeps none. *inode (when given) is the file's inode number
  // from the same call, or 0 when the call does not report it.
  virtual int BirthTime(int fd, int64_t* stamp, uint64_t* inode) = 0;
};

// The real file system (POSIX calls).
class PosixFileSystem : public FileSystem {
 public:
  int OpenForWrite(const std::string& path, OpenMode mode, int* fd) override;
  int WriteAt(int fd, const void* data, size_t size, int64_t offset,
              size_t* written) override;
  int WriteFromPipe(int pipeFd, size_t size, int fd, int64_t offset, size_t* written) override;
  int SyncData(int fd) override;
  int SyncFileSystemOf(int fd, uint64_t* device) override;
  int DeviceOf(int fd, uint64_t* device) override;
  void DropCached(int fd, int64_t offset, int64_t length) override;
  int StartWriteBack(int fd, int64_t offset, int64_t length) override;
  int Truncate(int fd, int64_t size) override;
  int Close(int fd) override;
  bool Exists(const std::string& path) override;
  int FileSize(const std::string& path, int64_t* size) override;
  int Remove(const std::string& path) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int MakeFolders(const std::string& path) override;
  int MakeFoldersBelow(const std::string& base, const std::string& path) override;
  int LockFolder(const std::string& path, int* fd) override;
  int FreeSpace(const std::string& path, uint64_t* bytes) override;
  int BirthTime(int fd, int64_t* stamp, uint64_t* inode) override;
};

// Passes every call to `base` (borrowed) unless a fault is armed. Faults may
// be armed and cleared from any thread while others use the file system.
class FaultInjectingFileSystem : public FileSystem {
 public:
  explicit FaultInjectingFileSystem(FileSystem* base) : base_(base) {}

  // Writes fail with `error` (0 clears) once `budget` more bytes have been
  // written; the write that crosses the budget writes up to it (a short write)
  // and then fails.
  void FailWritesAfter(int64_t budget, int error);
  void FailWrites(int error) { FailWritesAfter(0, error); }
  void FailOpens(int error) { open_error_ = error; }
  void FailRenames(int error) { rename_error_ = error; }
  void FailRemoves(int error) { remove_error_ = error; }
  void FailMakeFolders(int error) { mkdir_error_ = error; }
  void SetFreeSpace(int64_t bytes) { free_space_ = bytes; }  // -1: the real value
  void ClearFaults();

  int OpenForWrite(const std::string& path, OpenMode mode, int* fd) override;
  int WriteAt(int fd, const void* data, size_t size, int64_t offset,
              size_t* written) override;
  int SyncData(int fd) override { return base_->SyncData(fd); }
  int SyncFileSystemOf(int fd, uint64_t* device) override {
    return base_->SyncFileSystemOf(fd, device);
  }
  int DeviceOf(int fd, uint64_t* device) override { return base_->DeviceOf(fd, device); }
  int StartWriteBack(int fd, int64_t offset, int64_t length) override {
    return base_->StartWriteBack(fd, offset, length);
  }
  int Truncate(int fd, int64_t size) override { return base_->Truncate(fd, size); }
  int Close(int fd) override { return base_->Close(fd); }
  bool Exists(const std::string& path) override { return base_->Exists(path); }
  int FileSize(const std::string& path, int64_t* size) override {
    return base_->FileSize(path, size);
  }
  int Remove(const std::string& path) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int MakeFolders(const std::string& path) override;
  int MakeFoldersBelow(const std::string& base, const std::string& path) override;
  int LockFolder(const std::string& path, int* fd) override { return base_->LockFolder(path, fd); }
  int FreeSpace(const std::string& path, uint64_t* bytes) override;
  int BirthTime(int fd, int64_t* stamp, uint64_t* inode) override {
    return base_->BirthTime(fd, stamp, inode);
  }

 private:
  FileSystem* base_;
  std::atomic<int> write_error_{0};
  std::atomic<int64_t> write_budget_{0};
  std::atomic<int> open_error_{0};
  std::atomic<int> rename_error_{0};
  std::atomic<int> remove_error_{0};
  std::atomic<int> mkdir_error_{0};
  std::atomic<int64_t> free_space_{-1};
};

// Process-wide file system; never null (a PosixFileSystem until one is set).
FileSystem& CurrentFileSystem();
// Installs `fs` (borrowed; must outlive its use) or, with null, the real one.
void SetFileSystem(FileSystem* fs);

}  // namespace vespar
