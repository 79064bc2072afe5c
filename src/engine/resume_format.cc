/*
 * Turns resume entries into INI-style resume text and parses such text back into a ResumeDocument,
 * with the checks and conversions used around it. Formatting drops entries whose strings would
 * break lines, numbers the kept ones as consecutive sections and hands the text out in pieces.
 * Parsing asks IniReader for the header and collects only sections whose names are exactly the
 * writer's. It reads each through a SectionReader that records missing keys and badly formed
 * numbers, and marks the document complete only when header, count and every key agree.
 * IsPlausible, SavedState, EntryFromRecord and FillRecord move single entries between the saved
 * form and a live CPartRecord.
 */
#include "src/engine/resume_format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <utility>

#include "src/engine/ini_reader.h"
#include "src/engine/part_record.h"
#include "src/platform/code_page.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

constexpr std::string_view kHeader = "REDAR_AVEDAVORUR_IVAZORAVUD";
constexpr std::string_view kSectionPrefix = "FILE_";

// Every line ends in CR LF and the value goes out unchanged, so a value holding CR, LF or NUL
// would start lines of its own; WritableValue is what keeps such text out.
void AddLine(std::string* out, std::string_view key, std::string_view value) {
  out->append(key);
  out->push_back('=');
  out->append(value);
  out->append("\r\n");
}

void AddNumber(std::string* out, std::string_view key, int64_t value) {
  AddLine(out, key, std::to_string(value));
}

// The explicit length 3 is what puts the NUL into the set, since a literal alone would end at it.
bool WritableValue(std::u16string_view text) {
  return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) ==
         std::u16string_view::npos;
}

// Pads to four digits, so position 7 gives "FILE_0007" and 12345 gives "FILE_12345";
// SectionPosition accepts exactly these forms back.
std::string SectionName(int32_t position) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "FILE_%04d", position);
  return buffer;
}

// A value as the reader keeps it: UTF-16, at most kResumeValueLimit units,
// never ending in half of a surrogate pair.
std::u16string CutValue(std::string_view bytes) {
  std::u16string value = FromUtf8(bytes);
  if (value.size() > kResumeValueLimit) {
    value.resize(kResumeValueLimit);
    // With 258 units followed by a surrogate pair the cut at 259 ends on the pair's high half,
    // which is dropped to leave 258.
    if (value.back() >= 0xD800 && value.back() <= 0xDBFF) value.pop_back();
  }
  return value;
}

// Plain decimal text ("-" and digits only) whose value fits in Int.
template <typename Int>
bool IsDecimal(std::u16string_view text) {
  std::string ascii;
  for (char16_t c : text) {
    // A non-ASCII unit cannot be a digit, so it fails here before being narrowed to char.
    if (c > 0x7F) return false;
    ascii.push_back(static_cast<char>(c));
  }
  Int value;
  // from_chars takes a leading '-' but no '+', spaces or trailing text and reports out-of-range
  // values, so "5abc", " 5", "" and a 20-digit number fail while "-0" passes.
  auto [end, error] =
      std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  return error == std::errc() && end == ascii.data() + ascii.size() &&
         !ascii.empty();
}

