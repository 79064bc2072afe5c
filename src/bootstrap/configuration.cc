#include "src/bootstrap/configuration.h"

#include "src/bootstrap/download_list.h"
#include "src/bootstrap/globals.h"
#include "src/platform/safe_names.h"
#include "src/net/target_encoding.h"
#include "src/net/url.h"
#include "src/log/log.h"
#include "src/platform/clock.h"
#include "src/platform/code_page.h"
#include "src/platform/http_client.h"
#include "src/platform/prompt.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

// A configuration is a few hundred bytes; a longer answer is not one.
constexpr size_t kMaxConfigurationBytes = 1 << 20;

std::string LineValue(std::u16string_view text, size_t index) {
  std::u16string_view line = FieldOf(text, u'\n', index);
  size_t equals = line.find(u'=');
  if (equals != std::u16string_view::npos) line = line.substr(equals + 1);
  return ToWire(TrimSpace(line));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    size_t length = 0;
    char32_t low = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, low = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, low = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, low = 0x10000;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    char32_t c = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    if (c < low || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// "http://host:port" names no path (SplitUrl would take the host for one).
bool HasNoPath(std::u16string_view url) {
  const size_t scheme = url.find(u"//");
  return scheme != std::u16string_view::npos &&
         url.find(u'/', scheme + 2) == std::u16string_view::npos;
}

}  // namespace

std::u16string DecodeConfiguration(std::string_view body) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (body.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    body.remove_prefix(kByteOrderMark.size());
    return FromUtf8(body);  // a mark says UTF-8 whatever follows
  }
  return IsValidUtf8(body) ? FromUtf8(body) : FromWire(body);
}

int FetchConfiguration(std::u16string_view url, const BootstrapOptions& options) {
  ConfigurationText.clear();
  UrlParts parts = SplitUrl(url);
  if (HasNoPath(url)) {
    parts.path = "/";
    parts.pathText = u"/";
  }
  // The time as query keeps caches on the way from answering with an old copy.
  // Its final line feed stays out: servers that refuse control characters in a
  // request target answer 400 to it, and the query's content does not matter.
  std::string stamp = CTimeText(NowLocal());
  while (!stamp.empty() && (stamp.back() == '\n' || stamp.back() == '\r')) stamp.pop_back();
  const std::u16string& path = parts.pathText;

  // The body is decoded once whole, so a character split between two blocks
  // stays intact.
  std::string body;
  auto fetch = [&](TargetEncoding encoding) {
    HttpGetRequest request;
    const std::string path_bytes = encoding == TargetEncoding::kUtf8 ? ToUtf8(path) : parts.path;
    request.url = (parts.secure ? "https://" : "http://") + parts.host + ":" + std::to_string(parts.port) + path_bytes + "?" +
                  stamp;
    request.agent = "Download";
    request.connectTimeoutMs = options.connectTimeoutMs;
    request.stallTimeoutS = options.stallTimeoutS;
    request.maxBodyBytes = kMaxConfigurationBytes;
    body.clear();
    return HttpGet(request, [&body](std::string_view block) { body += block; });
  };
  TargetEncoding encoding = TargetEncodingForUrl(url);
  HttpGetResult result = fetch(encoding);
  if (result.error == 0 && ShouldRetryInUtf8(result.status, path, encoding)) {
    HttpGetResult again = fetch(TargetEncoding::kUtf8);
    if (again.error == 0 && again.status != 404 && again.status != 400) {
      RememberUtf8Host(url);
      result = again;
    }
  }
  if (result.error == kHttpBodyTooLarge)
    LogPrintf("the configuration at %s is larger than %zu bytes; it is not read",
              ToUtf8(PrintableName(url)).c_str(), kMaxConfigurationBytes);
  if (result.error != 0) return result.error;
  if (result.status != 200) return result.status;
  ConfigurationText = DecodeConfiguration(body);
  return 0;
}

std::string ParseConfiguration(std::u16string_view text) {
  std::string flag = LineValue(text, 0);
  std::string first = LineValue(text, 1);
  std::string second = LineValue(text, 2);
  std::string launch = LineValue(text, 3);
  std::string tail = "|" + flag + "|" + first + second;
  if (!launch.empty()) tail += "|" + launch;
  return tail;
}

std::vector<std::u16string> SplitStartupDescriptor(std::u16string_view descriptor) {
  std::vector<std::u16string> fields;
  size_t start = 0;
  while (start <= descriptor.size()) {
    size_t bar = descriptor.find(u'|', start);
    size_t end = bar == std::u16string_view::npos ? descriptor.size() : bar;
    if (end > start) fields.emplace_back(descriptor.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

int ApplyStartupDescriptor(std::u16string_view descriptor, const BootstrapOptions& options) {
  std::vector<std::u16string> fields = SplitStartupDescriptor(descriptor);
  if (fields.size() != 4 && fields.size() != 5) {
    // An empty file, a single word or bytes that are not text: say so instead
    // of ending without a word.
    std::u16string text = u"The configuration at " + PrintableName(ConfigurationUrl) +
                          u" holds no download list";
    LogPrintf("%s", ToUtf8(text).c_str());
    ShowMessage(text, u"DownList Failed");
    return 1;
  }
  RegionCode = fields[0];
  LanguageModuleName = fields[1];
  FolderLayoutFlag = fields[2];
  // The launch file is started from the download folder at the end; a path
  // that leaves it is refused before anything is fetched.
  if (fields.size() == 5 && !IsSafeRelativePath(fields[4])) {
    ShowMessage(u"Invalid launch file name " + PrintableName(fields[4]), std::u16string(kCrawlFailedCaption));
    return 1;
  }
  if (BuildDownloadList(fields[3], options) != 0) return 1;
  if (fields.size() == 5) LaunchFileName = fields[4];
  if (options.resolveLanguage && !options.resolveLanguage()) return 1;
  return 0;
}

}  // namespace vespar
