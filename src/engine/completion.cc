#include "src/engine/completion.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/bootstrap/globals.h"
#include "src/engine/download_manager.h"
#include "src/engine/file_naming.h"
#include "src/engine/item_check.h"
#include "src/engine/local_path.h"
#include "src/engine/messages.h"
#include "src/log/log.h"
#include "src/platform/code_page.h"
#include "src/platform/file_system.h"
#include "src/platform/prompt.h"

namespace vespar {
namespace {

// The user's answer, for the whole process (manager thread; reset by the
// front end between completions).
std::atomic<bool> g_askPending{true};
std::atomic<bool> g_keepExisting{true};

const char16_t kOverwriteQuestion[] = u"동일한 파일이 있습니다 덮어쓰시겠습니까?";
const char16_t kQuestionCaption[] = u"알림";
const char16_t kDeleteFailed[] = u"파일삭제 실패";

enum class Naming { kNamed, kSkipped, kFailed, kStop };

// Makes sure the part file, `onDisk` bytes long, holds exactly the file: a
// longer one is cut (the tail is not ours), a shorter one is incomplete.
bool PartFileFits(FileSystem& fs, const std::string& partPath, int64_t onDisk,
                  int64_t size) {
  if (onDisk == size) return true;
  if (onDisk < size) {
    LogPrintf("part file %s holds %lld of %lld bytes", partPath.c_str(),
              static_cast<long long>(onDisk), static_cast<long long>(size));
    return false;
  }
  int fd = -1;
  if (fs.OpenForWrite(partPath, OpenMode::kExistingOnly, &fd) != 0) return false;
  int error = fs.Truncate(fd, size);
  fs.Close(fd);
  return error == 0;
}

// The byte ranges [start, current) the parts of this run wrote (or restored),
// by item URL.
using WrittenRanges =
    std::unordered_map<std::u16string_view, std::vector<std::pair<int64_t, int64_t>>>;

WrittenRanges RangesOfParts(const ManagerState& m) {
  WrittenRanges ranges;
  for (const auto& part : m.workers)
    ranges[part->sourceUrl].emplace_back(part->startOffset, part->currentOffset.load());
  return ranges;
}

// True when the parts' recorded offsets hold every byte of a file of `size`.
// The part file's length proves nothing: a file whose last range was written
// first is full length with a hole before that range.
bool PartsHoldFile(const WrittenRanges& ranges, std::u16string_view url, int64_t size,
                   const std::string& partPath) {
  int64_t held = 0;  // bytes 0..held-1 are written
  if (auto it = ranges.find(url); it != ranges.end()) {
    std::vector<std::pair<int64_t, int64_t>> sorted = it->second;
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [start, current] : sorted) {
      if (start > held) break;
      held = std::max(held, current);
    }
  }
  if (held >= size) return true;
  LogPrintf("part file %s is not complete: byte %lld of %lld was never written",
            partPath.c_str(), static_cast<long long>(held), static_cast<long long>(size));
  return false;
}

// True when `a` and `b` are one regular file under two names: where the file
// system cannot rename without replacing, a file takes its name by a link
// and an unlink, and a crash between the two leaves both names.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 &&
         S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Naming NameOneFile(FileSystem& fs, const WrittenRanges& ranges, const std::u16string& url,
                   const std::u16string& folder, const std::u16string& relative,
                   const std::u16string& name, int64_t size, std::u16string* shown) {
  std::string partPath = ToUtf8(JoinLocalPath(folder, relative, name) + u".tmp");
  std::string target = ToUtf8(JoinLocalPath(folder, relative, name));
  int64_t onDisk = 0;
  if (int error = fs.FileSize(partPath, &onDisk)) {
    if (error == ENOENT && fs.Exists(target)) {
      return Naming::kSkipped;  // named by an earlier completion that did not finish
    }
    if (error == ENOENT) {
      LogPrintf("part file %s is missing", partPath.c_str());
    } else {
      LogPrintf("part file %s: %s", partPath.c_str(), strerror(error));
    }
    return Naming::kFailed;
  }
  if (!PartsHoldFile(ranges, url, size, partPath) || !PartFileFits(fs, partPath, onDisk, size))
    return Naming::kFailed;
  shown->clear();
  int n = 1;
  while (true) {
    // The rename never replaces a file: a name that is taken comes back as
    // EEXIST, so the usual case (a free name) costs the rename alone.
    int error = fs.RenameNoReplace(partPath, target);
    if (error == 0) return Naming::kNamed;
    if (error != EEXIST) {
      LogPrintf("cannot rename %s to %s: %s", partPath.c_str(), target.c_str(),
                strerror(error));
      return Naming::kFailed;
    }
    if (shown->empty() && SameFile(partPath, target)) {
      // Named by a link whose unlink a crash cut off: only the part name goes.
      return fs.Remove(partPath) == 0 ? Naming::kNamed : Naming::kFailed;
    }
    bool overwrite = !g_keepExisting.load();
    if (!overwrite && g_askPending.exchange(false)) {
      overwrite = AskYesNo(kOverwriteQuestion, kQuestionCaption);
      if (overwrite) g_keepExisting = false;
    }
    if (overwrite) {
      if (int removeError = fs.Remove(target)) {
        LogPrintf("cannot delete %s: %s", target.c_str(), strerror(removeError));
        ShowMessage(kDeleteFailed, ApplicationTitle);
        return Naming::kStop;
      }
    } else {
      *shown = NumberedFileName(name, n++);
      target = ToUtf8(JoinLocalPath(folder, relative, *shown));
    }
  }
}

}  // namespace

int FinishDownloads(CDownloadManager& manager) {
  FileSystem& fs = CurrentFileSystem();
  const ManagerState& m = manager.Owned();
  const std::u16string downloadFolder = manager.DownloadFolder();
  std::u16string launchPath;
  bool hasLaunch = LaunchFilePath(downloadFolder, manager.RelativeFolder(), LaunchFileName,
                                  &launchPath);
  const WrittenRanges ranges = RangesOfParts(m);
  bool failed = false;
  for (size_t i = 0; i < m.itemUrls.size(); ++i) {
    const std::u16string& url = m.itemUrls[i];
    std::u16string name = FileNameFromUrl(url);
    std::u16string relative;
    if (!RelativeFolderOf(url, &relative)) {
      failed = true;
      continue;
    }
    // No unverified byte takes a final name.
    const NamingGate gate = CheckBeforeNaming(
        manager.Owned(), i, ToUtf8(JoinLocalPath(downloadFolder, relative, name) + u".tmp"));
    if (gate == NamingGate::kInPlace) continue;
    if (gate == NamingGate::kRefused) {
      failed = true;
      continue;
    }
    std::u16string shown;
    Naming result =
        NameOneFile(fs, ranges, url, downloadFolder, relative, name, m.itemSizes[i], &shown);
    if (result == Naming::kStop) return kErrorFinalName;
    if (result == Naming::kFailed) failed = true;
    if (result != Naming::kNamed || shown.empty() || !hasLaunch) continue;
    // The launch file got a numbered name: start the numbered copy.
    if (JoinLocalPath(downloadFolder, relative, name) == launchPath) {
      size_t slash = LaunchFileName.rfind(u'/');
      LaunchFileName = slash == std::u16string::npos
                           ? shown
                           : LaunchFileName.substr(0, slash + 1) + shown;
    }
  }
  return failed ? kErrorFinalName : 0;
}

void ResetCompletionQuestion() {
  g_askPending = true;
  g_keepExisting = true;
}

}  // namespace vespar
