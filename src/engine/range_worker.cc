#include "src/engine/range_worker.h"

#include <errno.h>
#include <poll.h>
#include <string.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "src/bootstrap/globals.h"
#include "src/engine/download_manager.h"
#include "src/engine/file_validator.h"
#include "src/engine/messages.h"
#include "src/engine/range_response.h"
#include "src/engine/rate_limit.h"
#include "src/engine/records.h"
#include "src/log/log.h"
#include "src/net/connection.h"
#include "src/net/http_head.h"
#include "src/net/kept_connections.h"
#include "src/net/range_version.h"
#include "src/net/request_line.h"
#include "src/net/splice_receive.h"
#include "src/net/target_encoding.h"
#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "src/platform/file_system.h"
#include "src/platform/wait_interrupt.h"

namespace vespar {
namespace {

// The response head must end within this many bytes.
constexpr size_t kHeadLimit = 40960;
// Every block costs a round trip of thread wake-ups (worker, manager, front
// end); at 16 KiB they took about half the CPU of a fast transfer. A receive
// rarely fills 256 KiB except when the data comes faster than it is written.
constexpr size_t kBlockSize = 256 * 1024;

enum class Interrupt { kNone, kCancel, kStop };

// What a run returns besides 0 (ended with a report of its own) and the
// failure codes it reports with MGRM_PART_FAILED: the socket failures, which
// are reported with their error number instead.
enum SocketFailure : int {
  kReceiveFailed = 5,
  kSendFailed = 6,
};

// What SpliceReceive returns when the bytes could not be written.
constexpr int kSpliceWriteFailed = -100;
// What ReadHead returns when a kept connection ended before a byte of the
// answer came: the server closed it as the request went out.
constexpr int kKeptConnectionLost = -101;

// Written bytes are reported to the manager (progress, the resume file's
// offset) once this many came or this much time passed, and always before a
// receive waits.
constexpr int64_t kReportBytes = 4 << 20;
constexpr auto kReportInterval = std::chrono::milliseconds(100);

// Written bytes are sent on to the disk in chunks of this size while a part
// runs (the manager sends the rest when the part ends).
constexpr int64_t kWriteBackChunk = 8 << 20;

// A run under a manifest hashes on a thread of its own behind a splicing
// writer only for a part this large; a smaller one is received into the
// block and hashed from it, which costs no thread.
constexpr int64_t kTrailingHashMin = 16 << 20;

class RangeWorker {
 public:
  RangeWorker(CPartWorker& part, ThreadQueue& queue)
      : part_(part),
        queue_(queue),
        manager_(part.manager->threadId()),
        timings_(part.manager->timings()),
        limit_(part.manager->rateLimit()) {}

  int Run();
  // True when the run ended because the manager asked every part to stop.
  bool stopped() const { return stopped_; }

 private:
  uintptr_t self() const { return reinterpret_cast<uintptr_t>(&part_); }
  void Report(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    PostThreadMessage(manager_, msg, wParam, lParam);
  }
  int Fail(int16_t state, int code) {
    part_.state = state;
    part_.ClosePartFile();
    CloseSocket(part_);
    Report(MGRM_PART_FAILED, self(), code);
    return code;
  }
  int SocketError(int16_t state, int error, int result) {
    part_.state = state;
    part_.ClosePartFile();
    CloseSocket(part_);
    Report(MGRM_PART_SOCKET_ERROR, self(), error);
    return result;
  }
  int TimedOut() {
    part_.state = PART_TIMEOUT;
    part_.ClosePartFile();
    CloseSocket(part_);
    Report(MGRM_PART_TIMEOUT, 0, static_cast<intptr_t>(self()));
    return 0;
  }

  Interrupt TakeMessages();
  Interrupt WaitForBudget();
  // One receive within the speed limit: waits for the budget first (a stop
  // or a cancel ends the wait), then reads at most the limit's slice.
  int Receive(char* buffer, size_t size, int timeoutMs, int interruptFd);
  int EndInterrupted(Interrupt why);
  int FinishEmptyRange();
  int Ask(RangeVersion version);
  int Connect();
  int ReadHead();
  bool Deliver(const char* data, size_t n);
  bool Write(const char* data, size_t n);
  bool WriteFailed(size_t size, int error);
  void Advance(size_t n);
  void DropBehind(int64_t sentFrom);
  void ReportWritten(bool force);
  int Complete();
  bool DrainPipe(size_t n);
  int SpliceReceive(int timeoutMs, int interruptFd);
  void ChooseReceive();
  int ReceiveLoop(size_t pending);
  int EndWriteFailed();

