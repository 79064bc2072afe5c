/*
 * Keeps the figures behind a download's two progress bars, turns them into one terminal line, and
 * writes that line and other console text. ProgressDisplay takes the engine's notifications (item
 * added, item begun, part started, progress). On each Tick it derives the speed, remaining and
 * elapsed text and returns a copy of everything as ProgressFigures. StartOrResume must come before
 * the ticks, because it sets the point the average speed counts from. FormatProgressLine fits
 * those figures to a column count: it drops optional fields first, then shortens the file name by
 * display width. ConsoleOutput puts the redrawn live line, permanent lines and an open question
 * under one mutex.
 */
#include "src/console/progress_line.h"

#include <cstdio>

#include "src/app/console_text.h"
#include "src/app/display_format.h"
#include "src/platform/code_page.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

std::u16string Words(const char* msgid) { return FromUtf8(Tr(msgid)); }

std::u16string Left(int64_t seconds) {
  return FromUtf8(Fill(Tr("{} left"), {FormatClock(seconds)}));
}

std::u16string Elapsed(int64_t seconds) {
  return FromUtf8(Fill(Tr("{} elapsed"), {FormatClock(seconds)}));
}

// A zero or negative whole reads as 100%. Otherwise the result has two decimals; for example
// 2,500,000 of 6,000,000 gives "41.67%".
std::string Percent(int64_t part, int64_t whole) {
  char text[32];
  double value = whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) * 100.0
                           : 100.0;  // an empty file is complete as soon as it exists
  std::snprintf(text, sizeof text, "%.2f%%", value);
  return text;
}

// Code points inside these ranges take two terminal columns. Every other code point, including a
// broken byte decoded as one character, takes one.
bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Decodes one UTF-8 sequence at `i`; a broken byte counts as one character.
char32_t NextCodePoint(std::string_view s, size_t* i) {
  // The lead byte alone decides the length. For example "\xC3\xA9" has lead 0xC3, so the length is
  // 2 and the value starts as 0xC3 & 0x1F = 0x03. The next byte adds (0x03 << 6) | 0x29 = 0xE9.
  unsigned char lead = static_cast<unsigned char>(s[*i]);
  size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // A sequence cut short by the end of the string is taken as one byte, so the index never runs
  // past size().
  if (*i + length > s.size()) length = 1;
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[*i + k]) & 0x3F);
  *i += length;
  return c;
}

// The longest prefix of `utf8` that fits `columns`, whole characters only.
std::string CutToWidth(std::string_view utf8, size_t columns) {
  // Whole characters are added while they fit. For example "a한b" at 3 columns keeps "a한" (1 + 2),
  // because b would make 4.
  size_t width = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    size_t next = i;
    char32_t c = NextCodePoint(utf8, &next);
    size_t w = IsWide(c) ? 2 : 1;
    if (width + w > columns) break;
    width += w;
    i = next;
  }
  return std::string(utf8.substr(0, i));
}

}  // namespace

// Until the first tick that computes a rate, the line shows these placeholder words.
ProgressDisplay::ProgressDisplay() : speed_(u"0KB/sec"), remaining_(Words("waiting")) {}

void ProgressDisplay::OnItemAdded(const ItemInfoRecord& record) {
  // The record carries the running total of all sizes, so it replaces the total rather than adding
  // to it. The file count grows by one per record.
  totalSize_ = record.total;
  ++filesTotal_;
}

void ProgressDisplay::OnItemBegin(const ItemPlanRecord& record) {
  fileName_ = std::u16string(record.fileName.view());
  fileSize_ = record.fileSize;
  totalSize_ = record.totalSize;
  totalReceived_ = record.totalWritten;
  // Clearing the segments means a late OnProgress for a part of the previous file finds no segment
  // and leaves the new file's bar untouched.
  segments_.clear();
}