// The position a section name stands for when it is exactly the name the
// writer gives position i ("FILE_%04d"); -1 otherwise.
int64_t SectionPosition(std::string_view name) {
  if (name.size() < kSectionPrefix.size()) return -1;
  for (size_t i = 0; i < kSectionPrefix.size(); ++i) {
    char c = name[i];
    // The prefix is compared without regard to case, so "file_0000" stands for position 0 too.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kSectionPrefix[i]) return -1;
  }
  std::string_view digits = name.substr(kSectionPrefix.size());
  // At most ten digits, which fit int64_t, so the loop below cannot overflow.
  if (digits.size() < 4 || digits.size() > 10) return -1;
  // %04d never writes a leading zero beyond four digits, so "FILE_00000" is refused rather than
  // read as a second position 0.
  if (digits.size() > 4 && digits.front() == '0') return -1;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Reads the keys of one section for ParseResumeText and keeps two sticky flags across all reads:
// missing_ once any requested key is absent, wellFormed_ cleared once any number is not plain
// decimal that fits its type. Both are read after the last key.
class SectionReader {
 public:
  SectionReader(const IniReader& ini, std::string_view section)
      : ini_(ini), section_(section) {}

  std::u16string Text(std::string_view key) {
    // An absent key still yields a value, the empty text, so the caller always gets a result and
    // learns of the gap only through missing().
    if (!ini_.Has(section_, key)) missing_ = true;
    return CutValue(ini_.Get(section_, key, ""));
  }

  template <typename Int>
  Int Number(std::string_view key) {
    std::u16string text = Text(key);
    // The value is converted even when malformed; only the flag records the damage. Example:
    // "65537" for int16_t fails IsDecimal, and the cast below keeps its low 16 bits, 1.
    if (!IsDecimal<Int>(text)) wellFormed_ = false;
    // 64-bit fields go through AtoI64 so values past the 32-bit range are not cut.
    if constexpr (sizeof(Int) == 8) {
      return AtoI64(text);
    } else {
      return static_cast<Int>(AtoI(text));
    }
  }

  bool missing() const { return missing_; }
  bool wellFormed() const { return wellFormed_; }

 private:
  const IniReader& ini_;
  std::string_view section_;
  bool missing_ = false;
  bool wellFormed_ = true;
};

}  // namespace

int32_t StampLow(uint64_t stamp) {
  // Keeps the low 32 bits and reinterprets them as signed: 0x80000001 gives -2147483647.
  return static_cast<int32_t>(static_cast<uint32_t>(stamp & 0xFFFFFFFFu));
}

int32_t StampHigh(uint64_t stamp) {
  return static_cast<int32_t>(static_cast<uint32_t>(stamp >> 32));
}

uint64_t StampFromHalves(int32_t low, int32_t high) {
  // Going through uint32_t keeps a negative half from filling the other half with sign bits: low
  // -1 sets only the low 32 bits.
  return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
         static_cast<uint32_t>(low);
}

int FormatResumeTextInPieces(std::u16string_view title,
                             std::u16string_view folder,
                             const std::vector<ResumeEntry>& entries, size_t pieceBytes,
                             const std::function<int(std::string_view)>& write) {
  // Filtering first makes FILEPARTIONCOUNT and the section numbers cover only what is written. The
  // pointers refer into entries.
  std::vector<const ResumeEntry*> kept;
  for (const ResumeEntry& e : entries) {
    if (WritableValue(e.content) && WritableValue(e.fileName)) {
      kept.push_back(&e);
    }
  }
  // With no writable entry there is no header either and write is never called: the file is empty.
  if (kept.empty()) return 0;

  auto addSection = [](std::string* out, int32_t position, const ResumeEntry& e) {
    out->append("[").append(SectionName(position)).append("]\r\n");
    AddNumber(out, "PARTINDEX", e.partIndex);
    AddNumber(out, "DOWNTYPE", e.downType);
    AddLine(out, "CONTENT", ToUtf8(e.content));
    AddLine(out, "FILENAME", ToUtf8(e.fileName));
    AddNumber(out, "FILESIZE", e.fileSize);
    AddNumber(out, "STATES", e.state);
    AddNumber(out, "STARTOFFSET", e.startOffset);
    AddNumber(out, "ENDOFFSET", e.endOffset);
    AddNumber(out, "CURRENTOFFSET", e.currentOffset);
    // Both halves or neither; the parser restores a stamp only when it finds both.
    if (e.hasStamp) {
      AddNumber(out, "LOW_CRTIME", StampLow(e.stamp));
      AddNumber(out, "HIGH_CRTIME", StampHigh(e.stamp));
    }
  };

  std::string out;
  // Room for a piece and the section that ends it, so the text is not
  // copied as it grows.
  if (pieceBytes <= (size_t{1} << 20)) out.reserve(pieceBytes + 4096);
  // The header always lands in the first piece.
  out.append("[").append(kHeader).append("]\r\n");
  AddLine(&out, "GUID", ToUtf8(title));
  AddNumber(&out, "FILEPARTIONCOUNT", static_cast<int64_t>(kept.size()));
  // A folder whose name holds a line break would write lines of its own into
  // the file; such a folder is not recorded, so its parts are not resumed.
  AddLine(&out, "FILEPATH", WritableValue(folder) ? ToUtf8(folder) : std::string("NULL"));
  // Positions count kept entries, so a dropped entry leaves no gap: of three entries with the
  // first dropped, the others become FILE_0000 and FILE_0001.
  int32_t position = 0;
  for (const ResumeEntry* e : kept) {
    addSection(&out, position++, *e);
    // A piece is handed out only after a whole section, so no section is split between calls and
    // every piece but the last holds at least pieceBytes.
    if (out.size() >= pieceBytes) {
      // A refusal stops at once; the remaining sections are never formatted.
      if (int result = write(out)) return result;
      out.clear();
    }
  }
  // When the last section itself filled a piece nothing is left, and 0 is returned without another
  // call.
  return out.empty() ? 0 : write(out);
}

