// vespar-console with several small files in flight, against nginx: the part
// pool (--parts) takes the next files while each file is one part. A stop
// saves the parts of every file in flight and the next run finishes each one
// intact; a file whose GET fails holds up none of the others.

#include <signal.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/resume_format.h"
#include "src/platform/code_page.h"
#include "tests/console_e2e.h"
#include "tests/support/nginx.h"

namespace vespar {
namespace {

using namespace e2e;

constexpr size_t kKiB = 1024;

class ConsoleInFlightTest : public ::testing::Test {
 protected:
  // Serves `names` below /client/ with their listing; `directives` go into
  // nginx's server block.
  void Serve(const std::vector<std::string>& names, size_t size, const std::string& directives) {
    std::string listing =
        "<html><head><title>/client/</title></head><body><H1>/client/</H1><hr><pre>"
        "<A HREF=\"/\">[To Parent Directory]</A><br><br>";
    for (size_t i = 0; i < names.size(); ++i) {
      WriteFile(files() / "client" / names[i], Pattern(size + i, static_cast<unsigned>(i + 1)));
      listing += "  1/2/2026  9:00 AM " + std::to_string(size + i) + " <A HREF=\"/client/" +
                 names[i] + "\">" + names[i] + "</A><br>";
    }
    WriteFile(temp_.path() / "listings" / "client" / "index.html", listing + "</pre><hr></body></html>");
    nginx_ = std::make_unique<testing::NginxServer>(files().string());
    nginx_->SetServerDirectives("    location ~ /$ { root " + (temp_.path() / "listings").string() +
                                "; try_files ${uri}index.html =404; }\n" + directives);
    std::string error;
    ASSERT_TRUE(nginx_->Start(&error)) << error;
    base_ = "http://127.0.0.1:" + std::to_string(nginx_->port()) + "/";
    WriteFile(files() / "vespar.ini", "r\r\n" + base_ + "\r\nclient/*.*\r\n\r\n");
  }
  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args = {ConsoleBinary(), "--config-url", base_ + "vespar.ini",
                                     "--folder", folder().string(), "--no-launch"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  fs::path files() const { return temp_.path() / "files"; }
  fs::path folder() const { return temp_.path() / "download"; }
  fs::path home() const { return temp_.path() / "home"; }
  fs::path resumeFile() const {
    return home() / "documents" / "Vespar Downloader" / "Vespar Downloader.qzx";
  }

  TempDir temp_;
  std::unique_ptr<testing::NginxServer> nginx_;
  std::string base_;
};

TEST_F(ConsoleInFlightTest, StoppedWithThreeFilesInFlightTheNextRunFinishesEach) {
  const std::vector<std::string> names = {"a.dat", "b.dat", "c.dat", "d.dat"};
  // Slow enough that a stop finds the first three running.
  Serve(names, 768 * kKiB, "    location /client/ { limit_rate 128k; }\n");
  Child console(Args({"--parts", "3"}), ChildEnvironment(home()));
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
    ASSERT_TRUE(WaitForFileSize(folder() / "client" / (std::string(name) + ".tmp"), 1, 60000))
        << name << " never ran beside the others";
  }
  console.Signal(SIGINT);
  ASSERT_EQ(console.Wait(), 128 + SIGINT) << console.out() << console.err();

  // The resume file holds a part of each file in flight, none complete.
  ASSERT_TRUE(fs::exists(resumeFile()));
  ResumeDocument doc = ParseResumeText(ReadFile(resumeFile()));
  ASSERT_TRUE(doc.complete);
  std::set<std::string> inFlight;
  for (const ResumeEntry& e : doc.entries) {
    if (e.currentOffset > e.endOffset) continue;
    inFlight.insert(ToUtf8(e.fileName));
    const std::string onDisk = ReadFile(folder() / "client" / (ToUtf8(e.fileName) + ".tmp"));
    const std::string source = ReadFile(files() / "client" / ToUtf8(e.fileName));
    EXPECT_LE(e.currentOffset, static_cast<int64_t>(onDisk.size()));
    EXPECT_EQ(onDisk.substr(0, static_cast<size_t>(e.currentOffset)),
              source.substr(0, static_cast<size_t>(e.currentOffset)));
  }
  EXPECT_EQ(inFlight, (std::set<std::string>{"a.dat", "b.dat", "c.dat"}));

  Child again(Args({"--parts", "3"}), ChildEnvironment(home()));
  ASSERT_EQ(again.Wait(), 0) << again.out() << again.err();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Sha256Of(folder() / "client" / name), Sha256Of(files() / "client" / name));
  }
  EXPECT_TRUE(PartFilesBelow(folder()).empty());
  EXPECT_FALSE(fs::exists(resumeFile()));
}

TEST_F(ConsoleInFlightTest, AFileWhoseGetFailsHoldsUpNoneOfTheOthers) {
  const std::vector<std::string> names = {"a_gone.dat", "b.dat", "c.dat", "d.dat", "e.dat"};
  // Its HEAD is answered, its GET is not: it fails once the download runs.
  Serve(names, 20 * kKiB,
        "    location = /client/a_gone.dat { if ($request_method = GET) { return 404; } }\n");
  Child console(Args({"--parts", "2", "--retries", "1"}), ChildEnvironment(home()));
  EXPECT_NE(console.Wait(), 0);
  for (const std::string& name : names) {
    if (name == "a_gone.dat") continue;
    SCOPED_TRACE(name);
    EXPECT_NE(console.out().find("complete: " + name), std::string::npos) << console.out();
    EXPECT_EQ(Sha256Of(folder() / "client" / (name + ".tmp")), Sha256Of(files() / "client" / name));
  }
}

}  // namespace
}  // namespace vespar
