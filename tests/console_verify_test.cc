// Verified downloads end to end: vespar-console against the in-process test
// server with a manifest written as sha256sum writes it and signed with the
// real minisign, keys made at test time.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console_e2e.h"
#include "tests/support/minisign_keys.h"
#include "tools/serving/test_server.h"

namespace vespar {
namespace {

using namespace e2e;
using serving::TestServer;

const std::map<std::string, std::string> kPublished = {
    {"files/a.dat", std::string(300000, 'a') + "end of a"},
    {"files/b.dat", std::string(70000, 'b') + "end of b"},
    {"files/run.sh", "#!/bin/sh\ntouch launched.txt\n"},
};

class ConsoleVerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(temp_.ok());
    fs::create_directories(keys());
    std::string error;
    ASSERT_TRUE(testing::MakeMinisignKey(keys().string(), "publisher", &publisher_, &error))
        << error;
    ASSERT_TRUE(testing::MakeMinisignKey(keys().string(), "other", &other_, &error)) << error;
  }

  fs::path keys() const { return temp_.path() / "keys"; }
  fs::path folder() const { return temp_.path() / "download"; }
  fs::path home() const { return temp_.path() / "home"; }

  // Serves `files`, a configuration naming them with `line5` as its fifth
  // line (none when empty), and the manifest of `signedFiles` signed by
  // `key` as client.sha256 and client.sha256.minisig.
  void Publish(const std::map<std::string, std::string>& files,
               const std::map<std::string, std::string>& signedFiles,
               const testing::MinisignKeyPair& key, const std::string& line5 = "sums=client.sha256") {
    // The files are listed from their folder's listing, as publishers do
    // ("files/*.*" makes entries "/files/<name>" below the base).
    for (const auto& [path, content] : files) server_.AddFile("/" + path, content);
    server_.AddFolder("/files/");
    // The launch file is named relative to the folder of the last file.
    server_.AddFile("/vespar.ini", "r\r\n" + server_.Url("/") + "\r\nfiles/*.*\r\nrun.sh\r\n" +
                                       line5 + "\r\n");
    // The manifest as sha256sum writes it for the files the publisher holds.
    const fs::path source = temp_.path() / "source";
    std::string manifest = "# the published files\n";
    for (const auto& [path, content] : signedFiles) {
      WriteFile(source / path, content);
      manifest += Sha256Of(source / path) + "  " + path + "\n";
    }
    WriteFile(source / "client.sha256", manifest);
    std::string error;
    ASSERT_TRUE(testing::SignWithMinisign(key, (source / "client.sha256").string(), &error))
        << error;
    server_.AddFile("/client.sha256", manifest);
    server_.AddFile("/client.sha256.minisig", ReadFile(source / "client.sha256.minisig"));
  }

  RunResult Run(std::vector<std::string> more = {}, const std::string& key = "") {
    std::vector<std::string> args = {"--config-url", server_.Url("/vespar.ini"), "--folder",
                                     folder().string(), "--overwrite", "yes"};
    args.insert(args.end(), more.begin(), more.end());
    std::map<std::string, std::string> env;
    if (!key.empty()) env["VESPAR_TRUSTED_KEY"] = key;
    return RunConsole(home(), args, env);
  }

  // The paths the server was asked for since the last ClearLog, sorted, once each.
  std::vector<std::string> AskedPaths() const {
    std::vector<std::string> paths;
    for (const auto& request : server_.Requests()) paths.push_back(request.path);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
  }

  size_t Gets(const std::string& path) const {
    size_t n = 0;
    for (const auto& request : server_.Requests())
      n += request.method == "GET" && request.path == path && request.range != "bytes=0-0";
    return n;
  }

  TempDir temp_;
  TestServer server_;
  testing::MinisignKeyPair publisher_, other_;
};