std::string FormatResumeText(std::u16string_view title,
                             std::u16string_view folder,
                             const std::vector<ResumeEntry>& entries) {
  std::string text;
  // SIZE_MAX never triggers the flush inside the loop and skips the reserve, so the whole text
  // arrives in one call at the end.
  FormatResumeTextInPieces(title, folder, entries, SIZE_MAX, [&](std::string_view piece) {
    text.append(piece);
    return 0;
  });
  return text;
}

ResumeDocument ParseResumeText(std::string_view text) {
  IniReader ini(text);
  ResumeDocument doc;
  // The defaults stand in for absent keys; headerWhole checks presence separately, because a
  // written "NONE", "0" or "NULL" looks just like a default.
  doc.guid = CutValue(ini.Get(kHeader, "GUID", "NONE"));
  // A negative count marks the header damaged below.
  doc.declaredCount = AtoI(CutValue(ini.Get(kHeader, "FILEPARTIONCOUNT", "0")));
  doc.folder = CutValue(ini.Get(kHeader, "FILEPATH", "NULL"));
  bool headerWhole = ini.Has(kHeader, "GUID") &&
                     ini.Has(kHeader, "FILEPARTIONCOUNT") &&
                     ini.Has(kHeader, "FILEPATH") && doc.declaredCount >= 0;

  // Visit the sections the file has, never the count it claims.
  std::vector<std::pair<int64_t, std::string_view>> sections;
  for (std::string_view name : ini.SectionNames()) {
    int64_t position = SectionPosition(name);
    // Positions at or past the count are ignored, which also lets no section in when the count is
    // negative.
    if (position >= 0 && position < doc.declaredCount) {
      sections.emplace_back(position, name);
    }
  }
  // Sorting by position puts entries in FILE_0000 order whatever order the sections have in the
  // text.
  std::sort(sections.begin(), sections.end());
  // Canonical names make positions unique, so all are there exactly when
  // the numbers of found and declared sections agree.
  bool whole = headerWhole &&
               sections.size() == static_cast<size_t>(doc.declaredCount);

  // Example: count 3 with FILE_0000 and FILE_0002 gives two entries but not a whole document,
  // since 2 differs from 3.
  doc.entries.reserve(sections.size());
  for (const auto& [position, name] : sections) {
    SectionReader section(ini, name);
    ResumeEntry e;
    // An absent key leaves the value read from empty text and sets the missing flag that is
    // checked after CURRENTOFFSET.
    e.partIndex = section.Number<int32_t>("PARTINDEX");
    e.downType = section.Number<int16_t>("DOWNTYPE");
    e.content = section.Text("CONTENT");
    e.fileName = section.Text("FILENAME");
    e.fileSize = section.Number<int64_t>("FILESIZE");
    e.state = section.Number<int16_t>("STATES");
    e.startOffset = section.Number<int64_t>("STARTOFFSET");
    e.endOffset = section.Number<int64_t>("ENDOFFSET");
    e.currentOffset = section.Number<int64_t>("CURRENTOFFSET");
    // The stamp keys are optional and read after this check, so they cannot make a section
    // incomplete.
    if (section.missing()) whole = false;
    // One half alone gives no stamp; when both are read their numbers still count toward
    // wellFormed.
    if (ini.Has(name, "LOW_CRTIME") && ini.Has(name, "HIGH_CRTIME")) {
      int32_t low = section.Number<int32_t>("LOW_CRTIME");
      int32_t high = section.Number<int32_t>("HIGH_CRTIME");
      e.stamp = StampFromHalves(low, high);
      e.hasStamp = true;
    }
    // Damage in the numbers is kept per entry, apart from complete; IsPlausible refuses an entry
    // marked this way.
    e.wellFormed = section.wellFormed();
    doc.entries.push_back(std::move(e));
  }
  doc.complete = whole;
  return doc;
}

