// Items: probing, taking the next item, completing them; manager thread only.

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/engine/completion.h"
#include "src/engine/download_manager.h"
#include "src/engine/file_naming.h"
#include "src/bootstrap/globals.h"
#include "src/engine/item_check.h"
#include "src/engine/item_probe.h"
#include "src/engine/local_path.h"
#include "src/engine/messages.h"
#include "src/engine/probe_redirect.h"
#include "src/engine/records.h"
#include "src/engine/size_sum.h"
#include "src/log/log.h"
#include "src/net/connection.h"
#include "src/net/target_encoding.h"
#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "src/platform/queue_watch.h"

namespace vespar {
namespace {

// First HEADs asked at once: the item being taken and the next ones of the
// list, whose answers wait until the items before them are taken.
constexpr size_t kProbesInFlight = 4;

// The error of a redirect not followed; 0 for one that is.
int RefuseRedirect(RedirectRefusal refusal) {
  switch (refusal) {
    case RedirectRefusal::kNone: return 0;
    case RedirectRefusal::kInsecure: return kErrorRedirectInsecure;
    case RedirectRefusal::kLoop: return kErrorRedirectLoop;
    case RedirectRefusal::kTooMany: return kErrorRedirectTooMany;
  }
  return 0;
}

int ProbeGivenUp(const std::u16string& url) {
  LogPrintf("probe of %s given up: the manager quits", ToUtf8(url).c_str());
  return kProbeInterrupted;
}

std::u16string TakeUrl(Message& m) {
  std::unique_ptr<std::u16string> url = TakeRecord<std::u16string>(m);
  return url ? std::move(*url) : std::u16string();
}

// The method and target of a request: what a name's encoding changes (the
// version may differ as the host is found to keep connections).
std::string_view RequestTarget(std::string_view request) {
  return request.substr(0, request.find(" HTTP/"));
}

}  // namespace

// An item of the probe round between its message and its answer.
struct CDownloadManager::PendingProbe {
  std::u16string url;
  std::u16string name;
  std::u16string localPath;
  std::u16string earlierUrl;  // with kErrorSameLocalPath
  // Settled before any question: the checks' refusal, a failed look-up, a
  // quit. 0 while the question decides.
  int result = 0;
  uint16_t port = 0;
  std::vector<IpAddress> address;  // the host's, in the order to try
  TargetEncoding encoding = TargetEncoding::kWireCodePage;
  std::unique_ptr<ProbeInFlight> head;  // the first HEAD, when asked
  // Its final-named file already matches the manifest: it is added as
  // complete without a question.
  bool inPlace = false;
  int64_t inPlaceSize = 0;
  FileValidator validator;  // what the answer named the file by
  std::u16string fetchUrl;  // where a redirected probe ended; empty when none
};

// URLs and local paths of the items in flight: a later item is checked
// against them as against the items added.
struct CDownloadManager::ProbeBatch {
  std::unordered_set<std::u16string> urls;
  std::unordered_map<std::u16string, std::u16string> paths;  // local path, URL
};

void CDownloadManager::OnAddItem(Message& m) {
  // A quit gives every probe up wherever it waits (look-up, connect, head);
  // after one, posted or handled, the network is left alone.
  QueueWatch quit(queue_, {MGRM_QUIT});
  ProbeBatch batch;
  std::deque<std::unique_ptr<PendingProbe>> inFlight;
  inFlight.push_back(PrepareProbe(TakeUrl(m), quit, batch));
  while (!inFlight.empty()) {
    // The items right behind this one in the queue are asked meanwhile; any
    // other message ends the look-ahead and waits for these answers, and so
    // does an item refused before its question (nothing after it is asked).
    Message next;
    while (!probeFailed && inFlight.size() < kProbesInFlight && inFlight.back()->result == 0 &&
           queue_ && queue_->TakeIf(MGRM_ADD_ITEM, &next)) {
      inFlight.push_back(PrepareProbe(TakeUrl(next), quit, batch));
      next.Free();
    }
    std::unique_ptr<PendingProbe> probe = std::move(inFlight.front());
    inFlight.pop_front();
    AnswerProbe(*probe, quit, inFlight);
    // Taken: an item added is found among the items from now on.
    if (batch.urls.erase(probe->url) != 0) batch.paths.erase(probe->localPath);
  }
}

std::unique_ptr<CDownloadManager::PendingProbe> CDownloadManager::PrepareProbe(
    std::u16string url, const QueueWatch& quit, ProbeBatch& batch) {
  auto item = std::make_unique<PendingProbe>();
  item->url = std::move(url);
  if (probeFailed) return item;  // answered without a question
  item->name = FileNameFromUrl(item->url);
  item->result = CheckItem(*item, batch);
  if (item->result == 0) item->result = CheckAgainstManifest(*item);
  if (item->result != 0) return item;
  batch.urls.insert(item->url);
  batch.paths.emplace(item->localPath, item->url);
  if (item->inPlace) return item;  // complete: nothing to ask
  if (quitting || quit.Posted()) {
    item->result = kProbeInterrupted;
    return item;
  }
  std::u16string host = GetUrlHost(item->url);
  item->port = GetUrlPort(host);
  int resolved = ResolveHost(host, &item->address, ResolveLog::kLogFailure, quit.interrupt());
  if (resolved != 1) {
    item->result = resolved == kResolveInterrupted ? kProbeInterrupted : kErrorResolve;
    return item;
  }
  item->encoding = TargetEncodingForUrl(item->url);
  item->head = std::make_unique<ProbeInFlight>(
      BuildProbeRequest(item->url, ProbeAsk::kHead, item->encoding), item->port,
      item->address, timings_.connectMs, timings_.headMs, item->url, quit.interrupt()->fd);
  return item;
}

int CDownloadManager::CheckAgainstManifest(PendingProbe& item) {
  if (!ManifestInUse) return 0;
  const Sha256Digest* want = ManifestDigestFor(item.url);
  if (want == nullptr) {
    LogPrintf("refused item %s: the manifest has no line for it", ToUtf8(item.url).c_str());
    return kErrorNotInManifest;
  }
  // A file already under its final name that matches is complete: no
  // question to its server, no existing-file question.
  const std::string path = ToUtf8(JoinLocalPath(
      downloadFolder_, item.localPath.substr(0, item.localPath.size() - item.name.size()),
      item.name));
  item.inPlace = FileHasDigest(path, *want, &item.inPlaceSize);
  return 0;
}

int CDownloadManager::CheckItem(PendingProbe& item, const ProbeBatch& batch) const {
  const std::u16string& url = item.url;
  if (FindItem(url) >= 0 || batch.urls.count(url) != 0) return kErrorDuplicate;
  std::u16string folder;
  if (!IsSafeFileName(item.name) || !RelativeFolderOf(url, &folder)) {
    LogPrintf("refused item with an unsafe local path: %s", ToUtf8(url).c_str());
    return kErrorUnsafePath;
  }
  // Two items on one local file would write one over the other and leave a
  // file that is neither; the second is refused before anything is asked.
  item.localPath = folder + item.name;
  if (auto earlier = itemPaths.find(item.localPath); earlier != itemPaths.end()) {
    item.earlierUrl = itemUrls[earlier->second];
  } else if (auto pending = batch.paths.find(item.localPath); pending != batch.paths.end()) {
    item.earlierUrl = pending->second;
  } else {
    return 0;
  }
  LogPrintf("refused item %s: the same local file as %s", ToUtf8(url).c_str(),
            ToUtf8(item.earlierUrl).c_str());
  return kErrorSameLocalPath;
}

void CDownloadManager::AnswerProbe(PendingProbe& pending, const QueueWatch& quit,
                                   const std::deque<std::unique_ptr<PendingProbe>>& behind) {
  if (probeFailed) {
    Notify(DLGN_ITEM_PROBED, 0, 1);
    return;
  }
  int result = pending.result;
  if (result == 0 && pending.inPlace) {
    AddProbedItem(pending, pending.inPlaceSize);
  } else if (result == 0) {
    result = ProbeItem(pending, quit, behind);
  }
  if (result == kProbeInterrupted) {
    // A quit came: the item is left unprobed, which is no error to show.
    ProbeGivenUp(pending.url);
    probeFailed = true;
    Notify(DLGN_ITEM_PROBED, 0, 1);
    return;
  }
  if (result == 0) {
    // With the next item already taken or waiting, its answer follows.
    if (window_ && (!behind.empty() || (queue_ && queue_->Holds(MGRM_ADD_ITEM))))
      window_->PostFollowed(DLGN_ITEM_PROBED, 0, 0, nullptr);
    else
      Notify(DLGN_ITEM_PROBED, 0, 0);
    return;
  }
  probeFailed = true;
  if (result == kErrorDuplicate || result == kErrorSameLocalPath) {
    // The URL itself goes to the window, which names it; an item that would
    // overwrite an earlier one's file names that one too.
    auto url = std::make_unique<std::u16string>(pending.url);
    if (result == kErrorSameLocalPath)
      *url += u" (the same local file as " + pending.earlierUrl + u")";
    NotifyRecord(DLGN_ITEM_DUPLICATE, 0, std::move(url));
    return;
  }
  if (result == kErrorNotInManifest) {
    NotifyRecord(DLGN_VERIFY_FAILED, kErrorNotInManifest,
                 std::make_unique<std::u16string>(pending.localPath));
    return;
  }
  if (result == kErrorResolve) probe.status = 1;
  Notify(DLGN_ERROR, 0, result);
  Notify(DLGN_ITEM_PROBED, 0, 1);
}

int CDownloadManager::ProbeItem(PendingProbe& pending, const QueueWatch& quit,
                                const std::deque<std::unique_ptr<PendingProbe>>& behind) {
  std::u16string url = pending.url;  // the URL asked: another after a redirect
  // The first HEAD, driven together with those of the items behind.
  std::vector<ProbeInFlight*> all{pending.head.get()};
  for (const auto& later : behind)
    if (later->head) all.push_back(later->head.get());
  if (!ProbeInFlight::Pump(*pending.head, all, quit.interrupt()->fd)) return ProbeGivenUp(url);
  probe.lastError = pending.head->lastError();
  ConnectionForUrl(probe, url);
  if (int connected = pending.head->connectResult()) {
    probe.state = PART_DISCONNECTED;
    if (probe.lastError == kProxyAuthRequired) return 407;  // the proxy's status, in words
    return probe.lastError == kTlsCertificateRefused ? static_cast<int>(kErrorCertificate)
                                                     : connected;
  }
  ProbeExchange exchange = pending.head->exchange();
  std::string asked = pending.head->request();
  pending.head.reset();

  // A later question, on the probe's own socket, then the socket is closed:
  // the server ends every answer with a close. 0, kProbeInterrupted or a
  // connect error; false when it could not be asked, and then `exchange` is
  // what it was.
  auto askAgain = [&](const std::string& request, int* result) {
    const ProbeExchange before = exchange;
    *result = [&] {
      if (OpenSocket(probe) != 0) {
        probe.state = PART_DISCONNECTED;
        return static_cast<int>(kErrorOpenSocket);
      }
      int connected = ConnectTimeout(probe, pending.port, pending.address, timings_.connectMs,
                                     quit.interrupt()->fd);
      if (connected != 0) {
        CloseSocket(probe);
        if (connected == kConnectInterrupted) return kProbeInterrupted;
        probe.state = PART_DISCONNECTED;
        if (probe.lastError == kProxyAuthRequired) return 407;
        return probe.lastError == kTlsCertificateRefused ? static_cast<int>(kErrorCertificate)
                                                         : connected;
      }
      exchange = ExchangeProbe(probe, request, timings_.headMs, quit.interrupt());
      CloseSocket(probe);
      return exchange.interrupted ? kProbeInterrupted : 0;
    }();
    if (*result == 0) return true;
    exchange = before;
    return false;
  };
  TargetEncoding encoding = pending.encoding;
  // The URLs asked, the listed one first: a redirect is followed, and the
  // questions below and the file's ranges go where it ends.
  std::vector<std::u16string> chain{url};
  ForgetRedirect(pending.url);
  // Where a redirect pointed is asked as its server wrote it.
  auto textNow = [&] { return chain.size() > 1 ? TargetText::kAsSent : TargetText::kName; };
  for (;;) {
    // An item before this one found its host's names in UTF-8 after this
    // HEAD went out: a name that reads otherwise so is asked again that way.
    if (TargetEncoding now = TargetEncodingForUrl(url); now != encoding) {
      encoding = now;
      std::string request = BuildProbeRequest(url, ProbeAsk::kHead, encoding, textNow());
      int result = 0;
      if (RequestTarget(request) != RequestTarget(asked) && !askAgain(request, &result))
        return result == kProbeInterrupted ? ProbeGivenUp(url) : result;
    }
    // A server that keeps names in UTF-8 does not find a name asked in the
    // wire code page; it is asked once more, and the host remembered when it
    // knows it.
    if (exchange.headRead && ShouldRetryInUtf8(exchange.head.status, url, encoding)) {
      const ProbeExchange wire = exchange;
      int result = 0;
      if (askAgain(BuildProbeRequest(url, ProbeAsk::kHead, TargetEncoding::kUtf8, textNow()),
                   &result) &&
          exchange.headRead && exchange.head.status != 404 && exchange.head.status != 400) {
        RememberUtf8Host(url);
        encoding = TargetEncoding::kUtf8;
      } else {
        if (result == kProbeInterrupted) return ProbeGivenUp(url);
        exchange = wire;
      }
    }
    if (!exchange.headRead || !IsRedirectStatus(exchange.head.status) ||
        exchange.head.conflicting)
      break;
    std::u16string to = ResolveLocation(url, exchange.head.location);
    if (to.empty()) break;  // nowhere to go: the status is the answer
    RememberRedirect(pending.url, {url, to});
    if (int refused = RefuseRedirect(CheckRedirect(chain, to))) {
      LogPrintf("probe of %s: the redirect from %s to %s is not followed (%d)",
                ToUtf8(pending.url).c_str(), ToUtf8(url).c_str(), ToUtf8(to).c_str(), refused);
      return refused;
    }
    LogPrintf("probe of %s: %s redirected (%d) to %s", ToUtf8(pending.url).c_str(),
              ToUtf8(url).c_str(), exchange.head.status, ToUtf8(to).c_str());
    const std::u16string host = GetUrlHost(to);
    pending.port = GetUrlPort(host);
    int resolved = ResolveHost(host, &pending.address, ResolveLog::kLogFailure, quit.interrupt());
    if (resolved == kResolveInterrupted) return ProbeGivenUp(url);
    if (resolved != 1) return kErrorResolve;
    url = std::move(to);
    chain.push_back(url);
    ConnectionForUrl(probe, url);  // the new host's TLS and proxy
    encoding = TargetEncodingForUrl(url);
    asked = BuildProbeRequest(url, ProbeAsk::kHead, encoding, textNow());
    int result = 0;
    if (!askAgain(asked, &result)) return result == kProbeInterrupted ? ProbeGivenUp(url) : result;
  }
  if (chain.size() > 1) pending.fetchUrl = url;
  int64_t size = 0;
  int verdict = ProbeVerdict(exchange, &size);
  probe.status = static_cast<int16_t>(exchange.head.status);  // the HEAD's
  // A HEAD answered without any length (some servers do so for an empty
  // file): the answer to a GET of the first byte names the size.
  if (NeedsFirstByteProbe(exchange)) {
    int result = 0;
    if (askAgain(BuildProbeRequest(url, ProbeAsk::kFirstByte, encoding, textNow()), &result)) {
      verdict = FirstByteVerdict(exchange, &size);
    } else if (result == kProbeInterrupted) {
      return ProbeGivenUp(url);
    }
  }
  if (verdict != 0) {
    if (!exchange.headRead && exchange.error != 0)
      Notify(DLGN_SOCKET_ERROR, reinterpret_cast<uintptr_t>(this), exchange.error);
    LogPrintf("probe of %s failed: status %d, code %d", ToUtf8(url).c_str(),
              exchange.head.status, verdict);
    return verdict;
  }
  pending.validator = ValidatorOf(exchange.head);
  AddProbedItem(pending, size);
  return 0;
}

void CDownloadManager::AddProbedItem(PendingProbe& pending, int64_t size) {
  const std::u16string& url = pending.url;
  const std::u16string& name = pending.name;
  itemPaths.emplace(pending.localPath, itemUrls.size());
  itemUrls.push_back(url);
  IndexLastItem();
  itemSizes.push_back(size);
  itemChecks.push_back(pending.inPlace ? kItemInPlace : kItemUnchecked);
  totalSize_ = AddSizes(totalSize_.load(), size);  // stops at the largest value
  if (pending.inPlace) totalWritten_ = AddSizes(totalWritten_.load(), size);
  itemValidators.push_back(pending.validator);
  if (pending.fetchUrl.empty()) {
    redirectedTo_.erase(url);
  } else {
    redirectedTo_[url] = pending.fetchUrl;
  }
  auto info = std::make_unique<ItemInfoRecord>();
  info->size = size;
  info->total = totalSize_;
  info->fileName.Set(name);
  NotifyRecord(DLGN_ITEM_ADDED, 0, std::move(info));
  if (pending.inPlace) {
    LogPrintf("%s matches the manifest: nothing to fetch", ToUtf8(url).c_str());
    NotifyItemComplete(static_cast<int64_t>(itemUrls.size()) - 1, name);
    return;
  }

  // The item right after the current one may continue from saved parts;
  // one already complete on disk is passed over here.
  if (currentItem + 2 == static_cast<int32_t>(itemUrls.size())) {
    FileInFlight* file = PlanItem(url, false);
    if (file == nullptr) return;
    switch (RestoreSavedParts(*file)) {
      case RestoreOutcome::kFileComplete:
        ++currentItem;
        NotifyItemComplete(static_cast<int64_t>(itemUrls.size()) - 1, name);
        EndFlight(file);
        break;
      case RestoreOutcome::kRestored:
        break;  // the start goes on from these parts
      case RestoreOutcome::kNothingSaved:
      case RestoreOutcome::kQuitting:
        EndFlight(file);  // taken in its turn
        break;
    }
  }
}

void CDownloadManager::OnNextItem(bool advance) {
  if (cancelled_) {
    heldStep_ = advance ? MGRM_ADVANCE_ITEM : MGRM_NEXT_ITEM;  // taken up by a resume
    return;
  }
  if (!advance && itemUrls.empty()) {
    Notify(DLGN_ERROR, 0, kErrorNoItems);
    return;
  }
  if (!TakeNextItems(!advance)) return;
  // No item left and none in flight: files completed in an earlier run get
  // their names too.
  if (files_.empty()) CompleteAll();
}

bool CDownloadManager::TakeNextItems(bool notifyStart) {
  bool announced = false;
  for (int32_t next = currentItem + 1;
       next < static_cast<int32_t>(itemUrls.size()) && PoolHasRoom(); ++next) {
    if (next < static_cast<int32_t>(itemChecks.size()) && itemChecks[next] == kItemInPlace) {
      // A file already in place is passed over; it counts as the file last
      // taken, whose folder the launch file is found in.
      std::u16string relative;
      if (RelativeFolderOf(itemUrls[next], &relative)) SetRelativeFolder(std::move(relative));
      currentItem = next;
      continue;
    }
    currentItem = next;
    const ItemStart taken = TakeItem(itemUrls[next]);
    if (taken == ItemStart::kComplete) continue;  // passed over, as while probing
    if (taken == ItemStart::kNone) return false;
    // A start that passed over items complete on disk still reports that
    // transfers have begun.
    if (notifyStart && !announced) Notify(DLGN_STARTED);
    announced = true;
  }
  return true;
}

void CDownloadManager::CompleteAll() {
  // Every file is written and closed before it takes its name.
  SendEndedFilesToDisk();
  // The resume file records every part complete (and its bytes are on disk)
  // before the first name is given: a crash among the renames leaves a state
  // the next run finishes without fetching anything again.
  store_->WriteResumeFile(*this);
  allDone = true;
  unverifiedFile.clear();
  if (FinishDownloads(*this) != 0) {
    // Not every file has its name: nothing is launched and the part files
    // and the saved state stay for the next attempt.
    allDone = false;
    if (!unverifiedFile.empty()) {
      NotifyRecord(DLGN_VERIFY_FAILED, kErrorVerifyFailed,
                   std::make_unique<std::u16string>(unverifiedFile));
      return;
    }
    Notify(DLGN_ERROR, 0, kErrorFinalName);
    return;
  }
  Notify(DLGN_ALL_COMPLETE);
}

void CDownloadManager::OnItemDone(int32_t item) {
  // Under a cancel the resume finds the file complete again.
  FileInFlight* file = files_.ForItem(item);
  if (cancelled_ || file == nullptr) return;
  if (CPartWorker* part = file->FirstRestartable()) {
    RestartPart(part);
    return;
  }
  if (!file->Complete()) return;
  // No unverified file moves on: a mismatch fetches it again or stops.
  if (ManifestInUse && !VerifyItem(*file)) return;
  NotifyItemComplete(file->item, file->name);
  EndFlight(file);
  if (files_.empty()) {
    PostSelf(MGRM_ADVANCE_ITEM);
    return;
  }
  FillPool();
  // A file in flight whose part failed waits for a resume: with nothing
  // left running, say so.
  if (activeWorkerCount_.load() == 0 && !files_.AnyComplete() && !quitting &&
      !AnswerCancelWhenStopped())
    Notify(DLGN_IDLE);
}

}  // namespace vespar