  CPartWorker& part_;
  ThreadQueue& queue_;
  const ThreadId manager_;
  const EngineTimings& timings_;
  RateLimit& limit_;
  // Set when a wait for the speed limit ended with a stop or a cancel.
  Interrupt budgetInterrupt_ = Interrupt::kNone;
  // The receive block. The response head is read into its start (at most
  // kHeadLimit bytes of it); the body follows.
  std::unique_ptr<char[]> block_;
  size_t headLength_ = 0;
  size_t received_ = 0;
  // Body bytes before the part's offset still to be read and dropped, when a
  // server sends the whole file for a range.
  int64_t skip_ = 0;
  // The SHA-256 of the bytes written, when this run fetches the file from
  // its first byte under a manifest; it goes with the part's end. Hashed from
  // the block as it comes, or by trailing_ from the file when the run
  // splices.
  std::unique_ptr<Sha256> hash_;
  std::unique_ptr<TrailingHash> trailing_;
  // The run receives through a pipe into the part file (zero-copy).
  bool splicing_ = false;
  // The offset last reported to the manager, and when.
  int64_t reported_ = 0;
  std::chrono::steady_clock::time_point reportedAt_;
  bool ended_ = false;    // ended by a cancel or a stop, already reported
  bool stopped_ = false;
  // Kept connections: where this run's connection is kept (empty when its
  // host is not known to keep them), whether the request went on a kept
  // one, and whether the answer lets it be kept after the part's last byte
  // (the body ends exactly there, nothing came past it).
  std::string keptKey_;
  bool reused_ = false;
  bool keepAfter_ = false;
};

Interrupt RangeWorker::TakeMessages() {
  Interrupt result = Interrupt::kNone;
  Message m;
  while (queue_.Peek(&m)) {
    if (m.message == WKRM_STOP) result = Interrupt::kCancel;
    m.Free();
  }
  if (result == Interrupt::kNone && part_.stopRequested.load()) result = Interrupt::kStop;
  return result;
}

// The time a part waits here is not a stall: each receive's time limit
// starts after the wait.
Interrupt RangeWorker::WaitForBudget() {
  if (limit_.limit() <= 0) return Interrupt::kNone;
  const uint64_t ticket = limit_.Enter();
  Interrupt why = Interrupt::kNone;
  for (int ms = limit_.WaitMs(ticket); ms > 0 && why == Interrupt::kNone;
       ms = limit_.WaitMs(ticket)) {
    if (WaitForFd(queue_.fd(), POLLIN, ms, nullptr) == WaitOutcome::kReady) why = TakeMessages();
  }
  limit_.Leave(ticket);
  return why;
}

int RangeWorker::Receive(char* buffer, size_t size, int timeoutMs, int interruptFd) {
  budgetInterrupt_ = WaitForBudget();
  if (budgetInterrupt_ != Interrupt::kNone) return kReceiveInterrupted;
  int n = ReceiveSome(part_, buffer, limit_.Slice(size), timeoutMs, interruptFd);
  if (n > 0) limit_.Take(static_cast<size_t>(n));
  return n;
}

int RangeWorker::EndInterrupted(Interrupt why) {
  ended_ = true;
  part_.ClosePartFile();
  CloseSocket(part_);
  if (why == Interrupt::kCancel) {
    part_.state = PART_FAILED;
    Report(MGRM_PART_CANCELLED, 0, static_cast<intptr_t>(self()));
  } else {
    part_.state = PART_STOPPED;
    stopped_ = true;
  }
  return 0;
}

static void LogOpenFailure(const CPartRecord& part, int error) {
  if (error == ELOOP) {
    LogPrintf("%s.tmp is a symbolic link, or lies in a linked folder: refused",
              ToUtf8(part.localPath).c_str());
  } else {
    LogPrintf("cannot open %s.tmp: %s", ToUtf8(part.localPath).c_str(), strerror(error));
  }
}

// An empty file, or a range with every byte on disk: nothing is requested,
// but the part file must exist so the file can take its name.
int RangeWorker::FinishEmptyRange() {
  if (int error = part_.OpenPartFile()) {
    LogOpenFailure(part_, error);
    part_.writeError = error;
    return Fail(PART_DISCONNECTED, kErrorOpenPartFile);
  }
  part_.ClosePartFile();
  part_.state = PART_TRANSFERRING;
  Report(MGRM_PART_DONE, self(), 0);
  return 0;
}

int RangeWorker::Run() {
  part_.position = part_.currentOffset.load();
  if (part_.currentOffset > part_.endOffset) return FinishEmptyRange();
  if (ManifestInUse && part_.startOffset == 0 && part_.position.load() == 0)
    hash_ = std::make_unique<Sha256>();
  if (Interrupt why = TakeMessages(); why != Interrupt::kNone) return EndInterrupted(why);

  // What the item's host is known for goes with the part to whichever of its
  // addresses it connects to.
  RangeVersion version = RangeVersionForUrl(part_.FetchUrl());
  int code = 0;
  while (true) {
    int result = Ask(version);
    if (result != 0 || headLength_ == 0) return result;
    RangeResponseHead head = ParseRangeResponseHead(std::string_view(block_.get(), headLength_));
    if (head.http11) RememberKeepingHost(part_.FetchUrl());
    // The body's last byte, counted in the file, must be the part's.
    const int64_t bodyEnd = head.status == 206 ? head.rangeFirst + head.contentLength
                                               : head.contentLength;
    keepAfter_ = !keptKey_.empty() && AnswerKeepsConnection(head, false) &&
                 bodyEnd == part_.endOffset + 1;
    // The range carried If-Range: a whole answer with another validator is
    // the new file. Not a byte of it goes after the old one's; the manager
    // starts the file over.
    if (head.status == 200 && !part_.validator.IfRangeValue().empty() &&
        CompareValidators(part_.validator, ValidatorOf(head)) == ValidatorMatch::kChanged) {
      part_.changedTo = ValidatorOf(head);
      LogPrintf("%s changed on the server (%s, now %s): range %lld-%lld answered with the new file",
                ToUtf8(part_.connectUrl).c_str(), part_.validator.Describe().c_str(),
                part_.changedTo.Describe().c_str(),
                static_cast<long long>(part_.currentOffset.load()),
                static_cast<long long>(part_.endOffset));
      return Fail(PART_DISCONNECTED, kErrorFileChanged);
    }
    code = CheckRangeResponse(head, part_.currentOffset, part_.endOffset, part_.fileSize);
    // A server that ignores Range sends the whole file with 200. A 200 of any
    // other length stays refused: the file changed since the probe.
    if (code != kErrorRangeRefused || !IsWholeFileAnswer(head, part_.fileSize)) break;
    code = 0;
    const int64_t offset = part_.currentOffset.load();
    if (offset == 0) break;  // the body starts where the part does
    if (version == RangeVersion::kHttp10) {
      // Some servers serve ranges to HTTP/1.1 requests only.
      LogPrintf("%s answered range %lld-%lld with the whole file; asking again in HTTP/1.1",
                ToUtf8(GetUrlHost(part_.connectUrl)).c_str(), static_cast<long long>(offset),
                static_cast<long long>(part_.endOffset));
      RememberHttp11RangeHost(part_.FetchUrl());
      version = RangeVersion::kHttp11;
      CloseSocket(part_);
      continue;
    }
    LogPrintf("%s sends the whole file for a range: %lld bytes before %s's part are dropped",
              ToUtf8(GetUrlHost(part_.connectUrl)).c_str(), static_cast<long long>(offset),
              ToUtf8(part_.connectUrl).c_str());
    skip_ = offset;
    break;
  }
  if (code != 0) {
    std::string_view head(block_.get(), headLength_);
    LogPrintf("range %lld-%lld of %s refused (%d): %.*s",
              static_cast<long long>(part_.currentOffset.load()),
              static_cast<long long>(part_.endOffset), ToUtf8(part_.connectUrl).c_str(),
              code, static_cast<int>(std::min<size_t>(head.find_first_of("\r\n"), 200)), head.data());
    return Fail(PART_DISCONNECTED, code);
  }
  if (int error = part_.OpenPartFile()) {
    LogOpenFailure(part_, error);
    part_.writeError = error;
    return Fail(PART_DISCONNECTED, kErrorOpenPartFile);
  }
  part_.state = PART_TRANSFERRING;
  return ReceiveLoop(received_ - headLength_);
}

// Connects, sends the request and reads the answer's head. Returns 0 with
// headLength_ set once a head arrived, 0 with headLength_ 0 when the run
// already ended with its report (cancel, stop, time-out), else the run's
// result.
int RangeWorker::Ask(RangeVersion version) {
  headLength_ = 0;
  // Over TLS when the listed (or redirected) URL is https, checked for its host.
  ConnectionForUrl(part_, part_.FetchUrl().empty() ? part_.connectUrl : part_.FetchUrl());
  const bool keep = HostKeepsConnections(part_.FetchUrl());
  keptKey_ = keep ? KeptConnectionKey(part_, part_.connectUrl) : std::string();
  std::string request =
      BuildRangeRequest(part_.connectUrl, part_.FetchUrl(), part_.currentOffset, part_.endOffset,
                        version, part_.validator.IfRangeValue(),
                        part_.fetchUrl.empty() ? TargetText::kName : TargetText::kAsSent, keep);
  while (true) {
    reused_ = keep && TakeKeptConnection(part_, keptKey_);
    if (!reused_) {
      if (OpenSocket(part_) != 0) return Fail(PART_DISCONNECTED, kErrorOpenSocket);
      if (int result = Connect()) return result;
      if (ended_) return 0;  // cancelled or stopped while connecting
    }
    if (int error = SendAll(part_, request)) {
      if (reused_) continue;  // the server closed the kept connection
      return SocketError(PART_DISCONNECTED, error, kSendFailed);
    }
    int result = ReadHead();
    if (result != kKeptConnectionLost) return result;
  }
}

int RangeWorker::Connect() {
  std::u16string host = GetUrlHost(part_.connectUrl);
  uint16_t port = GetUrlPort(host);
  std::vector<IpAddress> address;
  // A stop or a cancel reaches the look-up as it reaches the connect below.
  Interrupt why = Interrupt::kNone;
  WaitInterrupt interrupt{queue_.fd(), [&] {
                            why = TakeMessages();
                            return why != Interrupt::kNone;
                          }};
  int resolved = ResolveHost(host, &address, ResolveLog::kLogFailure, &interrupt);
  if (resolved == kResolveInterrupted) {
    EndInterrupted(why);
    return 0;
  }
  if (resolved != 1) {
    part_.status = 1;
    return Fail(PART_DISCONNECTED, kErrorResolve);
  }
  while (true) {
    int r = ConnectTimeout(part_, port, address, timings_.connectMs, queue_.fd());
    if (r == 0) return 0;
    if (r != kConnectInterrupted && part_.lastError == kTlsCertificateRefused)
      return Fail(PART_STOPPED, kErrorCertificate);
    if (r != kConnectInterrupted && part_.lastError == kProxyAuthRequired)
      return Fail(PART_STOPPED, 407);  // the proxy's status, in words
    if (r != kConnectInterrupted) return Fail(PART_DISCONNECTED, kErrorConnect);
    if (Interrupt why = TakeMessages(); why != Interrupt::kNone) {
      EndInterrupted(why);
      return 0;
    }
    // Woken by a message that asks nothing: connect again from the start.
    if (OpenSocket(part_) != 0) return Fail(PART_DISCONNECTED, kErrorOpenSocket);
  }
}

int RangeWorker::ReadHead() {
  // Not zeroed: only received bytes are read, and a small file's body
  // touches only the pages its bytes fill.
  if (!block_) block_.reset(new (std::nothrow) char[kBlockSize]);
  if (!block_) return Fail(PART_STOPPED, kErrorNoMemory);
  received_ = 0;
  while (true) {
    if (received_ >= kHeadLimit) {
      LogPrintf("no end of the response head in %zu bytes from %s", kHeadLimit,
                ToUtf8(part_.connectUrl).c_str());
      return Fail(PART_DISCONNECTED, kErrorRangeRefused);
    }
    int n = Receive(block_.get() + received_, kBlockSize - received_, timings_.headMs,
                    queue_.fd());
    if (n == kReceiveInterrupted) {
      if (budgetInterrupt_ != Interrupt::kNone) return EndInterrupted(budgetInterrupt_);
      if (Interrupt why = TakeMessages(); why != Interrupt::kNone) return EndInterrupted(why);
      continue;
    }
    if (n == kReceiveTimedOut) return TimedOut();
    if (reused_ && received_ == 0 && n <= 0) {
      CloseSocket(part_);
      return kKeptConnectionLost;
    }
    if (n < 0) return SocketError(PART_STOPPED, part_.lastError, kReceiveFailed);
    if (n == 0) {  // closed before the head was complete: no message of its own
      part_.state = PART_STOPPED;
      CloseSocket(part_);
      return kErrorServerClosed;
    }
    received_ += static_cast<size_t>(n);
    size_t end = FindHeadEnd(std::string_view(block_.get(), std::min(received_, kHeadLimit)));
    if (end != std::string_view::npos) {
      headLength_ = end + 4;
      return 0;
    }
  }
}

bool RangeWorker::Deliver(const char* data, size_t n) {
  if (skip_ > 0) {
    size_t dropped = static_cast<size_t>(std::min<int64_t>(skip_, static_cast<int64_t>(n)));
    skip_ -= static_cast<int64_t>(dropped);
    data += dropped;
    n -= dropped;
    if (n == 0) return true;
  }
  return Write(data, n);
}

void RangeWorker::Advance(size_t n) {
  const int64_t before = part_.position.load();
  const int64_t after = before + static_cast<int64_t>(n);
  part_.position = after;
  if (trailing_) trailing_->Advance(after);
  // Each full chunk behind the writer goes to the disk now, so the flush
  // before the resume file names the offset finds little left.
  if (after / kWriteBackChunk != before / kWriteBackChunk) {
    const int64_t from = std::max(part_.startOffset, before / kWriteBackChunk * kWriteBackChunk);
    const int64_t to = after / kWriteBackChunk * kWriteBackChunk;
    if (to > from) CurrentFileSystem().StartWriteBack(part_.fileHandle, from, to - from);
    DropBehind(from);
  }
}

// The chunk before the one just sent to the disk has usually reached it:
// its cached pages may go (pages still being written stay). Not the bytes
// the file's check has still to read: those the trailing hash has not
// reached, or all of them for a part hashed from the disk at its end.
void RangeWorker::DropBehind(int64_t sentFrom) {
  if (ManifestInUse && !trailing_) return;
  int64_t to = sentFrom / kWriteBackChunk * kWriteBackChunk;
  if (trailing_) to = std::min(to, trailing_->hashed() / kWriteBackChunk * kWriteBackChunk);
  const int64_t from = std::max(part_.startOffset, to - kWriteBackChunk);
  if (to > from) CurrentFileSystem().DropCached(part_.fileHandle, from, to - from);
}

bool RangeWorker::WriteFailed(size_t size, int error) {
  LogPrintf("write of %zu bytes to %s.tmp at %lld failed: %s", size,
            ToUtf8(part_.localPath).c_str(), static_cast<long long>(part_.position.load()),
            strerror(error));
  part_.writeError = error;
  return false;
}

bool RangeWorker::Write(const char* data, size_t n) {
  // Never a byte past the range, whatever the server still sends; a
  // connection that sent more is not kept.
  int64_t remaining = part_.endOffset + 1 - part_.position.load();
  if (static_cast<int64_t>(n) > remaining) keepAfter_ = false;
  if (remaining <= 0) return true;
  n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), remaining));
  size_t written = 0;
  int error = CurrentFileSystem().WriteAt(part_.fileHandle, data, n, part_.position.load(),
                                          &written);
  if (hash_) hash_->Update(data, written);
  Advance(written);
  return error == 0 || WriteFailed(n - written, error);
}

