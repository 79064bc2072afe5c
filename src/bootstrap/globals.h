#pragma once

// Process-wide configuration values and the download list. Written only by
// start-up on the main thread, before the manager thread handles any item;
// read afterwards without locks (the posted messages that hand items to the
// engine order the writes before the reads). The one exception is
// LaunchFileName, which the completion step may rename on the manager thread
// before it reports that everything is complete.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/platform/event.h"

namespace vespar {

extern std::u16string ConfigurationUrl;
extern std::u16string ConfigurationText;
extern std::u16string RegionCode;
extern std::u16string LanguageModuleName;
extern std::u16string FolderLayoutFlag;
extern std::u16string ContentBaseUrl;  // the base set last
extern std::u16string LaunchFileName;
extern std::u16string ScriptUrl;
extern std::u16string ScriptErrorText;

// String 10001: window title, message-box caption, resume file name, lock name.
extern std::u16string ApplicationTitle;
extern uint16_t SystemLanguageId;

// The download list: entry i stands for DownloadBases[i] + DownloadFolders[i]
// + DownloadNames[i]. Each entry keeps the content base it was listed under,
// so a second list (the contents script's) cannot change the URLs of the
// first one's entries.
extern std::vector<std::u16string> DownloadBases;
extern std::vector<std::u16string> DownloadFolders;
extern std::vector<std::u16string> DownloadNames;

// Full URL of entry i.
std::u16string DownloadEntryUrl(size_t i);

// The manifest, once start-up has read (and, under a trusted key, verified)
// it: the SHA-256 of each file it lists, by the file's full URL (the content
// base followed by the manifest's path). ManifestInUse is false, and the
// table empty, when the configuration names no manifest: nothing is checked.
using Sha256Digest = std::array<uint8_t, 32>;
extern bool ManifestInUse;
extern std::unordered_map<std::u16string, Sha256Digest> ManifestDigests;

// The key of `url` in ManifestDigests: the URL with every run of "/" after
// its "scheme://" made one, so an entry listed from a folder ("base" +
// "/client/" + name) finds the manifest's "client/name".
std::u16string ManifestKey(std::u16string_view url);

// The digest the manifest gives for `url`; null when it lists no such file.
const Sha256Digest* ManifestDigestFor(const std::u16string& url);

// Set by start-up once the download list is final (after the contents
// script), so readers on other threads may read it.
ManualResetEvent& DownloadListFinished();

}  // namespace vespar
