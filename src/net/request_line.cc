#include "src/net/request_line.h"

#include "src/net/proxy.h"
#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "src/platform/text.h"

namespace vespar {

namespace {

// The URL after its "http://" or "https://".
std::u16string_view AfterScheme(std::u16string_view url) {
  for (std::u16string_view scheme : {std::u16string_view(u"http://"), std::u16string_view(u"https://")}) {
    if (url.size() >= scheme.size() && ToLowerAscii(url.substr(0, scheme.size())) == scheme) {
      url.remove_prefix(scheme.size());
      break;
    }
  }
  return url;
}

}  // namespace

std::u16string_view UrlTargetPath(std::u16string_view url) {
  std::u16string_view rest = AfterScheme(url);
  size_t slash = rest.find(u'/');
  if (slash == std::u16string_view::npos) return u"/";
  rest.remove_prefix(slash);
  while (rest.size() > 1 && rest[1] == u'/') rest.remove_prefix(1);
  return rest;
}

bool HttpProxyFor(std::u16string_view url, std::string* origin, std::string* authorization) {
  if (IsHttpsUrl(url)) return false;
  const std::u16string token = GetUrlHost(url);
  const std::string name = ToWire(ToLowerAscii(HostNameOfToken(token)));
  ProxyChoice proxy = ChooseProxy(ProxyEnvironment::FromProcess(), false, name, GetUrlPort(token));
  if (proxy.direct) return false;
  const std::u16string_view rest = AfterScheme(url);
  *origin = "http://" + ToWire(ToLowerAscii(rest.substr(0, rest.find(u'/'))));
  authorization->clear();
  if (!proxy.authorization.empty())
    *authorization = "Proxy-Authorization: " + proxy.authorization + "\r\n";
  return true;
}

std::string RequestStart(std::string_view method, std::u16string_view url,
                         TargetEncoding encoding, std::string_view version, RequestForm form,
                         std::u16string_view hostUrl, TargetText text) {
  const std::u16string_view rest = AfterScheme(hostUrl.empty() ? url : hostUrl);
  std::string start(method);
  start += ' ';
  std::string origin, authorization;
  if (form == RequestForm::kOrigin &&
      HttpProxyFor(hostUrl.empty() ? url : hostUrl, &origin, &authorization)) {
    start += origin;
    start += EncodeTarget(UrlTargetPath(url), encoding, text);
    start += ' ';
    start += version;
    start += "\r\nHost: " + ToWire(ToLowerAscii(rest.substr(0, rest.find(u'/')))) + "\r\n";
    return start + authorization;
  }
  if (form == RequestForm::kAbsolute) {
    start += EncodeTarget(url, encoding, text);
  } else {
    start += EncodeTarget(UrlTargetPath(url), encoding, text);
  }
  start += ' ';
  start += version;
  start += "\r\n";
  if (form == RequestForm::kOrigin) start += "Host: " + ToWire(ToLowerAscii(rest.substr(0, rest.find(u'/')))) + "\r\n";
  return start;
}

}  // namespace vespar
