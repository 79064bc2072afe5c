/*
 * Finds the manifest named in the configuration, fetches it with a size cap and, when a trusted
 * key is given, fetches its ".minisig" file and checks it before parsing. The checked table goes
 * into the global ManifestDigests, keyed by ManifestKey of the content base plus each path, and
 * ManifestInUse is set. Each failure goes through Refuse, which logs, shows the message, resets
 * both globals and returns 1. Both globals are also reset at the start, so a refused run keeps
 * nothing from an earlier one.
 */
#include "src/bootstrap/manifest_load.h"

#include "src/bootstrap/globals.h"
#include "src/bootstrap/manifest.h"
#include "src/bootstrap/manifest_signature.h"
#include "src/bootstrap/words.h"
#include "src/log/log.h"
#include "src/platform/code_page.h"
#include "src/platform/http_client.h"
#include "src/platform/prompt.h"
#include "src/platform/safe_names.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

// Cap for the ".minisig" download.
constexpr size_t kMaxSignatureBytes = 64 * 1024;

// Returns 1 so each caller can write `return Refuse(...)`.
int Refuse(const std::string& text) {
  LogPrintf("%s", text.c_str());
  ShowMessage(FromUtf8(text), FromUtf8(Say(kVerifyFailedCaption)));
  ManifestInUse = false;
  ManifestDigests.clear();
  return 1;
}

// GETs `url` into *body, refusing bodies over `cap`. Empty on success, else
// why not, in words.
std::string Fetch(const std::u16string& url, size_t cap, const BootstrapOptions& options,
                  std::string* body) {
  // Fetch wants `url` in UTF-16; ToWire converts it for the request. The request takes its
  // timeouts from `options`.
  HttpGetRequest request;
  request.url = ToWire(url);
  request.connectTimeoutMs = options.connectTimeoutMs;
  request.stallTimeoutS = options.stallTimeoutS;
  body->clear();
  bool tooLarge = false;
  // A block that would push the body past `cap` is not appended and sets tooLarge.
  HttpGetResult result = HttpGet(request, [&](std::string_view block) {
    if (body->size() + block.size() > cap) {
      tooLarge = true;
      return;
    }
    body->append(block);
  });
  // Network errors are reported first, then a status other than 200, and only then the size cap.
  if (result.error != 0) return Say("network error {}", {std::to_string(result.error)});
  if (result.status != 200) return Say("HTTP status {}", {std::to_string(result.status)});
  if (tooLarge) return Say("larger than {} KiB", {std::to_string(cap / 1024)});
  return {};
}

}  // namespace

std::u16string ManifestLine(std::u16string_view configurationText) {
  std::u16string_view line = FieldOf(configurationText, u'\n', 4);
  size_t equals = line.find(u'=');
  if (equals != std::u16string_view::npos) line = line.substr(equals + 1);
  return std::u16string(TrimSpace(line));
}

std::u16string ManifestUrlFor(std::u16string_view line, std::u16string_view base) {
  // Any "://" makes the line an absolute URL, used as it stands.
  if (line.find(u"://") != std::u16string_view::npos) return std::u16string(line);
  if (!line.empty() && line.front() == u'/') {
    // From the root of the content base's server.
    size_t scheme = base.find(u"://");
    size_t root = scheme == std::u16string_view::npos ? std::u16string_view::npos
                                                      : base.find(u'/', scheme + 3);
    return std::u16string(base.substr(0, root)) + std::u16string(line);
  }
  std::u16string url(base);
  if (!url.empty() && url.back() != u'/') url += u'/';
  return url + std::u16string(line);
}

int LoadManifest(std::string_view trustedKey, const BootstrapOptions& options) {
  ManifestInUse = false;
  ManifestDigests.clear();
  const std::u16string line = ManifestLine(ConfigurationText);
  // A key made only of blanks counts as no key.
  const bool keyed = !TrimSpace(FromUtf8(std::string(trustedKey))).empty();
  if (line.empty()) {
    if (!keyed) return 0;  // nothing asked, nothing checked
    return Refuse(Say("This program trusts a signing key, but the configuration at {} names "
                      "no manifest; nothing was fetched.",
                      {ToUtf8(PrintableName(ConfigurationUrl))}));
  }
  MinisignKey key;
  std::string error;
  // The key is parsed before anything is fetched, so an unusable key stops start-up without
  // network traffic.
  if (keyed && !ParseMinisignKey(trustedKey, &key, &error))
    return Refuse(Say("The trusted key cannot be used: {}.", {error}));

  const std::u16string url = ManifestUrlFor(line, ContentBaseUrl);
  std::string manifest;
  if (std::string why = Fetch(url, kMaxManifestBytes, options, &manifest); !why.empty())
    return Refuse(Say("The manifest {} cannot be read ({}); nothing was fetched.",
                      {ToUtf8(PrintableName(url)), why}));
  if (keyed) {
    const std::u16string sigUrl = url + u".minisig";
    std::string signature;
    if (std::string why = Fetch(sigUrl, kMaxSignatureBytes, options, &signature); !why.empty())
      return Refuse(Say("The manifest's signature {} cannot be read ({}); nothing was fetched.",
                        {ToUtf8(PrintableName(sigUrl)), why}));
    std::string comment;
    // The signature covers the raw downloaded bytes and is checked before parsing, so with a key
    // the parser never sees unverified text.
    if (!VerifyMinisign(manifest, signature, key, &comment, &error))
      return Refuse(Say("The manifest {} is not trusted: {}; nothing was fetched.",
                        {ToUtf8(PrintableName(url)), error}));
    LogPrintf("manifest %s verified with key %s (%s)", ToUtf8(url).c_str(),
              KeyIdText(key.keyId).c_str(), comment.c_str());
  } else {
    LogPrintf("manifest %s is unsigned (no trusted key): it catches damage, not attacks",
              ToUtf8(url).c_str());
  }
  ManifestTable table;
  if (!ParseManifest(manifest, &table, &error))
    return Refuse(Say("The manifest {} cannot be read: {}; nothing was fetched.",
                      {ToUtf8(PrintableName(url)), error}));
  ManifestDigests.reserve(table.size());
  // Each path is joined to the content base and normalised by ManifestKey, the same way download
  // entries are, so a lookup from an entry finds its digest.
  for (const auto& [path, digest] : table) ManifestDigests.emplace(ManifestKey(ContentBaseUrl + FromUtf8(path)), digest);
  // Set only after the table is fully copied.
  ManifestInUse = true;
  return 0;
}

}  // namespace vespar
