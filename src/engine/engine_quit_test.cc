// A quit, and a cancel where the protocol has one, reach every wait of the
// network: the item probe's name look-up, connect, TLS handshake and HEAD on
// the manager thread, a range worker's own look-up, and the look-up of a
// restart's next address. Every limit here is an hour (the handshake's is
// fixed, and shorter), so only the quit or the cancel can end these waits;
// each is given a minute.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "src/engine/engine_test_fixture.h"
#include "src/net/test_peer.h"
#include "tools/serving/fault.h"
#include "tests/support/silent_nameserver.h"

namespace vespar::engine_testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using testing::SilentNameserver;

constexpr int kHourMs = 3600 * 1000;
constexpr DnsWait kHourLongDnsWait{3600, 1};

// Answers host look-ups from fixed entries and sends every address-list
// question to a nameserver that never answers: a worker connects, and the
// manager's look-up of a restart's next address hangs.
class FixedHostsSilentDns : public Resolver {
 public:
  explicit FixedHostsSilentDns(uint16_t silentPort)
      : silent_("127.0.0.1", silentPort, kHourLongDnsWait) {}
  StaticResolver& fixed() { return fixed_; }
  LookupOutcome Resolve(const std::string& host, std::vector<IpAddress>* addresses,
                        const WaitInterrupt* interrupt = nullptr) override {
    return fixed_.Resolve(host, addresses, interrupt);
  }
  LookupOutcome LookupAddresses(const std::string& host, std::vector<IpAddress>* addresses,
                                const WaitInterrupt* interrupt = nullptr) override {
    return silent_.LookupAddresses(host, addresses, interrupt);
  }

 private:
  StaticResolver fixed_;
  DnsServerResolver silent_;
};

// Fixed answers that tell when the first question came.
class SignallingResolver : public StaticResolver {
 public:
  LookupOutcome Resolve(const std::string& host, std::vector<IpAddress>* addresses,
                        const WaitInterrupt* interrupt = nullptr) override {
    asked_.Set();
    return StaticResolver::Resolve(host, addresses, interrupt);
  }
  bool WaitAsked() { return asked_.Wait(30000); }

 private:
  ManualResetEvent asked_;
};

class QuitTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    timings_.connectMs = kHourMs;
    timings_.headMs = kHourMs;
    timings_.receiveMs = kHourMs;
    ASSERT_NE(silent_.port(), 0);
  }

  // Quits the manager, expecting it back within a minute. A quit that hangs
  // ends the test program instead of hanging the suite. The time it took.
  milliseconds QuitWithinAMinute() {
    auto begin = steady_clock::now();
    std::promise<void> done;
    std::thread quitter([&] {
      manager_->Quit();
      done.set_value();
    });
    if (done.get_future().wait_for(seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "Quit did not return";
      std::abort();
    }
    quitter.join();
    const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - begin);
    RecordProperty("quit_ms", static_cast<int>(took.count()));
    return took;
  }

  std::string SilentUrl(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(server_->port()) + path;
  }

  SilentNameserver silent_;
};

