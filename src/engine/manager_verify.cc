// Verification of the downloaded files against the manifest; manager thread
// only.

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "src/bootstrap/globals.h"
#include "src/engine/download_manager.h"
#include "src/engine/file_naming.h"
#include "src/engine/item_check.h"
#include "src/engine/local_path.h"
#include "src/engine/messages.h"
#include "src/log/log.h"
#include "src/platform/code_page.h"
#include "src/platform/file_system.h"

namespace vespar {

bool CDownloadManager::VerifyItem(FileInFlight& file) {
  const std::u16string itemUrl = file.url;
  const int64_t index = FindItem(itemUrl);
  const Sha256Digest* want = ManifestInUse ? ManifestDigestFor(itemUrl) : nullptr;
  if (index < 0 || want == nullptr) return true;
  std::u16string relative;
  if (!RelativeFolderOf(itemUrl, &relative)) relative.clear();
  const std::u16string localPath = JoinLocalPath(downloadFolder_, relative, file.name);
  const std::string partPath = ToUtf8(localPath + u".tmp");
  // What the first part's worker hashed as it came, and the rest from the
  // file (all of it when the part was resumed or restored).
  int64_t from = 0;
  Sha256 fromDisk;
  Sha256* hash = &fromDisk;
  if (file.writtenHash) {
    hash = file.writtenHash.get();
    from = file.writtenHashed;
  }
  int error = 0;
  if (from < itemSizes[index]) error = HashFileFrom(partPath, from, hash);
  const Sha256Digest got = hash->Finish();
  file.writtenHash.reset();
  if (error == 0 && got == *want) {
    itemChecks[index] = kItemVerified;
    return true;
  }
  LogManifestMismatch(partPath, *want, got, error);

  // The bytes are not the publisher's: the part file and the parts that
  // wrote it go, so neither a final name nor the resume file keeps them.
  SendEndedFilesToDisk();
  const int64_t written = file.Written();
  file.parts.clear();
  file.partsStarted = 0;
  for (auto& part : workers) {
    if (part->sourceUrl != itemUrl) continue;
    if (part->workerThread.joinable()) part->workerThread.join();
    part->ClosePartFile();
    retired_.push_back(std::move(part));
  }
  workers.erase(std::remove(workers.begin(), workers.end(), nullptr), workers.end());
  CurrentFileSystem().Remove(partPath);
  totalWritten_ -= written;
  fileWritten_ -= written;
  store_->WriteResumeFile(*this);

  if (refetched_.insert(itemUrl).second) {
    LogPrintf("fetching %s once more from its start", ToUtf8(itemUrl).c_str());
    PlanItem(itemUrl, true);
    return false;
  }
  LogPrintf("%s failed verification twice: the download stops", ToUtf8(itemUrl).c_str());
  NotifyRecord(DLGN_VERIFY_FAILED, kErrorVerifyFailed, std::make_unique<std::u16string>(localPath.substr(downloadFolder_.size())));
  return false;
}

void CDownloadManager::JudgeItemsInPlace() {
  for (size_t i = static_cast<size_t>(std::max(currentItem + 1, 0)); i < itemChecks.size(); ++i) {
    const Sha256Digest* want = ManifestDigestFor(itemUrls[i]);
    std::u16string relative;
    if (want == nullptr || !RelativeFolderOf(itemUrls[i], &relative)) continue;
    const std::u16string name = FileNameFromUrl(itemUrls[i]);
    int64_t size = 0;
    const bool inPlace =
        FileHasDigest(ToUtf8(JoinLocalPath(downloadFolder_, relative, name)), *want, &size) &&
        size == itemSizes[i];
    if (inPlace == (itemChecks[i] == kItemInPlace)) continue;
    itemChecks[i] = inPlace ? kItemInPlace : kItemUnchecked;
    totalWritten_ += inPlace ? itemSizes[i] : -itemSizes[i];
    if (inPlace) NotifyItemComplete(static_cast<int64_t>(i), name);
  }
}

}  // namespace vespar