// Reports the bytes written since the last report: at once with `force`,
// else once enough came or enough time passed.
void RangeWorker::ReportWritten(bool force) {
  const int64_t at = part_.position.load();
  if (at == reported_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && at - reported_ < kReportBytes && now - reportedAt_ < kReportInterval) return;
  auto record = std::make_unique<PartWritten>();
  record->part = &part_;
  record->upTo = at;
  record->validator = part_.validator;
  // A manager that is gone ends the run at its next look at its queue.
  PostThreadRecord(manager_, MGRM_PART_WRITTEN, 0, record);
  reported_ = at;
  reportedAt_ = now;
}

// The part's last byte is written: the manager gets the offset with the
// part's end (and its hash), and ends the part; no other report follows.
int RangeWorker::Complete() {
  if (keepAfter_) KeepConnection(part_, keptKey_);
  CloseSocket(part_);
  auto record = std::make_unique<PartWritten>();
  record->part = &part_;
  record->upTo = part_.position.load();
  record->validator = part_.validator;
  record->last = true;
  if (trailing_) {
    int error = 0;
    record->hash = trailing_->Finish(&error);
    trailing_.reset();
    // Without it the file is hashed from disk before it takes its name.
    if (!record->hash)
      LogPrintf("%s.tmp could not be read back to be hashed: %s",
                ToUtf8(part_.localPath).c_str(), strerror(error));
  } else {
    record->hash = std::move(hash_);
  }
  if (!PostThreadRecord(manager_, MGRM_PART_WRITTEN, 0, record)) {
    part_.writeError = ESHUTDOWN;
    return Fail(PART_DISCONNECTED, kErrorWriteFailed);
  }
  return 0;
}