void ProgressDisplay::OnPartStarted(const PartRowRecord& record) {
  // A restored part brings bytes already on disk. Taking them as the base means only new bytes
  // count toward the speed. For example, 6,000,000 restored and then 7,000,000 reported gives
  // 1,000,000 new bytes.
  if (record.totalWritten > 0) {
    totalReceived_ = record.totalWritten;
    receivedAtStart_ = record.totalWritten;
  }
  // An empty name means the current file. A part of another file in flight still updates the total
  // above but gets no segment on this bar.
  if (!record.fileName.view().empty() && record.fileName.view() != fileName_) return;
  // try_emplace keeps an existing segment for the same part. The segment starts with the bytes
  // already done in its range (current - start).
  segments_.try_emplace(record.part, Segment{record.start, record.current - record.start});
}

void ProgressDisplay::OnProgress(const void* part, int64_t partReceived,
                                 int64_t totalReceived) {
  auto found = segments_.find(part);
  // An unknown part is ignored for bar 1, but the manager's total is still taken.
  if (found != segments_.end()) found->second.received = partReceived;
  totalReceived_ = totalReceived;
}

void ProgressDisplay::StartOrResume(uint32_t now) {
  stopped_ = false;
  startTick_ = now;
  // The average counts only bytes and time from here on, so the time spent stopped and the earlier
  // bytes are left out.
  receivedAtStart_ = totalReceived_;
}

void ProgressDisplay::Stop() {
  stopped_ = true;
  remaining_ = Words("stopped");
}

void ProgressDisplay::Complete() {
  complete_ = true;
  remaining_ = Words("complete");
}

int64_t ProgressDisplay::FileReceived() const {
  int64_t sum = 0;
  for (const auto& [part, segment] : segments_) sum += segment.received;
  return sum;
}

ProgressFigures ProgressDisplay::Tick(uint32_t now) {
  // A stopped or complete display keeps its last speed, remaining and elapsed values. A tick in
  // the same millisecond as the start computes nothing.
  if (!complete_ && !stopped_ && now != startTick_) {
    RateFigures rate = ComputeRate(totalReceived_, receivedAtStart_, now, startTick_, totalSize_);
    // Without a remaining time, the previous text stays, for example "waiting".
    if (rate.hasRemaining) remaining_ = Left(rate.remaining);
    // Elapsed time counts ticks, not clock time, so it is right only while Tick runs once a
    // second.
    ++elapsedSeconds_;
    speed_ = FormatByteSize(rate.rate) + u"/sec";
  }
  ProgressFigures f;
  f.fileName = fileName_;
  f.fileSize = fileSize_;
  f.fileReceived = FileReceived();
  f.totalSize = totalSize_;
  f.totalReceived = totalReceived_;
  f.speed = speed_;
  f.remaining = remaining_;
  f.elapsed = Elapsed(elapsedSeconds_);
  f.filesDone = filesDone_;
  f.filesInFlight = filesInFlight_;
  f.filesTotal = filesTotal_;
  return f;
}

std::string FormatConsoleDuration(int64_t seconds) {
  // Negative durations show as zero. Minutes and seconds are padded to two digits only after a
  // larger unit; for example 7385 gives h=2, m=3, sec=5, which formats as "2 h 03 min 05 s".
  if (seconds < 0) seconds = 0;
  const int64_t h = seconds / 3600, m = seconds / 60 % 60, sec = seconds % 60;
  auto two = [](int64_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(v));
    return std::string(text);
  };
  if (h > 0) return Fill(Tr("{} h {} min {} s"), {std::to_string(h), two(m), two(sec)});
  if (m > 0) return Fill(Tr("{} min {} s"), {std::to_string(m), two(sec)});
  return Fill(Tr("{} s"), {std::to_string(sec)});
}

std::string FormatClock(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  // For example 65 seconds gives "1:05" and 3600 gives "1:00:00". Hours appear only when there is
  // at least one.
  const long long h = seconds / 3600, m = seconds / 60 % 60, sec = seconds % 60;
  if (h > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", h, m, sec);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", m, sec);
  }
  return text;
}