TEST_F(ConsoleVerifyTest, OnlyPublishedBytesTakeTheirNamesAndRun) {
  std::map<std::string, std::string> changed = kPublished;
  changed["files/b.dat"][100] = 'X';  // changed on the server after signing
  std::map<std::string, std::string> unlisted = kPublished;
  unlisted.erase("files/b.dat");
  // The first GET of files/b.dat brings other bytes of the right length (a
  // damaged copy on the way); the second brings the published ones.
  const std::string b = kPublished.at("files/b.dat");
  serving::Fault damagedOnce;
  damagedOnce.method = serving::FaultMethod::kGet;
  damagedOnce.times = 1;
  damagedOnce.raw_response = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-" +
                             std::to_string(b.size() - 1) + "/" + std::to_string(b.size()) +
                             "\r\nContent-Length: " + std::to_string(b.size()) + "\r\n\r\n" +
                             std::string(b.size(), 'd');
  const std::vector<std::string> kStartUp = {"/client.sha256", "/client.sha256.minisig",
                                             "/files/", "/vespar.ini"};
  const struct {
    const char* name;
    const std::map<std::string, std::string>* served;
    const std::map<std::string, std::string>* signedFiles;
    bool byOther;            // signed by another key than the trusted one
    std::string line5;
    bool trusted;            // VESPAR_TRUSTED_KEY set to the publisher's key
    bool manifestTampered;   // a line added to the manifest after signing
    int status;
    const char* message;     // in standard error; empty: none
    size_t bGets;            // GETs of files/b.dat
    const serving::Fault* bFault;
  } kCases[] = {
      {"good", &kPublished, &kPublished, false, "sums=client.sha256",
       true, false, 0, "", 1, nullptr},
      {"file changed after signing", &changed, &kPublished, false,
       "sums=client.sha256", true, false, 1,
       "files/b.dat does not match the manifest (fetched twice); it was not kept.",
       2, nullptr},
      {"manifest changed after signing", &kPublished, &kPublished,
       false, "sums=client.sha256", true, true, 1,
       "is not trusted: the signature does not match the manifest; nothing was fetched", 0, nullptr},
      {"signed by another key", &kPublished, &kPublished, true,
       "sums=client.sha256", true, false, 1, "is not trusted: the manifest is signed by another key",
       0, nullptr},
      {"no manifest line under a key", &kPublished, &kPublished, false,
       "", true, false, 1, "names no manifest; nothing was fetched", 0, nullptr},
      {"a file not in the manifest", &kPublished, &unlisted, false,
       "sums=client.sha256", true, false, 1,
       "files/b.dat is not in the manifest.", 0, nullptr},
      {"unsigned manifest, no key: damage is still caught", &changed, &kPublished,
       true, "sums=client.sha256", false, false, 1,
       "does not match the manifest (fetched twice)", 2, nullptr},
      {"no key, no manifest line: as before", &changed, &kPublished,
       false, "", false, false, 0, "", 1, nullptr},
      {"damaged once on the way: fetched once more", &kPublished, &kPublished, false,
       "sums=client.sha256", true, false, 0, "", 2, &damagedOnce},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    fs::remove_all(home());
    Publish(*c.served, *c.signedFiles, c.byOther ? other_ : publisher_, c.line5);
    server_.ClearFaults();
    if (c.bFault) server_.SetFault("/files/b.dat", *c.bFault);
    if (c.manifestTampered)
      server_.AddFile("/client.sha256", ReadFile(temp_.path() / "source" / "client.sha256") +
                                            std::string(64, '0') + "  files/extra.dat\n");
    server_.ClearLog();
    RunResult run = Run({"--no-launch"}, c.trusted ? publisher_.publicKeyLine : "");
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    if (*c.message) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(Gets("/files/b.dat"), c.bGets);
    if (c.status == 0) {
      EXPECT_NE(run.out.find("launch file: "), std::string::npos) << run.out;
      for (const auto& [path, content] : *c.served) EXPECT_EQ(ReadFile(folder() / path), content);
      continue;
    }
    // Nothing unverified took a final name or was offered to run.
    EXPECT_EQ(run.out.find("launch file: "), std::string::npos) << run.out;
    for (const auto& [path, content] : *c.served) EXPECT_FALSE(fs::exists(folder() / path)) << path;
    if (c.bGets == 0 && std::string(c.message).find("nothing was fetched") != std::string::npos) {
      // Stopped at start-up: no file of the list was asked for.
      std::vector<std::string> expected = kStartUp;
      if (c.line5.empty()) expected = {"/files/", "/vespar.ini"};
      EXPECT_EQ(AskedPaths(), expected);
      EXPECT_TRUE(FilesBelow(folder()).empty());
    }
  }
}

TEST_F(ConsoleVerifyTest, AnUpdateFetchesOnlyWhatChanged) {
  Publish(kPublished, kPublished, publisher_);
  RunResult first = Run({"--no-launch"}, publisher_.publicKeyLine);
  ASSERT_EQ(first.status, 0) << first.out << first.err;

  // A patch changes one file and signs a new manifest.
  std::map<std::string, std::string> patched = kPublished;
  patched["files/b.dat"] = "a new b";
  Publish(patched, patched, publisher_);
  server_.ClearLog();
  RunResult update = Run({"--no-launch"}, publisher_.publicKeyLine);
  ASSERT_EQ(update.status, 0) << update.out << update.err;
  EXPECT_EQ(AskedPaths(), (std::vector<std::string>{"/client.sha256", "/client.sha256.minisig",
                                                    "/files/", "/files/b.dat", "/vespar.ini"}));
  for (const auto& [path, content] : patched) EXPECT_EQ(ReadFile(folder() / path), content);
  EXPECT_TRUE(PartFilesBelow(folder()).empty());

  // Nothing changed: nothing is asked after the manifest, and the launch
  // file is still offered.
  server_.ClearLog();
  RunResult again = Run({"--no-launch"}, publisher_.publicKeyLine);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(AskedPaths(), (std::vector<std::string>{"/client.sha256", "/client.sha256.minisig",
                                                    "/files/", "/vespar.ini"}));
  EXPECT_EQ(server_.Requests().back().path, "/client.sha256.minisig");
  EXPECT_NE(again.out.find("launch file: " + (folder() / "files" / "run.sh").string()),
            std::string::npos)
      << again.out;
}

TEST_F(ConsoleVerifyTest, VerifyChecksTheFolderAndWritesNothing) {
  Publish(kPublished, kPublished, publisher_);
  RunResult download = Run({"--no-launch"}, publisher_.publicKeyLine);
  ASSERT_EQ(download.status, 0) << download.out << download.err;

  RunResult complete = Run({"--verify"}, publisher_.publicKeyLine);
  EXPECT_EQ(complete.status, 0) << complete.out << complete.err;
  EXPECT_EQ(complete.out, "all 3 files match the manifest\n");

  WriteFile(folder() / "files" / "a.dat", "damaged");
  fs::remove(folder() / "files" / "b.dat");
  const std::vector<std::string> before = FilesBelow(folder());
  RunResult damaged = Run({"--verify"}, publisher_.publicKeyLine);
  EXPECT_EQ(damaged.status, 1) << damaged.out << damaged.err;
  EXPECT_EQ(damaged.out,
            "differs: files/a.dat\nmissing: files/b.dat\n2 of 3 files do not match the manifest\n");
  EXPECT_EQ(FilesBelow(folder()), before);
}

}  // namespace
}  // namespace vespar
