/*
 * Checks the resume text format from both ends: the exact bytes written for known entries, round
 * trips through ParseResumeText, piecewise writing and its stop on a refusal, values that cannot
 * be written or are too long, and the parser's verdicts on damaged or unusual text. Table-driven
 * tests cover the stamp halves, the plausibility rules and the saved states. Header and Section
 * build text by hand so the parser can be fed input the writer never produces.
 */
#include "src/engine/resume_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/engine/part_record.h"
#include "src/platform/code_page.h"

namespace vespar {
namespace {

// A non-ASCII URL and name make the UTF-16 to UTF-8 conversion part of every round trip; size 3000
// leaves room for the ranges the tests pick.
ResumeEntry MakeEntry(int32_t index, int64_t start, int64_t end, int64_t current) {
  ResumeEntry e;
  e.partIndex = index;
  e.content = u"http://cdn.example/client/\uAC8C\uC784.pak";
  e.fileName = u"\uAC8C\uC784.pak";
  e.fileSize = 3000;
  e.state = PART_STOPPED;
  e.startOffset = start;
  e.endOffset = end;
  e.currentOffset = current;
  return e;
}

TEST(ResumeFormatTest, ExactText) {
  ResumeEntry first = MakeEntry(0, 2000, 2999, 2500);
  first.hasStamp = true;
  first.stamp = 0x01DC2B3C80000001ull;  // low half above 2^31 - 1
  // The second entry has no stamp, so its section ends at CURRENTOFFSET; downType -3 checks that a
  // negative number keeps its sign.
  ResumeEntry second = MakeEntry(1, 0, 1999, 0);
  second.downType = -3;
  second.state = PART_TIMEOUT;
  // The low half 0x80000001 comes out as -2147483647 and the high half 0x01DC2B3C as 31206204.
  const std::string expected =
      "[REDAR_AVEDAVORUR_IVAZORAVUD]\r\n"
      "GUID=Vespar Downloader\r\n"
      "FILEPARTIONCOUNT=2\r\n"
      "FILEPATH=/home/p/\xEB\x8B\xA4\xEC\x9A\xB4/\r\n"
      "[FILE_0000]\r\n"
      "PARTINDEX=0\r\n"
      "DOWNTYPE=0\r\n"
      "CONTENT=http://cdn.example/client/\xEA\xB2\x8C\xEC\x9E\x84.pak\r\n"
      "FILENAME=\xEA\xB2\x8C\xEC\x9E\x84.pak\r\n"
      "FILESIZE=3000\r\n"
      "STATES=4\r\n"
      "STARTOFFSET=2000\r\n"
      "ENDOFFSET=2999\r\n"
      "CURRENTOFFSET=2500\r\n"
      "LOW_CRTIME=-2147483647\r\n"
      "HIGH_CRTIME=31206204\r\n"
      "[FILE_0001]\r\n"
      "PARTINDEX=1\r\n"
      "DOWNTYPE=-3\r\n"
      "CONTENT=http://cdn.example/client/\xEA\xB2\x8C\xEC\x9E\x84.pak\r\n"
      "FILENAME=\xEA\xB2\x8C\xEC\x9E\x84.pak\r\n"
      "FILESIZE=3000\r\n"
      "STATES=3\r\n"
      "STARTOFFSET=0\r\n"
      "ENDOFFSET=1999\r\n"
      "CURRENTOFFSET=0\r\n";
  EXPECT_EQ(expected, FormatResumeText(u"Vespar Downloader", u"/home/p/\uB2E4\uC6B4/",
                                       {first, second}));
}

TEST(ResumeFormatTest, EmptySetIsEmptyText) {
  // No entries gives no header at all.
  EXPECT_EQ("", FormatResumeText(u"Vespar Downloader", u"/d/", {}));
  // Empty text gives every default and an incomplete document.
  ResumeDocument doc = ParseResumeText("");
  EXPECT_EQ(u"NONE", doc.guid);
  EXPECT_EQ(u"NULL", doc.folder);
  EXPECT_TRUE(doc.entries.empty());
  EXPECT_FALSE(doc.complete);
}

TEST(ResumeFormatTest, RoundTrip) {
  std::vector<ResumeEntry> entries;
  for (int i = 0; i < 12; ++i) {  // past FILE_0009, so numbering matters
    ResumeEntry e = MakeEntry(i, i * 100, i * 100 + 99, i * 100 + i);
    e.fileSize = 1200;
    e.hasStamp = i % 2 == 0;
    // Stamps whose high half is -1 and low half is i test signed halves both ways; odd entries
    // carry no stamp, and their zero stamp must also compare equal after parsing.
    e.stamp = e.hasStamp ? 0xFFFFFFFF00000000ull + i : 0;
    e.downType = static_cast<int16_t>(i % 3);
    entries.push_back(e);
  }
  // The largest size with end one below it must come back unchanged through the 64-bit read.
  entries[11].fileSize = INT64_MAX;
  entries[11].endOffset = INT64_MAX - 1;
  const std::string text = FormatResumeText(u"Vespar Downloader", u"/d/", entries);
  ResumeDocument doc = ParseResumeText(text);
  EXPECT_TRUE(doc.complete);
  EXPECT_EQ(u"Vespar Downloader", doc.guid);
  EXPECT_EQ(u"/d/", doc.folder);
  EXPECT_EQ(12, doc.declaredCount);
  // Whole-entry equality, so every field, hasStamp and wellFormed included, must come back.
  EXPECT_EQ(entries, doc.entries);

  // In pieces of about 300 bytes: the same text, and a refused piece stops
  // the rest with its value.
  std::string pieces;
  int calls = 0;
  EXPECT_EQ(0, FormatResumeTextInPieces(u"Vespar Downloader", u"/d/", entries, 300,
                                        [&](std::string_view piece) {
                                          ++calls;
                                          pieces.append(piece);
                                          return 0;
                                        }));
  EXPECT_EQ(text, pieces);
  // More than three calls shows the text really was split.
  EXPECT_GT(calls, 3);
  calls = 0;
  // The second call refuses with 28; that value is returned and no third call follows.
  EXPECT_EQ(28, FormatResumeTextInPieces(u"Vespar Downloader", u"/d/", entries, 300,
                                         [&](std::string_view) { return ++calls == 2 ? 28 : 0; }));
  EXPECT_EQ(2, calls);
}

TEST(ResumeFormatTest, EntryWithLineBreakIsLeftOut) {
  ResumeEntry bad = MakeEntry(0, 0, 99, 0);
  // Written as is, the CR LF would start a GUID line of its own.
  bad.content = u"http://h/a\r\nGUID=x";
  ResumeEntry good = MakeEntry(1, 100, 199, 100);
  ResumeDocument doc = ParseResumeText(
      FormatResumeText(u"T", u"/d/", {bad, good}));
  // Still complete: the count written is 1 and the good entry becomes FILE_0000.
  EXPECT_TRUE(doc.complete);
  EXPECT_EQ(u"T", doc.guid);
  ASSERT_EQ(1u, doc.entries.size());
  EXPECT_EQ(good, doc.entries[0]);
}

TEST(ResumeFormatTest, FolderWithLineBreakIsNotRecorded) {
  ResumeEntry good = MakeEntry(0, 0, 99, 0);
  ResumeDocument doc = ParseResumeText(FormatResumeText(
      u"T", u"/tmp/x\n[FILE_0000]\nFILENAME=b/", {good}));
  EXPECT_TRUE(doc.complete);
  EXPECT_EQ(u"NULL", doc.folder);
  ASSERT_EQ(1u, doc.entries.size());
  EXPECT_EQ(good, doc.entries[0]);
}

TEST(ResumeFormatTest, LongValuesAreCutTo259Units) {
  ResumeEntry e = MakeEntry(0, 0, 99, 0);
  e.content = u"http://h/" + std::u16string(251, u'a');
  ASSERT_EQ(260u, e.content.size());
  ResumeEntry astral = MakeEntry(1, 0, 99, 0);
  // 258 units, then a pair that would be cut in half at 259.
  astral.content = std::u16string(258, u'b') + u"\U0001F600";
  ResumeDocument doc = ParseResumeText(FormatResumeText(u"T", u"/d/", {e, astral}));
  ASSERT_EQ(2u, doc.entries.size());
  EXPECT_EQ(e.content.substr(0, 259), doc.entries[0].content);
  // The high half that would stand at unit 259 is dropped as well.
  EXPECT_EQ(std::u16string(258, u'b'), doc.entries[1].content);
}

TEST(ResumeFormatTest, StampHalves) {
  // Each row pairs a stamp with its signed halves, checked in both directions.
  static const struct {
    uint64_t stamp;
    int32_t low, high;
  } kCases[] = {
      {0, 0, 0},
      {0x0000000080000000ull, INT32_MIN, 0},
      {0x01DC2B3CFFFFFFFFull, -1, 0x01DC2B3C},
      {0xFFFFFFFF7FFFFFFFull, INT32_MAX, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(c.low, StampLow(c.stamp));
    EXPECT_EQ(c.high, StampHigh(c.stamp));
    EXPECT_EQ(c.stamp, StampFromHalves(c.low, c.high));
  }
}

// The count is passed as text so it can be huge, negative or malformed.
std::string Header(const std::string& count) {
  return "[REDAR_AVEDAVORUR_IVAZORAVUD]\r\nGUID=T\r\nFILEPARTIONCOUNT=" + count +
         "\r\nFILEPATH=/d/\r\n";
}

// A section holding every required key; extra appends optional lines such as the stamp halves.
std::string Section(const std::string& name, const std::string& extra = "") {
  return "[" + name +
         "]\r\nPARTINDEX=0\r\nDOWNTYPE=0\r\nCONTENT=http://h/f\r\nFILENAME=f\r\n"
         "FILESIZE=10\r\nSTATES=4\r\nSTARTOFFSET=0\r\nENDOFFSET=9\r\n"
         "CURRENTOFFSET=5\r\n" +
         extra;
}

TEST(ResumeFormatTest, WholeOrDamaged) {
  // Each row gives the text, whether it parses complete and how many entries still come out:
  // damaged files yield the sections found, while names not in the writer's exact form ("FILE_0",
  // "FILE_00000", "FILE_+000") are not sections at all.
  static const struct {
    const char* name;
    std::string text;
    bool complete;
    size_t entries;
  } kCases[] = {
      {"one part", Header("1") + Section("FILE_0000"), true, 1},
      {"sections past the count are ignored",
       Header("1") + Section("FILE_0000") + Section("FILE_0001"), true, 1},
      {"case of names does not matter",
       "[redar_avedavorur_ivazoravud]\r\nguid=T\r\nFilePartionCount=1\r\n"
       "filepath=/d/\r\n" + Section("file_0000"), true, 1},
      {"a huge count with one section", Header("2147483647") + Section("FILE_0000"),
       false, 1},
      {"a missing middle section",
       Header("3") + Section("FILE_0000") + Section("FILE_0002"), false, 2},
      {"a section cut short",
       Header("1") + "[FILE_0000]\r\nPARTINDEX=0\r\nDOWNTYPE=0\r\n", false, 1},
      {"names that are not the writer's",
       Header("1") + Section("FILE_0") + Section("FILE_00000") + Section("FILE_+000"),
       false, 0},
      {"negative count", Header("-1"), false, 0},
      {"no header", Section("FILE_0000"), false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ResumeDocument doc = ParseResumeText(c.text);
    EXPECT_EQ(c.complete, doc.complete);
    EXPECT_EQ(c.entries, doc.entries.size());
  }
}

TEST(ResumeFormatTest, NumbersReadLikeAtoiButMarkDamage) {
  // Rows replace the value of CURRENTOFFSET and give the number kept and whether the section still
  // counts as well formed; a 20-digit value saturates to INT64_MAX.
  static const struct {
    const char* current;
    int64_t value;
    bool wellFormed;
  } kCases[] = {
      {"5", 5, true},
      {"-0", 0, true},
      {"5abc", 5, false},
      {"", 0, false},
      {" 5", 5, false},
      {"99999999999999999999", INT64_MAX, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.current);
    std::string text = Header("1") + Section("FILE_0000");
    // "CURRENTOFFSET=5" is 15 characters, the whole original key and value.
    text.replace(text.find("CURRENTOFFSET=5"), 15,
                 std::string("CURRENTOFFSET=") + c.current);
    ResumeDocument doc = ParseResumeText(text);
    ASSERT_EQ(1u, doc.entries.size());
    EXPECT_EQ(c.value, doc.entries[0].currentOffset);
    EXPECT_EQ(c.wellFormed, doc.entries[0].wellFormed);
  }
  // A 16-bit field keeps the low 16 bits of what atoi reads, and says so.
  std::string text = Header("1") + Section("FILE_0000");
  // "DOWNTYPE=0" is 10 characters; 65537 is 65536 + 1, so its low 16 bits are 1.
  text.replace(text.find("DOWNTYPE=0"), 10, "DOWNTYPE=65537");
  ResumeDocument doc = ParseResumeText(text);
  ASSERT_EQ(1u, doc.entries.size());
  EXPECT_EQ(1, doc.entries[0].downType);
  EXPECT_FALSE(doc.entries[0].wellFormed);
}

TEST(ResumeFormatTest, StampNeedsBothHalves) {
  // Rows give the optional stamp lines and whether a stamp results; with both present it must
  // equal StampFromHalves(-5, 7).
  static const struct {
    const char* extra;
    bool hasStamp;
  } kCases[] = {
      {"LOW_CRTIME=-5\r\nHIGH_CRTIME=7\r\n", true},
      {"LOW_CRTIME=-5\r\n", false},
      {"HIGH_CRTIME=7\r\n", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.extra);
    ResumeDocument doc = ParseResumeText(Header("1") + Section("FILE_0000", c.extra));
    ASSERT_EQ(1u, doc.entries.size());
    EXPECT_EQ(c.hasStamp, doc.entries[0].hasStamp);
    if (c.hasStamp) {
      EXPECT_EQ(StampFromHalves(-5, 7), doc.entries[0].stamp);
    }
  }
}

TEST(ResumeFormatTest, Plausibility) {
  // Each row sets size, range, current offset and state on an otherwise plausible entry.
  static const struct {
    const char* name;
    int64_t size, start, end, current;
    int16_t state;
    bool plausible;
  } kCases[] = {
      {"stopped midway", 1000, 0, 999, 400, PART_STOPPED, true},
      {"nothing yet", 1000, 500, 999, 500, PART_FAILED, true},
      {"complete", 1000, 500, 999, 1000, PART_COMPLETE, true},
      {"empty file", 0, 0, -1, 0, PART_COMPLETE, true},
      {"negative size", -1, 0, -2, 0, PART_STOPPED, false},
      {"negative start", 1000, -1, 999, 0, PART_STOPPED, false},
      {"start past end + 1", 1000, 600, 500, 600, PART_STOPPED, false},
      {"current before start", 1000, 500, 999, 499, PART_STOPPED, false},
      {"current past end + 1", 1000, 0, 999, 1001, PART_STOPPED, false},
      {"range past the file", 1000, 0, 1000, 0, PART_STOPPED, false},
      {"end at the 64-bit limit", INT64_MAX, 0, INT64_MAX, 0, PART_STOPPED, false},
      {"complete but not at the end", 1000, 0, 999, 999, PART_COMPLETE, false},
      {"unknown state", 1000, 0, 999, 0, 9, false},
      {"negative state", 1000, 0, 999, 0, -1, false},
  };
  // Notable rows: "empty file" has end -1 so start 0 is end + 1; "range past the file" has end
  // equal to size, one past the last byte; "end at the 64-bit limit" is refused by the end check
  // before end + 1 is computed.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ResumeEntry e = MakeEntry(0, c.start, c.end, c.current);
    e.fileSize = c.size;
    e.state = c.state;
    EXPECT_EQ(c.plausible, IsPlausible(e));
  }
  // Rows on the name, index and parse flag: "", ".", ".." and any '/' are refused, as are a
  // negative index and an entry marked malformed.
  static const struct {
    const char16_t* fileName;
    int32_t partIndex;
    bool wellFormed;
    bool plausible;
  } kNames[] = {
      {u"a.pak", 0, true, true},
      {u"", 0, true, false},
      {u".", 0, true, false},
      {u"..", 0, true, false},
      {u"sub/a.pak", 0, true, false},
      {u"a.pak", -1, true, false},
      {u"a.pak", 0, false, false},
  };
  for (const auto& c : kNames) {
    SCOPED_TRACE(ToUtf8(c.fileName));
    ResumeEntry e = MakeEntry(c.partIndex, 0, 99, 0);
    e.fileName = c.fileName;
    e.wellFormed = c.wellFormed;
    EXPECT_EQ(c.plausible, IsPlausible(e));
  }
}

TEST(ResumeFormatTest, SavedState) {
  // Rows give a live state and offsets with the state saved; an offset past the end wins over any
  // state, so a timed-out part at 100 with end 99 is saved complete.
  static const struct {
    int16_t state;
    int64_t current, end;
    int16_t saved;
  } kCases[] = {
      {PART_WAITING, 0, 99, PART_STOPPED},
      {PART_TRANSFERRING, 50, 99, PART_STOPPED},
      {PART_CONNECTING, 0, 99, PART_STOPPED},
      {PART_TRANSFERRING, 100, 99, PART_COMPLETE},
      {PART_TIMEOUT, 100, 99, PART_COMPLETE},
      {PART_TIMEOUT, 10, 99, PART_TIMEOUT},
      {PART_DISCONNECTED, 10, 99, PART_DISCONNECTED},
      {PART_FAILED, 10, 99, PART_FAILED},
      {PART_COMPLETE, 100, 99, PART_COMPLETE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.state << " at " << c.current);
    EXPECT_EQ(c.saved, SavedState(c.state, c.current, c.end));
  }
}

}  // namespace
}  // namespace vespar