size_t DisplayWidth(std::string_view utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) width += IsWide(NextCodePoint(utf8, &i)) ? 2 : 1;
  return width;
}

std::string FormatProgressLine(const ProgressFigures& f, size_t columns) {
  std::string files;
  // The file count appears only for a list of more than one file. The in-flight count appears only
  // when more than one file is being fetched.
  if (f.filesTotal > 1) {
    const std::string done = std::to_string(f.filesDone), total = std::to_string(f.filesTotal);
    files = " | " + (f.filesInFlight > 1
                         ? Fill(Tr("{}/{} files, {} in flight"),
                                {done, total, std::to_string(f.filesInFlight)})
                         : Fill(Tr("{}/{} files"), {done, total}));
  }
  const std::string head = " " + Percent(f.fileReceived, f.fileSize) + " | " +
                           Fill(Tr("total {}"), {Percent(f.totalReceived, f.totalSize)});
  const std::string times = " | " + ToUtf8(f.speed) + " | " + ToUtf8(TrimSpace(f.remaining));
  const std::string elapsed = " | " + ToUtf8(TrimSpace(f.elapsed));
  // Where the figures would not fit beside the start of a name, the time
  // elapsed goes first, then the count of files.
  std::string tail = head + files + times + elapsed;
  // The + 1 keeps at least one column free for the ellipsis. The elapsed time is dropped first,
  // then the file count.
  if (DisplayWidth(tail) + 1 > columns) tail = head + files + times;
  if (DisplayWidth(tail) + 1 > columns) tail = head + times;
  const std::string name = ToUtf8(f.fileName);
  const size_t tailWidth = DisplayWidth(tail);
  // A whole name needs no column kept back.
  if (tailWidth + DisplayWidth(name) <= columns) return name + tail;
  // The figures stay whole; the name gives way, its start kept before an
  // ellipsis. Only a terminal too narrow for the rest cuts them.
  constexpr char kEllipsis[] = "\u2026";
  // For example, a tail 69 columns wide at 79 columns leaves 9 for the name, which gives
  // "a-rather-…". At 70 columns it leaves 0, which gives "…" and the tail.
  if (tailWidth + 1 <= columns) return CutToWidth(name, columns - tailWidth - 1) + kEllipsis + tail;
  // Here even the tail does not fit beside one column. The ellipsis and the tail are cut together
  // by width, so the line never exceeds the column count.
  return CutToWidth(kEllipsis + tail, columns);
}

void ConsoleOutput::Live(const std::string& line) {
  // Off a terminal, live lines are never written. While a question is open they are dropped, not
  // held.
  if (!live_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (asking_) return;
  // The carriage return and the ANSI erase-to-end-of-line replace the previous live line in place.
  std::fprintf(out_, "\r\033[K%s", line.c_str());
  std::fflush(out_);
  shown_ = true;
}

void ConsoleOutput::ClearLiveLocked() {
  // shown_ records whether a live line is on screen, so the erase is sent only when there is
  // something to clear.
  if (!live_ || !shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

void ConsoleOutput::ClearLive() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLiveLocked();
}

void ConsoleOutput::Line(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // While asking, lines are kept in order and written by EndQuestion.
  if (asking_) {
    held_.push_back(line);
    return;
  }
  // A permanent line must start at the left margin. The live line is not redrawn here; the next
  // Live call draws it.
  ClearLiveLocked();
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

void ConsoleOutput::BeginQuestion() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLiveLocked();
  asking_ = true;
}

void ConsoleOutput::EndQuestion() {
  std::lock_guard<std::mutex> lock(mutex_);
  asking_ = false;
  // The live line was cleared in BeginQuestion and none was drawn since, so the held lines go
  // straight out. The live line comes back with the next Live call.
  for (const std::string& line : held_) std::fprintf(out_, "%s\n", line.c_str());
  held_.clear();
  std::fflush(out_);
}

}  // namespace vespar
