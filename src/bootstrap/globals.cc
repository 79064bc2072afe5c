/*
 * Defines the process-wide configuration strings, the three parallel download-list vectors and the
 * manifest table. It also provides helpers that turn an entry or a URL into its full URL or its
 * manifest key. The event is a function-local static, so every caller shares the one instance.
 */
#include "src/bootstrap/globals.h"

namespace vespar {

std::u16string ConfigurationUrl;
std::u16string ConfigurationText;
std::u16string RegionCode;
std::u16string LanguageModuleName;
std::u16string FolderLayoutFlag;
std::u16string ContentBaseUrl;
std::u16string LaunchFileName;
std::u16string ScriptUrl;
std::u16string ScriptErrorText;
std::u16string ApplicationTitle;
uint16_t SystemLanguageId = 0;

std::vector<std::u16string> DownloadBases;
std::vector<std::u16string> DownloadFolders;
std::vector<std::u16string> DownloadNames;

bool ManifestInUse = false;
std::unordered_map<std::u16string, Sha256Digest> ManifestDigests;

std::u16string ManifestKey(std::u16string_view url) {
  size_t scheme = url.find(u"://");
  size_t from = scheme == std::u16string_view::npos ? 0 : scheme + 3;
  std::u16string key(url.substr(0, from));
  for (size_t i = from; i < url.size(); ++i) {
    if (url[i] == u'/' && !key.empty() && key.back() == u'/' && key.size() > from) continue;
    key += url[i];
  }
  return key;
}

const Sha256Digest* ManifestDigestFor(const std::u16string& url) {
  auto found = ManifestDigests.find(ManifestKey(url));
  return found == ManifestDigests.end() ? nullptr : &found->second;
}

std::u16string DownloadEntryUrl(size_t i) {
  // An index past either vector gives an empty URL. An index without its own base falls back to
  // ContentBaseUrl.
  if (i >= DownloadNames.size() || i >= DownloadFolders.size()) return {};
  std::u16string base = i < DownloadBases.size() ? DownloadBases[i] : ContentBaseUrl;
  return base + DownloadFolders[i] + DownloadNames[i];
}

ManualResetEvent& DownloadListFinished() {
  static ManualResetEvent event;
  return event;
}

}  // namespace vespar
