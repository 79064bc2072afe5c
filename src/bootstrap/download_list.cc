#include "src/bootstrap/download_list.h"

#include "src/bootstrap/chunked_body.h"
#include "src/bootstrap/content_list.h"
#include "src/bootstrap/globals.h"
#include "src/bootstrap/listing_head.h"
#include "src/bootstrap/listing_links.h"
#include "src/bootstrap/listing_scanner.h"
#include "src/platform/safe_names.h"
#include "src/net/connection.h"
#include "src/net/http_head.h"
#include "src/net/request_line.h"
#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "src/platform/prompt.h"
#include "src/platform/text.h"

namespace vespar {
namespace {

constexpr size_t kReceiveBuffer = 4096;
// A listing is read whole into memory; a larger length is taken for a broken
// head rather than a folder (64 MiB is some half a million links).
constexpr int64_t kMaxListingBytes = 64 << 20;

void Fail(std::u16string_view text) {
  ShowMessage(std::u16string(text), std::u16string(kCrawlFailedCaption));
}

// Refuses the whole list when any entry would leave the download folder.
bool CheckEntries(const ContentList& list) {
  for (const ContentEntry& entry : list.entries) {
    if (!IsSafeRelativePath(entry.folder)) {
      Fail(u"Invalid folder " + PrintableName(entry.folder) + u"- folder download");
      return false;
    }
    if (entry.name != kEveryFileName && !IsSafeFileName(entry.name)) {
      Fail(u"Invalid file name " + PrintableName(entry.name) + u"- folder download");
      return false;
    }
  }
  return true;
}

// Reads until the head is complete; it must end within the first 4096 bytes.
// False on a receive failure, an early close, a time-out or an oversize head.
bool ReceiveHead(Connection& c, int timeout_ms, std::string* text, size_t* head_end) {
  char buffer[kReceiveBuffer];
  while (true) {
    int n = ReceiveSome(c, buffer, sizeof buffer, timeout_ms);
    if (n <= 0) return false;
    text->append(buffer, static_cast<size_t>(n));
    size_t end = FindHeadEnd(*text);
    if (end != std::string::npos) {
      *head_end = end + 4;
      return *head_end <= kReceiveBuffer;
    }
    if (text->size() >= kReceiveBuffer) return false;
  }
}

bool ReceiveBody(Connection& c, int timeout_ms, int64_t length, std::string* body) {
  char buffer[kReceiveBuffer];
  while (static_cast<int64_t>(body->size()) < length) {
    int n = ReceiveSome(c, buffer, sizeof buffer, timeout_ms);
    if (n <= 0) return false;
    body->append(buffer, static_cast<size_t>(n));
  }
  body->resize(static_cast<size_t>(length));
  return true;
}

}  // namespace

std::string ListingRequest(std::u16string_view folder_path, std::u16string_view host_token,
                           bool secure) {
  std::string request = "GET " + UrlEncode(ToWire(folder_path)) + " HTTP/1.1\r\nHost: " +
                        ToWire(host_token) + "\r\n\r\n";
  ReplaceAll(request, "//", "/");
  // Through a proxy for http: the absolute form, and its credentials.
  std::string origin, authorization;
  if (!secure && !host_token.empty() && HttpProxyFor(u"http://" + std::u16string(host_token) + u"/", &origin,
                                          &authorization)) {
    request.insert(4, origin);
    request.insert(request.size() - 2, authorization);
  }
  return request;
}

namespace {

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// True when `location` names `folder_path` with a "/" added, on the same
// server: the one redirect a listing request follows.
bool IsSlashRedirect(std::string_view location, std::u16string_view host,
                     std::u16string_view folder_path, bool secure) {
  if (folder_path.empty() || folder_path.back() == u'/') return false;
  std::optional<std::string> path = SameServerPath(location, host, secure);
  if (!path || path->find_first_of("?#") != std::string::npos) return false;
  const std::string decoded = UrlDecode(*path);
  const std::u16string wanted = std::u16string(folder_path) + u"/";
  return decoded == ToWire(wanted) || decoded == ToUtf8(wanted);
}

// Reads the body as the head says it ends, at most kMaxListingBytes. 0, or
// a negative CrawlResult with its message shown.
int64_t ReceiveListingBody(Connection& c, const BootstrapOptions& options,
                           const ListingHead& head, std::string* body) {
  const int timeout_ms = options.receiveTimeoutMs;
  if (head.bodyEnd == ListingBodyEnd::kLength) {
    if (ReceiveBody(c, timeout_ms, head.contentLength, body)) return 0;
    Fail(u"Recv failed - folder download");
    return kCrawlRecvFailed;
  }
  ChunkedBody chunked(kMaxListingBytes);
  if (head.bodyEnd == ListingBodyEnd::kChunked) chunked.Feed(*body);
  char buffer[kReceiveBuffer];
  while (true) {
    if (head.bodyEnd == ListingBodyEnd::kChunked) {
      if (chunked.state() == ChunkedBody::State::kDone) break;
      if (chunked.state() == ChunkedBody::State::kBroken) {
        Fail(u"Http parsing error - folder download");
        return kCrawlBodyBroken;
      }
    } else if (static_cast<int64_t>(body->size()) > kMaxListingBytes) {
      Fail(u"Http parsing error - folder download");
      return kCrawlBodyBroken;
    }
    int n = ReceiveSome(c, buffer, sizeof buffer, timeout_ms);
    if (n == 0 && head.bodyEnd == ListingBodyEnd::kClose) return 0;
    if (n <= 0) {
      Fail(u"Recv failed - folder download");
      return kCrawlRecvFailed;
    }
    if (head.bodyEnd == ListingBodyEnd::kChunked) {
      chunked.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    } else {
      body->append(buffer, static_cast<size_t>(n));
    }
  }
  *body = chunked.body();
  return 0;
}

}  // namespace

int64_t CrawlFolder(std::u16string_view base, std::u16string_view folder_path,
                    const BootstrapOptions& options, std::vector<std::u16string>* names,
                    std::u16string* listed_folder) {
  const std::u16string host = GetUrlHost(base);
  const uint16_t port = GetUrlPort(host);
  std::vector<IpAddress> address;
  if (ResolveHost(host, &address) != 1) {
    Fail(u"Can not resolve hostname - folder download");
    return kCrawlCannotResolve;
  }
  std::u16string path(folder_path);
  ListingHead head;
  std::string body;
  for (int redirects = 0;; ++redirects) {
    Connection c;
    ConnectionForUrl(c, base);
    if (OpenSocket(c) != 0) {
      Fail(u"Can not create socket - folder download");
      return kCrawlCannotCreateSocket;
    }
    if (ConnectTimeout(c, port, address, options.connectTimeoutMs) != 0) {
      if (c.lastError == kTlsCertificateRefused) {
        Fail(u"Connect failed - folder download: " + FromUtf8(CertificateRefusalForUrl(base)));
        return kCrawlConnectFailed;
      }
      Fail(u"Connect failed - folder download");
      return kCrawlConnectFailed;
    }
    if (SendAll(c, ListingRequest(path, host, IsHttpsUrl(base))) != 0) {
      Fail(u"Request failed - folder download");
      return kCrawlRequestFailed;
    }

    std::string text;
    size_t head_end = 0;
    if (!ReceiveHead(c, options.receiveTimeoutMs, &text, &head_end)) {
      Fail(u"Recv failed - folder download");
      return kCrawlRecvFailed;
    }
    head = ParseListingHead(std::string_view(text).substr(0, head_end));
    if (head.outcome == ListingHeadOutcome::kNotFound && redirects == 0 &&
        IsRedirect(head.status) && IsSlashRedirect(head.location, host, path, IsHttpsUrl(base))) {
      path += u'/';
      continue;
    }
    if (head.outcome == ListingHeadOutcome::kNotFound) {
      Fail(u"Not found " + std::u16string(folder_path) + u"- folder download");
      return kCrawlNotFound;
    }
    if (head.outcome == ListingHeadOutcome::kOk && head.bodyEnd == ListingBodyEnd::kLength &&
        head.contentLength > kMaxListingBytes) {
      head.outcome = ListingHeadOutcome::kLengthBroken;
    }
    if (head.outcome != ListingHeadOutcome::kOk) {
      Fail(u"Http parsing error - folder download");
      return ListingHeadResultCode(head.outcome);
    }
    body = text.substr(head_end);
    if (int64_t result = ReceiveListingBody(c, options, head, &body); result < 0) return result;
    CloseSocket(c);
    break;
  }

  std::vector<std::u16string> found = ListingFileNames(body, ListingPlace{host, path, IsHttpsUrl(base)});
  for (const std::u16string& name : found) {
    if (!IsSafeFileName(name)) {
      Fail(u"Invalid file name " + PrintableName(name) + u"- folder download");
      return kCrawlUnsafeName;
    }
  }
  if (found.empty()) {
    Fail(u"Not exist file in " + std::u16string(folder_path) + u"- folder download");
    return kCrawlNoFiles;
  }
  names->insert(names->end(), found.begin(), found.end());
  if (listed_folder) *listed_folder = path;
  return head.bodyEnd == ListingBodyEnd::kLength ? head.contentLength
                                                 : static_cast<int64_t>(body.size());
}

int BuildDownloadList(std::u16string_view content_list_url, const BootstrapOptions& options) {
  ContentList list = ParseContentList(content_list_url);
  ContentBaseUrl = list.base;
  if (!CheckEntries(list)) return -1;

  for (const ContentEntry& entry : list.entries) {
    if (entry.name != kEveryFileName) {
      DownloadBases.push_back(list.base);
      DownloadFolders.push_back(entry.folder);
      DownloadNames.push_back(entry.name);
      continue;
    }
    std::u16string path;
    std::vector<std::u16string> names;
    if (CrawlFolder(list.base, u"/" + entry.folder, options, &names, &path) < 0) return -1;
    for (std::u16string& name : names) {
      DownloadBases.push_back(list.base);
      DownloadFolders.push_back(path);
      DownloadNames.push_back(std::move(name));
    }
  }
  return 0;
}

}  // namespace vespar
