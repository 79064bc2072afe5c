/*
 * Checks each entry of the download list against the manifest after start-up and the script step
 * have run, and refuses when the configuration names no manifest. Each entry goes through the same
 * tests in order: a safe name and relative folder, a manifest digest, presence in the chosen
 * folder, then a digest match. Every failing entry prints one line, and a summary line follows.
 * The exit status is 0 only when no entry failed.
 */
#include "src/console/verify_mode.h"

#include <filesystem>
#include <string>

#include "src/app/console_text.h"
#include "src/app/startup.h"
#include "src/bootstrap/globals.h"
#include "src/engine/file_hash.h"
#include "src/engine/file_naming.h"
#include "src/engine/local_path.h"
#include "src/platform/code_page.h"
#include "src/platform/paths.h"
#include "src/platform/prompt.h"

namespace vespar {
namespace {

// Writes the bytes as they are, so a '%' in a file name is never taken as a format sign.
void Print(std::FILE* out, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
}

// An empty folder means the downloads folder; when the absolute path cannot be made, the path as
// given is normalised instead.
std::u16string FolderToCheck(const std::string& folder) {
  std::string chosen = folder.empty() ? DownloadsFolder() : folder;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(chosen, error);
  if (error) absolute = chosen;
  return NormaliseFolder(FromUtf8(absolute.lexically_normal().string()));
}

}  // namespace

int RunVerifyMode(const ConsoleOptions& options, std::FILE* out,
                  const BootstrapOptions& bootstrap) {
  ConfigurationUrl = ChooseConfigurationUrl(FromUtf8(options.configUrl));
  if (RunStartup(bootstrap, FetchFailureText::kNumberAndCause).outcome != StartupOutcome::kReady)
    return 1;
  if (RunScriptStep(bootstrap) != 0) {
    ShowMessage(ScriptErrorText, ApplicationTitle);
    return 1;
  }
  if (!ManifestInUse) {
    ShowMessage(FromUtf8(Tr("The configuration names no manifest: there is nothing to verify against.")),
                ApplicationTitle);
    return 1;
  }
  const std::u16string folder = FolderToCheck(options.folder);
  size_t bad = 0;
  for (size_t i = 0; i < DownloadNames.size(); ++i) {
    const std::u16string url = DownloadEntryUrl(i);
    const std::u16string name = FileNameFromUrl(url);
    std::u16string relative;
    // An unsafe name or URL counts as bad without any path being built or touched on disk.
    if (!IsSafeFileName(name) || !RelativeFolderOf(url, &relative)) {
      Print(out, Fill(Tr("unsafe: {}"), {ToUtf8(url)}));
      ++bad;
      continue;
    }
    const std::string shown = ToUtf8(relative + name);
    // A null digest means the manifest has no line for this URL.
    const Sha256Digest* want = ManifestDigestFor(url);
    if (want == nullptr) {
      Print(out, Fill(Tr("not in the manifest: {}"), {shown}));
      ++bad;
      continue;
    }
    const std::string path = ToUtf8(JoinLocalPath(folder, relative, name));
    int64_t size = 0;
    if (!std::filesystem::exists(path)) {
      Print(out, Fill(Tr("missing: {}"), {shown}));
      ++bad;
    } else if (!FileHasDigest(path, *want, &size)) {
      Print(out, Fill(Tr("differs: {}"), {shown}));
      ++bad;
    }
  }
  const std::string count = std::to_string(DownloadNames.size());
  // With 10 files and 2 bad, this prints "2 of 10 files do not match the manifest".
  Print(out, bad == 0 ? Fill(Tr("all {} files match the manifest"), {count})
                      : Fill(Tr("{} of {} files do not match the manifest"),
                             {std::to_string(bad), count}));
  std::fflush(out);
  return bad == 0 ? 0 : 1;
}

}  // namespace vespar