// Bytes left in the pipe after a file system turned a splice down: read and
// written as an ordinary receive's.
bool RangeWorker::DrainPipe(size_t n) {
  const SplicePipe& pipe = ThreadSplicePipe();
  while (n > 0) {
    ssize_t got = ::read(pipe.readFd, block_.get(), std::min(n, kBlockSize));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      DropThreadSplicePipe();
      return WriteFailed(n, got < 0 ? errno : EIO);
    }
    n -= static_cast<size_t>(got);
    if (!Write(block_.get(), static_cast<size_t>(got))) {
      if (n > 0) DropThreadSplicePipe();
      return false;
    }
  }
  return true;
}

// One zero-copy receive within the speed limit: the socket's bytes go
// through the thread's pipe into the part file. Returns as Receive, or
// kSpliceWriteFailed when they could not be written.
int RangeWorker::SpliceReceive(int timeoutMs, int interruptFd) {
  budgetInterrupt_ = WaitForBudget();
  if (budgetInterrupt_ != Interrupt::kNone) return kReceiveInterrupted;
  const SplicePipe& pipe = ThreadSplicePipe();
  const int64_t remaining = part_.endOffset + 1 - part_.position.load();
  size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(pipe.capacity), remaining));
  int n = SpliceSome(part_, pipe.writeFd, limit_.Slice(want), timeoutMs, interruptFd);
  if (n <= 0) return n;
  limit_.Take(static_cast<size_t>(n));
  size_t written = 0;
  int error = CurrentFileSystem().WriteFromPipe(pipe.readFd, static_cast<size_t>(n),
                                                part_.fileHandle, part_.position.load(), &written);
  Advance(written);
  if (error == 0) return n;
  if (error == ENOSYS || error == EINVAL) {
    if (error == EINVAL) {
      LogPrintf("the file system of %s.tmp takes no splice: ordinary receives from now on",
                ToUtf8(part_.localPath).c_str());
      SpliceRefused();
    }
    splicing_ = false;
    return DrainPipe(static_cast<size_t>(n) - written) ? n : kSpliceWriteFailed;
  }
  DropThreadSplicePipe();
  WriteFailed(static_cast<size_t>(n) - written, error);
  return kSpliceWriteFailed;
}

