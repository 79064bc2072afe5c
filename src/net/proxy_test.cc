#include "src/net/proxy.h"

#include <gtest/gtest.h>

namespace vespar {
namespace {

TEST(ProxyTest, ChoosesTheProxyPerHostAsTheEnvironmentSays) {
  static const struct {
    const char* name;
    ProxyEnvironment env;
    bool secure;
    const char* host;
    uint16_t port;
    const char* proxy;  // "host:port", or "" for direct
  } kCases[] = {
      {"no proxy set", {"", "", ""}, false, "files.example", 80, ""},
      {"http proxy for http", {"http://proxy.lan:3128", "", ""}, false, "files.example", 80,
       "proxy.lan:3128"},
      {"no https proxy for https", {"http://proxy.lan:3128", "", ""}, true, "files.example", 443,
       ""},
      {"https proxy for https", {"", "proxy.lan:8080", ""}, true, "files.example", 443,
       "proxy.lan:8080"},
      {"proxy without scheme or port", {"proxy.lan", "", ""}, false, "a.example", 80,
       "proxy.lan:80"},
      {"IPv6 proxy", {"http://[::1]:3128/", "", ""}, false, "a.example", 80, "::1:3128"},
      {"localhost always direct", {"http://p:1", "", ""}, false, "localhost", 80, ""},
      {"loopback v4 always direct", {"http://p:1", "", ""}, false, "127.0.0.2", 80, ""},
      {"loopback v6 always direct", {"http://p:1", "", ""}, false, "[::1]", 80, ""},
      {"a name resolving to loopback is proxied", {"http://p:1", "", ""}, false, "localhost.lan",
       80, "p:1"},
      {"star", {"http://p:1", "", "*"}, false, "a.example", 80, ""},
      {"name and its sub-domains", {"http://p:1", "", "x.org, example.com"}, false,
       "cdn.Example.COM", 80, ""},
      {"the name itself", {"http://p:1", "", "example.com"}, false, "example.com", 80, ""},
      {"not a suffix of a longer label", {"http://p:1", "", "example.com"}, false,
       "badexample.com", 80, "p:1"},
      {"leading dot: sub-domains only", {"http://p:1", "", ".example.com"}, false, "example.com",
       80, "p:1"},
      {"leading dot matches a sub-domain", {"http://p:1", "", ".example.com"}, false,
       "a.example.com", 80, ""},
      {"star dot", {"http://p:1", "", "*.example.com"}, false, "a.example.com", 80, ""},
      {"port must match", {"http://p:1", "", "example.com:8080"}, false, "example.com", 80,
       "p:1"},
      {"port matches", {"http://p:1", "", "example.com:8080"}, false, "example.com", 8080, ""},
      {"IP literal", {"http://p:1", "", "10.1.2.3"}, false, "10.1.2.3", 80, ""},
      {"IP literal other", {"http://p:1", "", "10.1.2.3"}, false, "10.1.2.4", 80, "p:1"},
      {"CIDR", {"http://p:1", "", "10.0.0.0/8"}, false, "10.200.0.1", 80, ""},
      {"CIDR outside", {"http://p:1", "", "10.0.0.0/8"}, false, "11.0.0.1", 80, "p:1"},
      {"CIDR v6", {"http://p:1", "", "fd00::/8"}, false, "[fd12::1]", 80, ""},
      {"an IP entry is no name", {"http://p:1", "", "10.0.0.0/8"}, false, "ten.example", 80,
       "p:1"},
      {"a block without its length is no block", {"http://p:1", "", "10.0.0.0/"}, false,
       "11.0.0.1", 80, "p:1"},
      {"a block whose length is no number", {"http://p:1", "", "10.0.0.0/x8"}, false,
       "11.0.0.1", 80, "p:1"},
      {"an entry that names only a port", {"http://p:1", "", ":8080, .x"}, false, "a.example",
       8080, "p:1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ProxyChoice choice = ChooseProxy(c.env, c.secure, c.host, c.port);
    EXPECT_EQ(choice.direct, std::string(c.proxy).empty());
    EXPECT_EQ(choice.direct ? std::string() : choice.host + ":" + std::to_string(choice.port),
              c.proxy);
  }
}

TEST(ProxyTest, CredentialsGoAsBasicAuthorisation) {
  ProxyChoice choice =
      ChooseProxy({"http://us%40er:p%3Ass@proxy.lan:3128", "", ""}, false, "a.example", 80);
  EXPECT_EQ(choice.authorization, "Basic dXNAZXI6cDpzcw==");  // us@er:p:ss
  EXPECT_EQ(choice.host, "proxy.lan");
  EXPECT_EQ(ChooseProxy({"http://proxy.lan:3128", "", ""}, false, "a.example", 80).authorization,
            "");
}

}  // namespace
}  // namespace vespar
