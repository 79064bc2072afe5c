/*
 * Checks the host rotation against a StaticResolver with fixed answers: the results and order of
 * ListAddresses, how ResolveSource turns through a host's addresses with the shared counter, the
 * URLs it leaves as they are, and the fixed second address of AnotherSource. The fixture resets
 * the counter before each test, so the expected addresses below follow from counter values 0, 1, 2
 * and so on.
 */
#include "src/engine/source_rotation.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "src/platform/code_page.h"
#include "src/platform/resolver.h"

namespace vespar {
namespace {

IpAddress Ip(const char* text) {
  IpAddress a;
  IpAddress::Parse(text, &a);
  return a;
}

class SourceRotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hosts answer with one, three or mixed-family addresses; dual.example mixes IPv4 and IPv6
    // to show that the answer order is kept across families.
    resolver_.Add("cdn.example", {Ip("10.0.0.1"), Ip("10.0.0.2"), Ip("10.0.0.3")});
    resolver_.Add("one.example", {Ip("10.9.9.9")});
    resolver_.Add("dual.example", {Ip("10.0.0.4"), Ip("2001:db8::4"), Ip("10.0.0.5")});
    resolver_.Add("v6.example", {Ip("2001:db8::6")});
    SetResolver(&resolver_);
    SetRotationCounterForTesting(0);
  }
  // Unsets the resolver, which points at this fixture's own member.
  void TearDown() override { SetResolver(nullptr); }

  StaticResolver resolver_;
};

TEST_F(SourceRotationTest, ListAddresses) {
  static const struct {
    const char16_t* host;
    int result;
    std::vector<std::u16string> list;
  } kCases[] = {
      {u"cdn.example", 1, {u"10.0.0.1", u"10.0.0.2", u"10.0.0.3"}},
      {u"127.0.0.5", 1, {u"127.0.0.5"}},            // no letter: itself
      {u"127.0.0.5:8080", 1, {u"127.0.0.5:8080"}},  // a port stays in the text
      {u"unknown.example", -1, {}},
      {u"cdn.example:8080", -1, {}},  // the look-up of "host:port" finds nothing
      // Both families in the resolver's order, IPv6 in brackets as a URL writes it.
      {u"dual.example", 1, {u"10.0.0.4", u"[2001:db8::4]", u"10.0.0.5"}},
      {u"v6.example", 1, {u"[2001:db8::6]"}},
      {u"[fe80::a]", 1, {u"[fe80::a]"}},            // a literal: itself
      {u"[::1]:8080", 1, {u"[::1]:8080"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(ToUtf8(c.host));
    std::vector<std::u16string> list;
    EXPECT_EQ(ListAddresses(c.host, &list), c.result);
    EXPECT_EQ(list, c.list);
  }
  // A failing look-up reports 0, as opposed to -1 for a look-up that found no address.
  resolver_.FailLookups(true);
  std::vector<std::u16string> list;
  EXPECT_EQ(ListAddresses(u"cdn.example", &list), 0);
}

TEST_F(SourceRotationTest, ConsecutiveRestartsGetTheAddressesInTurn) {
  const char16_t* kUrl = u"http://cdn.example/full/cdn.example/a.bin";
  // The host text inside the path stays as it is.
  EXPECT_EQ(ResolveSource(kUrl), u"http://10.0.0.1/full/cdn.example/a.bin");
  EXPECT_EQ(ResolveSource(kUrl), u"http://10.0.0.2/full/cdn.example/a.bin");
  EXPECT_EQ(ResolveSource(kUrl), u"http://10.0.0.3/full/cdn.example/a.bin");
  // Counter 3 wraps: 3 % 3 = 0 picks the first address again, and four calls leave the counter at
  // 4.
  EXPECT_EQ(ResolveSource(kUrl), u"http://10.0.0.1/full/cdn.example/a.bin");
  EXPECT_EQ(RotationCounter(), 4);
}

TEST_F(SourceRotationTest, RestartsTurnOverBothFamilies) {
  EXPECT_EQ(ResolveSource(u"http://dual.example/a.bin"), u"http://10.0.0.4/a.bin");
  // Counter values 0, 1 and 2 pick the three answers in order; the bracketed IPv6 form goes into
  // the URL as listed, and the https scheme is kept.
  EXPECT_EQ(ResolveSource(u"http://dual.example/a.bin"), u"http://[2001:db8::4]/a.bin");
  EXPECT_EQ(ResolveSource(u"https://dual.example/a.bin"), u"https://10.0.0.5/a.bin");
  // A one-address host: counter 3 % 1 = 0.
  EXPECT_EQ(ResolveSource(u"http://v6.example/a.bin"), u"http://[2001:db8::6]/a.bin");
}

TEST_F(SourceRotationTest, UrlsThatStayUnchanged) {
  static const struct {
    const char16_t* url;
    bool advances;
  } kCases[] = {
      {u"http://cdn.example:8080/a.bin", false},  // a port: the look-up fails
      {u"http://unknown.example/a.bin", false},
      {u"http://CDN.example/a.bin", true},   // found, but not written in lower case
      {u"http://10.1.2.3/a.bin", true},      // an address is its own one entry
      {u"http://[2001:db8::9]:81/a.bin", true},
      {u"http://cdn.example", false},        // no "/" after the host: no host token
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(ToUtf8(c.url));
    int32_t before = RotationCounter();
    EXPECT_EQ(ResolveSource(c.url), c.url);
    // The counter advances whenever the look-up gave a list, even where the replacement then
    // changes nothing (an address replaced by itself, or a host not written in lower case).
    EXPECT_EQ(RotationCounter() - before, c.advances ? 1 : 0);
  }
}

TEST_F(SourceRotationTest, SharedCounterSpreadsDifferentHosts) {
  EXPECT_EQ(ResolveSource(u"http://one.example/x"), u"http://10.9.9.9/x");
  // one.example used counter 0 (0 % 1 = 0), so cdn.example gets counter 1 and its second address.
  EXPECT_EQ(ResolveSource(u"http://cdn.example/x"), u"http://10.0.0.2/x");
}

}  // namespace
}  // namespace vespar

namespace vespar {
namespace {

TEST_F(SourceRotationTest, AnotherSourceIsTheSecondAddress) {
  static const struct {
    const char16_t* url;
    const char16_t* want;
  } kCases[] = {
      {u"http://cdn.example/cdn.example/a.bin", u"http://10.0.0.2/cdn.example/a.bin"},
      {u"http://one.example/a.bin", u"http://one.example/a.bin"},  // no other server
      {u"http://10.1.2.3/a.bin", u"http://10.1.2.3/a.bin"},
      {u"http://unknown.example/a.bin", u"http://unknown.example/a.bin"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(ToUtf8(c.url));
    EXPECT_EQ(AnotherSource(c.url), c.want);
  }
  // AnotherSource always takes list[1] and leaves the counter at its reset value.
  EXPECT_EQ(RotationCounter(), 0);
}

}  // namespace
}  // namespace vespar
