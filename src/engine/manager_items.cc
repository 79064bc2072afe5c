// Items: probing, taking the next item, completing them; manager thread only.

#include <algorithm>

#include "src/engine/completion.h"
#include "src/engine/download_manager.h"
#include "src/engine/file_naming.h"
#include "src/engine/item_probe.h"
#include "src/engine/local_path.h"
#include "src/engine/messages.h"
#include "src/engine/records.h"
#include "src/log/log.h"
#include "src/net/connection.h"
#include "src/net/target_encoding.h"
#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "src/platform/queue_watch.h"

namespace vespar {
namespace {

int ProbeGivenUp(const std::u16string& url) {
  LogPrintf("probe of %s given up: the manager quits", ToUtf8(url).c_str());
  return kProbeInterrupted;
}

}  // namespace

void CDownloadManager::OnAddItem(Message& m) {
  std::unique_ptr<std::u16string> url = TakeRecord<std::u16string>(m);
  if (!url) url = std::make_unique<std::u16string>();
  if (probeFailed) {
    Notify(DLGN_ITEM_PROBED, 0, 1);
    return;
  }
  std::u16string earlierUrl;
  int result = ProbeItem(*url, &earlierUrl);
  if (result == kProbeInterrupted) {
    // A quit came: the item is left unprobed, which is no error to show.
    probeFailed = true;
    Notify(DLGN_ITEM_PROBED, 0, 1);
    return;
  }
  if (result == 0) {
    // With the next item already waiting, its answer follows this one.
    if (window_ && !probeFailed && queue_->Holds(MGRM_ADD_ITEM))
      window_->PostFollowed(DLGN_ITEM_PROBED, 0, 0, nullptr);
    else
      Notify(DLGN_ITEM_PROBED, 0, probeFailed ? 1 : 0);
    return;
  }
  probeFailed = true;
  if (result == kErrorDuplicate || result == kErrorSameLocalPath) {
    // The URL itself goes to the window, which names it; an item that would
    // overwrite an earlier one's file names that one too.
    if (result == kErrorSameLocalPath) *url += u" (the same local file as " + earlierUrl + u")";
    NotifyRecord(DLGN_ITEM_DUPLICATE, 0, std::move(url));
    return;
  }
  Notify(DLGN_ERROR, 0, result);
  Notify(DLGN_ITEM_PROBED, 0, 1);
}

int CDownloadManager::ProbeItem(const std::u16string& url, std::u16string* earlierUrl) {
  std::u16string name = FileNameFromUrl(url);
  if (itemIndex.count(url) != 0) return kErrorDuplicate;
  std::u16string folder;
  if (!IsSafeFileName(name) || !RelativeFolderOf(url, &folder)) {
    LogPrintf("refused item with an unsafe local path: %s", ToUtf8(url).c_str());
    return kErrorUnsafePath;
  }
  // Two items on one local file would write one over the other and leave a
  // file that is neither; the second is refused before anything is asked.
  std::u16string localPath = folder + name;
  if (auto earlier = itemPaths.find(localPath); earlier != itemPaths.end()) {
    *earlierUrl = itemUrls[earlier->second];
    LogPrintf("refused item %s: the same local file as %s", ToUtf8(url).c_str(),
              ToUtf8(*earlierUrl).c_str());
    return kErrorSameLocalPath;
  }
  // A quit gives the probe up wherever it waits (look-up, connect, head);
  // after one, posted or handled, the network is left alone.
  QueueWatch quit(queue_, {MGRM_QUIT});
  if (quitting || quit.Posted()) return ProbeGivenUp(url);
  if (OpenSocket(probe) != 0) {
    probe.state = PART_DISCONNECTED;
    return kErrorOpenSocket;
  }
  std::u16string host = GetUrlHost(url);
  uint16_t port = GetUrlPort(host);
  uint32_t address = 0;
  int resolved = ResolveHost(host, &address, ResolveLog::kLogFailure, quit.interrupt());
  if (resolved != 1) {
    CloseSocket(probe);
    if (resolved == kResolveInterrupted) return ProbeGivenUp(url);
    probe.status = 1;
    return kErrorResolve;
  }
  // One question on the open socket, then the socket is closed: the server
  // ends every answer with a close. 0, kProbeInterrupted or a connect error.
  ProbeExchange exchange;
  auto ask = [&](const std::string& request) {
    int connected =
        ConnectTimeout(probe, port, address, timings_.connectMs, quit.interrupt()->fd);
    if (connected != 0) {
      CloseSocket(probe);
      if (connected == kConnectInterrupted) return kProbeInterrupted;
      probe.state = PART_DISCONNECTED;
      return connected;
    }
    exchange = ExchangeProbe(probe, request, timings_.headMs, quit.interrupt());
    CloseSocket(probe);
    return exchange.interrupted ? kProbeInterrupted : 0;
  };
  // A later question on a new socket; false when it could not be asked, and
  // then `exchange` is what it was.
  auto askAgain = [&](const std::string& request, int* result) {
    const ProbeExchange before = exchange;
    *result = OpenSocket(probe) != 0 ? kErrorOpenSocket : ask(request);
    if (*result == 0) return true;
    exchange = before;
    return false;
  };
  TargetEncoding encoding = TargetEncodingForUrl(url);
  if (int result = ask(BuildProbeRequest(url, ProbeAsk::kHead, encoding)))
    return result == kProbeInterrupted ? ProbeGivenUp(url) : result;
  // A server that keeps names in UTF-8 does not find a name asked in the wire
  // code page; it is asked once more, and the host remembered when it knows it.
  if (exchange.headRead && ShouldRetryInUtf8(exchange.head.status, url, encoding)) {
    const ProbeExchange wire = exchange;
    int result = 0;
    if (askAgain(BuildProbeRequest(url, ProbeAsk::kHead, TargetEncoding::kUtf8), &result) &&
        exchange.headRead && exchange.head.status != 404 && exchange.head.status != 400) {
      RememberUtf8Host(url);
      encoding = TargetEncoding::kUtf8;
    } else {
      if (result == kProbeInterrupted) return ProbeGivenUp(url);
      exchange = wire;
    }
  }
  int64_t size = 0;
  int verdict = ProbeVerdict(exchange, &size);
  probe.status = static_cast<int16_t>(exchange.head.status);  // the HEAD's
  // A HEAD answered without any length (some servers do so for an empty
  // file): the answer to a GET of the first byte names the size.
  if (NeedsFirstByteProbe(exchange)) {
    int result = 0;
    if (askAgain(BuildProbeRequest(url, ProbeAsk::kFirstByte, encoding), &result)) {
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

  itemPaths.emplace(std::move(localPath), itemUrls.size());
  itemIndex.emplace(url, itemUrls.size());
  itemUrls.push_back(url);
  itemSizes.push_back(size);
  totalSize_ += size;
  auto info = std::make_unique<ItemInfoRecord>();
  info->size = size;
  info->total = totalSize_;
  info->fileName.Set(name);
  NotifyRecord(DLGN_ITEM_ADDED, 0, std::move(info));

  // The item right after the current one may continue from saved parts;
  // one already complete on disk is passed over here.
  if (currentItem + 2 == static_cast<int32_t>(itemUrls.size())) {
    PlanItem(url, false);
    if (RestoreSavedParts(url) == RestoreOutcome::kFileComplete) {
      ++currentItem;
      NotifyRecord(DLGN_ITEM_COMPLETE, 0, std::make_unique<std::u16string>(name));
    }
  }
  return 0;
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
  int32_t next = currentItem + 1;
  if (next < static_cast<int32_t>(itemUrls.size())) {
    currentItem = next;
    // A start that passed over items complete on disk still reports that
    // transfers have begun.
    if (PlanItem(itemUrls[next], true) == 0 && !advance) Notify(DLGN_STARTED);
    return;
  }
  // No item left: files completed in an earlier run get their names too.
  CompleteAll();
}

void CDownloadManager::CompleteAll() {
  // Every file is written and closed before it takes its name.
  SendEndedFilesToDisk();
  allDone = true;
  if (FinishDownloads(*this) != 0) {
    // Not every file has its name: nothing is launched and the part files
    // and the saved state stay for the next attempt.
    allDone = false;
    Notify(DLGN_ERROR, 0, kErrorFinalName);
    return;
  }
  Notify(DLGN_ALL_COMPLETE);
}

void CDownloadManager::OnItemDone() {
  if (cancelled_) {
    heldStep_ = MGRM_ITEM_DONE;  // taken up by a resume
    return;
  }
  if (CPartWorker* part = FirstRestartable()) {
    RestartPart(part);
    return;
  }
  PostSelf(MGRM_ADVANCE_ITEM);
  NotifyRecord(DLGN_ITEM_COMPLETE, 0, std::make_unique<std::u16string>(fileName));
}

}  // namespace vespar