bool IsPlausible(const ResumeEntry& e) {
  if (!e.wellFormed) return false;
  // This also refuses negative states.
  if (e.state < PART_WAITING || e.state > PART_FAILED) return false;
  if (e.partIndex < 0 || e.fileSize < 0 || e.startOffset < 0) return false;
  // endOffset is inclusive; checked first so that endOffset + 1 cannot overflow.
  if (e.endOffset >= e.fileSize) return false;
  // Start may be end + 1, an empty range, as for an empty file: size 0, start 0, end -1.
  if (e.startOffset > e.endOffset + 1) return false;
  if (e.currentOffset < e.startOffset || e.currentOffset > e.endOffset + 1)
    return false;
  // A complete part stands exactly one past its end: end 999 needs current 1000.
  if (e.state == PART_COMPLETE && e.currentOffset != e.endOffset + 1)
    return false;
  if (e.content.empty()) return false;
  const std::u16string& name = e.fileName;
  if (name.empty() || name == u"." || name == u"..") return false;
  // The explicit length puts NUL into the set; a '/' would make the name a path rather than a
  // plain file name.
  if (name.find_first_of(std::u16string_view(u"/\0", 2)) !=
      std::u16string::npos)
    return false;
  return true;
}

int16_t SavedState(int16_t state, int64_t currentOffset, int64_t endOffset) {
  // Checked before the state, so a part past its end is saved complete whatever state it had:
  // transferring at 100 with end 99 becomes complete.
  if (currentOffset > endOffset) return PART_COMPLETE;
  // Parts still in progress are saved as stopped.
  if (state == PART_WAITING || state == PART_TRANSFERRING ||
      state == PART_CONNECTING)
    return PART_STOPPED;
  return state;
}

ResumeEntry EntryFromRecord(const CPartRecord& record) {
  ResumeEntry e;
  e.partIndex = record.partIndex;
  e.downType = record.downType;
  e.content = record.sourceUrl;
  e.fileName = record.fileName;
  e.fileSize = record.fileSize;
  e.startOffset = record.startOffset;
  e.endOffset = record.endOffset;
  // Loaded once, so SavedState judges the same current offset that is saved.
  e.currentOffset = record.currentOffset.load();
  e.state = SavedState(record.state.load(), e.currentOffset, e.endOffset);
  return e;
}

void FillRecord(const ResumeEntry& entry, CPartRecord* record) {
  record->partIndex = entry.partIndex;
  record->downType = entry.downType;
  record->sourceUrl = entry.content;
  // The one saved URL fills both URL fields of the record.
  record->connectUrl = entry.content;
  record->fileName = entry.fileName;
  record->fileSize = entry.fileSize;
  record->state.store(entry.state);
  record->startOffset = entry.startOffset;
  record->endOffset = entry.endOffset;
  record->currentOffset.store(entry.currentOffset);
  // position starts from the saved current offset, as currentOffset does.
  record->position.store(entry.currentOffset);
}

}  // namespace vespar
