#pragma once

// A file of the download list whose parts are being fetched: its item, its
// probe answer (size and name), how it is divided, the ranges started so far
// and its part records. The manager holds one for each file in flight, the
// oldest first; the oldest is the file the front ends show as current.
//
// Manager thread only. The part records are the manager's (its workers), which
// outlive this object: a record is retired, never freed, while the manager
// lives.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/engine/divide_file.h"
#include "src/engine/file_hash.h"
#include "src/engine/part_record.h"

namespace vespar {

struct FileInFlight {
  int32_t item = -1;      // its index in the item list
  std::u16string url;
  std::u16string name;    // the final name, without its folder
  int64_t size = 0;       // as its probe answered
  FileDivision division;  // its ranges
  // Ranges started (or restored from the resume file), in order.
  int32_t partsStarted = 0;
  // Next ranges that part ends crossing a cancel did not start; a resume
  // starts them.
  int heldStarts = 0;
  std::vector<CPartWorker*> parts;  // in creation order
  // The hash of its bytes [0, writtenHashed) that its first part's worker
  // made as they were written; null when none did.
  std::unique_ptr<Sha256> writtenHash;
  int64_t writtenHashed = 0;

  bool RangesLeft() const { return partsStarted < division.count; }
  // Every range has started and every part holds all its bytes.
  bool Complete() const;
  // The first of its parts that a restart would take up; null when none.
  CPartWorker* FirstRestartable() const;
  // Bytes of the file its parts hold.
  int64_t Written() const;
};

// The files in flight, oldest first. Few at a time: as many as the part pool
// has parts, and a search walks them.
class FlightList {
 public:
  using List = std::vector<std::unique_ptr<FileInFlight>>;

  // The file of `url`, added last when it is not in flight yet.
  FileInFlight& Take(const std::u16string& url);
  FileInFlight* ForUrl(const std::u16string& url) const;
  FileInFlight* ForItem(int32_t item) const;
  FileInFlight* ForPart(const CPartWorker& part) const { return ForUrl(part.sourceUrl); }
  // Takes `file` out; true when it was the oldest and another one is now.
  bool Remove(const FileInFlight* file);
  // A file whose parts have all ended waits for its end to be taken.
  bool AnyComplete() const;

  // How many; the one member any thread may read (written by the manager).
  int32_t Count() const { return count_.load(); }
  bool empty() const { return files_.empty(); }
  size_t size() const { return files_.size(); }
  FileInFlight& front() const { return *files_.front(); }
  FileInFlight& back() const { return *files_.back(); }
  List::const_iterator begin() const { return files_.begin(); }
  List::const_iterator end() const { return files_.end(); }
  void clear() {
    files_.clear();
    count_ = 0;
  }

 private:
  List files_;
  std::atomic<int32_t> count_{0};
};

}  // namespace vespar