// Decides how the run receives: through a pipe straight into the part file
// where the connection and the part allow it, else into the block. A run
// that hashes its bytes from the file's start hashes them on a thread behind
// the writer when it splices.
void RangeWorker::ChooseReceive() {
  const int64_t remaining = part_.endOffset + 1 - part_.position.load();
  splicing_ = SpliceEnabled() && !part_.tls && skip_ == 0 && ThreadSplicePipe().readFd >= 0;
  if (splicing_ && hash_) {
    if (remaining < kTrailingHashMin) {
      splicing_ = false;  // a small file is hashed from the block as it comes
    } else {
      trailing_ = std::make_unique<TrailingHash>(part_.fileHandle, part_.position.load(),
                                                 std::move(hash_));
    }
  }
}

// The body bytes that came with the head are written first. Then each
// receive is one block (or one splice); the manager hears of the written
// bytes in batches, and at once before a receive has to wait.
int RangeWorker::ReceiveLoop(size_t pending) {
  reported_ = part_.position.load();
  reportedAt_ = std::chrono::steady_clock::now();
  ChooseReceive();
  // They follow the head in the block.
  if (pending > 0 && !Deliver(block_.get() + headLength_, pending)) return EndWriteFailed();
  while (true) {
    // Completion first: a part whose last byte is written is complete,
    // even when a stop arrives at the same moment.
    if (part_.position.load() == part_.endOffset + 1) return Complete();
    if (Interrupt why = TakeMessages(); why != Interrupt::kNone) {
      ReportWritten(true);
      return EndInterrupted(why);
    }
    // With bytes not yet reported, one look without a wait: when nothing is
    // there, they are reported before the receive waits.
    const bool unreported = part_.position.load() != reported_;
    const int timeoutMs = unreported ? 0 : timings_.receiveMs;
    const int interruptFd = unreported ? -1 : queue_.fd();
    const bool spliced = splicing_;
    int n = spliced ? SpliceReceive(timeoutMs, interruptFd)
                      : Receive(block_.get(), kBlockSize, timeoutMs, interruptFd);
    if (n == kSpliceWriteFailed) return EndWriteFailed();
    if (budgetInterrupt_ != Interrupt::kNone) {
      ReportWritten(true);
      return EndInterrupted(budgetInterrupt_);
    }
    if (n == kReceiveTimedOut && unreported) {
      ReportWritten(true);
      continue;
    }
    if (n == kReceiveInterrupted) continue;
    if (n <= 0) ReportWritten(true);
    if (n == kReceiveTimedOut) return TimedOut();
    if (n < 0) return SocketError(PART_DISCONNECTED, part_.lastError, kReceiveFailed);
    if (n == 0) {
      part_.state = PART_STOPPED;
      part_.ClosePartFile();
      CloseSocket(part_);
      Report(MGRM_PART_FAILED, self(), kErrorServerClosed);
      return kErrorServerClosed;
    }
    // A splice wrote its bytes already (and may have just turned itself off).
    if (!spliced && !Deliver(block_.get(), static_cast<size_t>(n))) return EndWriteFailed();
    ReportWritten(false);
  }
}

