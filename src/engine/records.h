#pragma once

// Records carried by the engine's messages. Each travels as a heap object
// owned by the receiver (PostThreadRecord / TakeRecord, or the WindowSink's
// deleter).
//
// Texts in notification records sit in fixed buffers of 260 UTF-16 units,
// zero-filled, holding at most 259 units; longer texts are cut (never in the
// middle of a surrogate pair). The engine itself keeps every text whole.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "src/engine/file_hash.h"
#include "src/engine/file_validator.h"

namespace vespar {

struct CPartWorker;

constexpr size_t kTextBufferUnits = 260;

struct TextBuffer {
  char16_t text[kTextBufferUnits] = {};

  TextBuffer() = default;
  explicit TextBuffer(std::u16string_view value) { Set(value); }
  void Set(std::u16string_view value);
  std::u16string_view view() const;
};

// With DLGN_ITEM_ADDED.
struct ItemInfoRecord {
  int64_t size = 0;
  int64_t total = 0;  // totalSize after adding this item
  TextBuffer fileName;
};

// With DLGN_ITEM_BEGIN.
struct ItemPlanRecord {
  int64_t totalSize = 0;
  int64_t fileSize = 0;
  int64_t totalWritten = 0;
  int64_t fileWritten = 0;
  TextBuffer folder;
  TextBuffer fileName;
  TextBuffer url;
};

// With DLGN_PART_STARTED.
struct PartRowRecord {
  CPartWorker* part = nullptr;
  int64_t start = 0;
  int64_t current = 0;
  int64_t end = 0;
  int64_t fileSize = 0;
  int16_t state = -1;         // saved state of a restored part, else -1
  int64_t totalWritten = 0;   // for a restored part, totalWritten after it; else 0
  TextBuffer fileName;
  TextBuffer source;          // the URL connected to, or "peer"
};

// With MGRM_PART_WRITTEN. A range worker writes its own part file and tells
// the manager, in batches, how far the bytes reached the file; the manager
// counts them (progress, the resume file's offset) only then.
struct PartWritten {
  CPartWorker* part = nullptr;
  int64_t upTo = 0;  // the part file holds the run's bytes below this offset
  // The validator the run fetched under: a part whose file the manager
  // started over since (another validator) does not take these bytes.
  FileValidator validator;
  // The part is complete and its worker has ended without another report:
  // the manager posts itself MGRM_PART_DONE.
  bool last = false;
  // With `last`, when a manifest is in use and the run fetched the part from
  // the file's first byte: the SHA-256 of those bytes.
  std::unique_ptr<Sha256> hash;
};

// With MGRM_SET_FOLDER.
struct FolderChangeRecord {
  std::u16string folder;          // the new download folder
  bool resetCurrentItem = false;  // the saved state was discarded: start over
};

}  // namespace vespar
