#include "src/net/request_line.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace vespar {
namespace {

TEST(RequestLineTest, OriginFormCarriesThePathAndAHostLine) {
  testing::ScopedEnv env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"})
    env.Set(name, nullptr);
  static const struct {
    const char* name;
    const char16_t* url;
    TargetEncoding encoding;
    RequestForm form;
    const char* start;
    TargetText text = TargetText::kName;
  } kCases[] = {
      {"plain", u"http://127.0.0.1:8080/client/a.bin", TargetEncoding::kWireCodePage,
       RequestForm::kOrigin, "HEAD /client/a.bin HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n"},
      {"no port, upper-case scheme and host", u"HTTP://Cdn.Example.COM/a.bin",
       TargetEncoding::kWireCodePage, RequestForm::kOrigin,
       "HEAD /a.bin HTTP/1.0\r\nHost: cdn.example.com\r\n"},
      // A crawled entry's URL has "//" between the host and its folder.
      {"doubled slash after the host", u"http://h:81//full/client/a b.bin",
       TargetEncoding::kWireCodePage, RequestForm::kOrigin,
       "HEAD /full/client/a%20b.bin HTTP/1.0\r\nHost: h:81\r\n"},
      {"wire code page", u"http://h/게임/가.dat", TargetEncoding::kWireCodePage,
       RequestForm::kOrigin, "HEAD /%B0%D4%C0%D3/%B0%A1.dat HTTP/1.0\r\nHost: h\r\n"},
      {"utf-8", u"http://h/가.dat", TargetEncoding::kUtf8, RequestForm::kOrigin,
       "HEAD /%EA%B0%80.dat HTTP/1.0\r\nHost: h\r\n"},
      {"query encoded as before", u"http://www.h.com/a.zip?v=1", TargetEncoding::kUtf8,
       RequestForm::kOrigin, "HEAD /a.zip%3Fv%3D1 HTTP/1.0\r\nHost: www.h.com\r\n"},
      {"no path at all", u"http://h:8080", TargetEncoding::kUtf8, RequestForm::kOrigin,
       "HEAD / HTTP/1.0\r\nHost: h:8080\r\n"},
      {"https", u"HTTPS://Cdn.H:8443//a.bin", TargetEncoding::kWireCodePage, RequestForm::kOrigin,
       "HEAD /a.bin HTTP/1.0\r\nHost: cdn.h:8443\r\n"},
      {"IPv6 literal", u"http://[2001:DB8::1]:8080/a.bin", TargetEncoding::kWireCodePage,
       RequestForm::kOrigin, "HEAD /a.bin HTTP/1.0\r\nHost: [2001:db8::1]:8080\r\n"},
      {"absolute form for a proxy", u"http://h:81//full/a.bin", TargetEncoding::kWireCodePage,
       RequestForm::kAbsolute, "HEAD http://h:81//full/a.bin HTTP/1.0\r\n"},
      // Where a redirect pointed: escapes, "?" and the query as the server
      // wrote them; blanks and characters outside ASCII encoded.
      {"as sent: query and escapes kept", u"https://cdn.h/p/a+b.bin?sig=x%2By&e=1",
       TargetEncoding::kWireCodePage, RequestForm::kOrigin,
       "HEAD /p/a+b.bin?sig=x%2By&e=1 HTTP/1.0\r\nHost: cdn.h\r\n", TargetText::kAsSent},
      {"as sent: a listed folder's characters", u"http://h/게임/b c.bin?t=%2B1",
       TargetEncoding::kWireCodePage, RequestForm::kOrigin,
       "HEAD /%B0%D4%C0%D3/b%20c.bin?t=%2B1 HTTP/1.0\r\nHost: h\r\n", TargetText::kAsSent},
      {"as sent, in UTF-8", u"http://h/게임/b.bin?t=1", TargetEncoding::kUtf8,
       RequestForm::kOrigin, "HEAD /%EA%B2%8C%EC%9E%84/b.bin?t=1 HTTP/1.0\r\nHost: h\r\n",
       TargetText::kAsSent},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RequestStart("HEAD", c.url, c.encoding, "HTTP/1.0", c.form, {}, c.text), c.start);
  }
}

// A host the environment sends through a proxy gets the absolute form, its
// Host line and the proxy's credentials; https (tunnelled) and hosts that
// stay direct keep the origin form.
TEST(RequestLineTest, ProxiedHttpHostsGetTheAbsoluteForm) {
  testing::ScopedEnv env;
  env.Set("HTTP_PROXY", nullptr);
  env.Set("HTTPS_PROXY", nullptr);
  env.Set("http_proxy", "http://us%40er:pw@proxy.lan:3128");
  env.Set("https_proxy", "http://proxy.lan:3128");
  env.Set("no_proxy", "direct.example,2001:db8::7");
  static const struct {
    const char* name;
    const char16_t* url;
    const char* start;
  } kCases[] = {
      {"proxied http", u"http://Cdn.Example.COM:81//full/a b.bin",
       "GET http://cdn.example.com:81/full/a%20b.bin HTTP/1.0\r\nHost: cdn.example.com:81\r\n"
       "Proxy-Authorization: Basic dXNAZXI6cHc=\r\n"},
      {"https goes through the tunnel", u"https://cdn.example.com/a.bin",
       "GET /a.bin HTTP/1.0\r\nHost: cdn.example.com\r\n"},
      {"no_proxy", u"http://direct.example/a.bin",
       "GET /a.bin HTTP/1.0\r\nHost: direct.example\r\n"},
      {"loopback", u"http://127.0.0.1:8080/a.bin",
       "GET /a.bin HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n"},
      {"proxied IPv6 literal", u"http://[2001:db8::5]:81/a.bin",
       "GET http://[2001:db8::5]:81/a.bin HTTP/1.0\r\nHost: [2001:db8::5]:81\r\n"
       "Proxy-Authorization: Basic dXNAZXI6cHc=\r\n"},
      {"no_proxy IPv6 literal", u"http://[2001:db8::7]/a.bin",
       "GET /a.bin HTTP/1.0\r\nHost: [2001:db8::7]\r\n"},
      {"IPv6 loopback", u"http://[::1]:8080/a.bin",
       "GET /a.bin HTTP/1.0\r\nHost: [::1]:8080\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RequestStart("GET", c.url, TargetEncoding::kWireCodePage, "HTTP/1.0"), c.start);
  }
}

}  // namespace
}  // namespace vespar