TEST_F(QuitTest, QuitReachesEveryWaitOfTheItemProbe) {
  struct Case {
    const char* name;
    // Prepares the server and the resolver; returns the URL to probe.
    std::function<std::string()> prepare;
    // True once the probe waits where the case wants it.
    std::function<bool()> waiting;
  };
  // 127.0.0.2 at the server's port, where connects get no answer.
  std::optional<net_testing::UnansweredAddress> unanswered;
  // A listener that takes the connection and the TLS client's first bytes
  // and answers nothing: the secure connection's handshake waits.
  std::optional<net_testing::BoundSocket> mute;
  int muteAccepted = -1;
  SignallingResolver toSilentListener;
  DnsServerResolver silentDns("127.0.0.1", silent_.port(), kHourLongDnsWait);
  const Case kCases[] = {
      {"a server that takes the HEAD and never answers",
       [&] {
         serving::Fault fault;
         fault.method = serving::FaultMethod::kHead;
         fault.stall_before_head = true;
         server_->SetFault("/a.bin", fault);
         return Url("/a.bin");
       },
       [&] { return server_->WaitForRequests(1); }},
      {"a nameserver that never answers",
       [&] {
         SetResolver(&silentDns);
         return SilentUrl("silent.test", "/a.bin");
       },
       [&] { return silent_.TakeQuestion(); }},
      {"a connect that is never answered",
       [&] {
         unanswered.emplace(server_->port());
         EXPECT_TRUE(unanswered->ready());
         toSilentListener.Add("slow.test", {net_testing::UnansweredAddress::Address()});
         SetResolver(&toSilentListener);
         return SilentUrl("slow.test", "/a.bin");
       },
       // The look-up has answered: the connect comes next.
       [&] { return toSilentListener.WaitAsked(); }},
      {"a secure server that never answers the handshake",
       [&] {
         mute.emplace(4);
         return "https://127.0.0.1:" + std::to_string(mute->port()) + "/a.bin";
       },
       // The client's hello has come: the handshake waits for the answer.
       [&] {
         const timeval limit{30, 0};
         setsockopt(mute->fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
         muteAccepted = accept4(mute->fd(), nullptr, nullptr, SOCK_CLOEXEC);
         if (muteAccepted >= 0)
           setsockopt(muteAccepted, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
         char hello[64];
         return muteAccepted >= 0 && recv(muteAccepted, hello, sizeof hello, 0) > 0;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    server_->AddFile("/a.bin", TestBytes(1000));
    server_->AddFile("/b.bin", TestBytes(1000));
    const std::string url = c.prepare();
    StartManager();
    AddItem(url);
    AddItem(Url("/b.bin"));  // waits in the queue behind the first
    ASSERT_TRUE(c.waiting());
    // At once: far inside any limit of the waits themselves (the shortest,
    // a secure connection's handshake, is kTlsHandshakeMs).
    EXPECT_LT(QuitWithinAMinute().count(), kTlsHandshakeMs / 3);

    // Both items count as probed without success, and nothing is shown.
    EXPECT_EQ(sink_->Count(DLGN_ITEM_PROBED), 2u);
    for (const Message& m : Messages(DLGN_ITEM_PROBED)) EXPECT_EQ(m.lParam, 1);
    EXPECT_EQ(sink_->Count(DLGN_ITEM_ADDED), 0u);
    EXPECT_EQ(sink_->Count(DLGN_ERROR), 0u);
    EXPECT_EQ(sink_->Count(DLGN_SOCKET_ERROR), 0u);
    // The second item was asked at most beside the first (its HEAD in
    // flight), and its answer was never taken.
    EXPECT_LE(server_->RequestCount("/b.bin"), 1u);
    EXPECT_EQ(store_->writes(), 1);
  }
  close(muteAccepted);
}

// A probe asked for after the quit was handled leaves the network alone too.
TEST_F(QuitTest, ItemsAfterAHandledQuitAreNotProbed) {
  serving::Fault fault;
  fault.method = serving::FaultMethod::kHead;
  fault.stall_before_head = true;
  server_->AddFile("/a.bin", TestBytes(1000));
  server_->SetFault("/a.bin", fault);
  // The saved state is read as the thread starts, which holds the thread
  // until the quit and the item are both queued.
  ManualResetEvent reading, gate;
  store_->onRead = [&](CDownloadManager&) {
    reading.Set();
    gate.Wait();
  };
  DownloadListFinished().Set();
  StartManager();
  const bool held = reading.Wait(30000);
  DownloadListFinished().Reset();
  if (!held) gate.Set();
  ASSERT_TRUE(held);
  Post(MGRM_QUIT);
  AddItem(Url("/a.bin"));
  gate.Set();
  // Answered before anything else is posted: no second quit helps it.
  EXPECT_GE(Wait(DLGN_ITEM_PROBED, 0, seconds(60)), 0);
  QuitWithinAMinute();
  EXPECT_EQ(sink_->Count(DLGN_ITEM_PROBED), 1u);
  EXPECT_EQ(Messages(DLGN_ITEM_PROBED)[0].lParam, 1);
  EXPECT_EQ(sink_->Count(DLGN_ERROR), 0u);
  EXPECT_EQ(server_->RequestCount(), 0u);
}

// Quit and cancel reach a range worker while its own look-up waits for a
// nameserver that never answers.
TEST_F(QuitTest, QuitAndCancelReachAWorkersLookUp) {
  static const struct {
    const char* name;
    bool cancel;  // else quit
  } kCases[] = {{"quit", false}, {"cancel, then resume", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    server_->AddFile("/a.bin", TestBytes(3000, 4));
    StaticResolver answers;
    answers.Add("slow.test", {IpAddress::V4(inet_addr("127.0.0.1"))});
    DnsServerResolver silentDns("127.0.0.1", silent_.port(), kHourLongDnsWait);
    SetResolver(&answers);
    StartManager();
    ASSERT_EQ(ProbeAll({SilentUrl("slow.test", "/a.bin")}), 0);
    SetResolver(&silentDns);
    Post(MGRM_START);
    ASSERT_TRUE(silent_.TakeQuestion());
    CPartWorker* part = PartOf(Messages(DLGN_PART_STARTED)[0]);
    if (!c.cancel) {
      QuitWithinAMinute();
      EXPECT_EQ(part->state.load(), PART_STOPPED);
      EXPECT_EQ(store_->writes(), 1);
    } else {
      Post(MGRM_CANCEL_ALL);
      int cancelled = Wait(DLGN_CANCELLED, 0, seconds(60));
      ASSERT_GE(cancelled, 0);
      EXPECT_EQ(part->state.load(), PART_FAILED);
      EXPECT_EQ(manager_->ActiveWorkerCount(), 0);
      SetResolver(&answers);
      Post(MGRM_RESUME);
      ASSERT_GE(Wait(DLGN_ALL_COMPLETE, cancelled), 0);
      EXPECT_EQ(ReadFile(LocalPath("a.bin")), TestBytes(3000, 4));
      EXPECT_EQ(sink_->Count(DLGN_IDLE), 0u);
    }
    EXPECT_EQ(sink_->Count(DLGN_ERROR), 0u);
    EXPECT_EQ(GetRanges("/a.bin").size(), c.cancel ? 1u : 0u);
    manager_.reset();  // before the resolvers go
  }
}

// After a refused connect the manager looks up the next address of the
// part's host; quit and cancel reach it while the nameserver keeps silent.
TEST_F(QuitTest, QuitAndCancelReachTheLookUpOfARestartsAddress) {
  static const struct {
    const char* name;
    bool cancel;  // else quit
  } kCases[] = {{"quit", false}, {"cancel", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    server_->AddFile("/a.bin", TestBytes(2000));
    FixedHostsSilentDns resolver(silent_.port());
    resolver.fixed().Add("slow.test", {IpAddress::V4(inet_addr("127.0.0.1"))});
    SetResolver(&resolver);
    StartManager();
    ASSERT_EQ(ProbeAll({SilentUrl("slow.test", "/a.bin")}), 0);
    ASSERT_TRUE(server_->SetAddressMode(0, serving::AddressMode::kRefuse));
    Post(MGRM_START);
    ASSERT_TRUE(silent_.TakeQuestion());
    CPartWorker* part = PartOf(Messages(DLGN_PART_STARTED)[0]);
    if (!c.cancel) {
      QuitWithinAMinute();
      // The restart that was to follow the look-up is dropped by the quit.
      EXPECT_EQ(part->state.load(), PART_STOPPED);
      EXPECT_EQ(store_->writes(), 1);
    } else {
      Post(MGRM_CANCEL_ALL);
      // The failed run's own end report may come after the cancel, and then
      // it is the one that tells that nothing runs any more (DLGN_IDLE).
      ASSERT_GE(sink_->WaitFor(
                    [](const Message& m) {
                      return m.message == DLGN_CANCELLED || m.message == DLGN_IDLE;
                    },
                    0, seconds(60)),
                0);
      EXPECT_EQ(part->state.load(), PART_FAILED);
      EXPECT_EQ(manager_->ActiveWorkerCount(), 0);
    }
    // The look-up gave no address: the part kept the one it had.
    EXPECT_EQ(ToUtf8(part->connectUrl), SilentUrl("slow.test", "/a.bin"));
    EXPECT_EQ(sink_->Count(DLGN_PART_STARTED), 1u);
    EXPECT_EQ(sink_->Count(DLGN_ERROR), 0u);
    manager_.reset();  // before the resolver goes
  }
}

}  // namespace
}  // namespace vespar::engine_testing