int RangeWorker::EndWriteFailed() {
  ReportWritten(true);
  return Fail(PART_DISCONNECTED, kErrorWriteFailed);
}

}  // namespace

std::string BuildRangeRequest(std::u16string_view url, std::u16string_view sourceUrl,
                              int64_t first, int64_t last, RangeVersion version,
                              std::string_view ifRange, TargetText text, bool keepConnection) {
  // The item's probe found out how its host wants non-ASCII names.
  std::string request =
      RequestStart("GET", url, TargetEncodingForUrl(sourceUrl),
                   version == RangeVersion::kHttp11 || keepConnection ? "HTTP/1.1" : "HTTP/1.0",
                   RequestForm::kOrigin, sourceUrl, text);
  request += "User-Agent:\r\nRange: bytes=" + std::to_string(first) + "-" +
             std::to_string(last) + "\r\n";
  if (!ifRange.empty()) request += "If-Range: " + std::string(ifRange) + "\r\n";
  if (keepConnection) {
    request += "Connection: keep-alive\r\n";
  } else if (version == RangeVersion::kHttp11) {
    request += "Connection: close\r\n";
  }
  return request + "\r\n";
}

void RunRangeWorker(CPartWorker* part, ThreadQueue& queue) {
  const ThreadId manager = part->manager->threadId();
  RangeWorker worker(*part, queue);
  int result = worker.Run();
  // The ends with a report of their own (complete, time-out, cancel) get no
  // second one.
  if (result != 0 || worker.stopped())
    PostThreadMessage(manager, MGRM_WORKER_EXITED, 0, reinterpret_cast<intptr_t>(part));
}

}  // namespace vespar
