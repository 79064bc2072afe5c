/*
 * Checks how the program picks its folders from the environment, the user-dirs file, the password
 * database and the file system. The fixture gives each test a fresh temporary folder with a home
 * below it, points HOME there and clears the XDG variables the functions read, so nothing from the
 * machine running the tests reaches a result. Cases are written with {tmp} and {home}
 * placeholders, which Expand turns into the fixture's real paths before each call. Table-driven
 * tests clear the files an earlier row wrote before setting up the next row.
 */
#include "src/platform/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vespar {
namespace {

namespace fs = std::filesystem;

using testing::ScopedEnv;

class PathsTest : public ::testing::Test {
 protected:
  // Every path below depends on the temporary folder, so the test stops at once if it could not be
  // made.
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    tmp_ = temp_.str();
    home_ = tmp_ + "/home";
    fs::create_directories(home_);
    env_.Set("HOME", home_.c_str());
    // These are unset rather than inherited: a developer's own XDG_DOCUMENTS_DIR or XDG_STATE_HOME
    // would otherwise change every expected path.
    for (const char* name : {"XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR", "XDG_CONFIG_HOME",
                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
      env_.Set(name, nullptr);
  }
  // Replaces "{tmp}" and "{home}" in a case's text.
  std::string Expand(std::string text) const {
    // Both keys are replaced everywhere they occur. For example "{tmp}/cfg/user-dirs.dirs" becomes
    // the temporary folder followed by "/cfg/user-dirs.dirs".
    for (auto [key, value] : {std::pair<std::string, std::string>{"{tmp}", tmp_},
                              {"{home}", home_}}) {
      // Each pass finds the first occurrence that is left, so a placeholder that appears several
      // times in one text is replaced every time.
      for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    }
    return text;
  }
  void WriteFile(const std::string& path, const std::string& content) {
    // Missing parent folders are made first, so a case can name a file below ~/.config or
    // {tmp}/cfg before either exists.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << content;
  }

  testing::TempDir temp_{"vespar-paths"};
  ScopedEnv env_;
  std::string tmp_, home_;
};

// The rows test this order of precedence: the environment variable comes first, then the
// XDG_DOCUMENTS_DIR line of user-dirs.dirs under the config home (~/.config when XDG_CONFIG_HOME
// is unset), and then {home}/Documents.
TEST_F(PathsTest, DocumentsFolder) {
  // In "last valid line wins" the third line holds a relative value, which is ignored, so the
  // second line stands. In "$HOMEX is not $HOME" the line is ignored as a whole and not read as
  // $HOME followed by X.
  static const struct {
    const char* name;
    const char* documents_env;  // XDG_DOCUMENTS_DIR; null: unset
    const char* config_env;     // XDG_CONFIG_HOME; null: unset
    const char* user_dirs_path;  // where user-dirs.dirs is written; null: none
    const char* user_dirs;
    const char* expected;
  } kCases[] = {
      {"environment wins", "{tmp}/env-docs", "{tmp}/cfg", "{tmp}/cfg/user-dirs.dirs",
       "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "{tmp}/env-docs"},
      {"trailing slash dropped", "{tmp}/env-docs//", nullptr, nullptr, "",
       "{tmp}/env-docs"},
      {"empty environment value ignored", "", nullptr, nullptr, "",
       "{home}/Documents"},
      {"relative environment value ignored", "docs", nullptr, nullptr, "",
       "{home}/Documents"},
      {"user-dirs with $HOME", nullptr, "{tmp}/cfg", "{tmp}/cfg/user-dirs.dirs",
       "# written by xdg-user-dirs-update\n"
       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
       "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
       "{home}/Docs"},
      {"user-dirs in ~/.config by default", nullptr, nullptr,
       "{home}/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n",
       "{home}/Papers"},
      {"absolute value, blanks around =", nullptr, "{tmp}/cfg",
       "{tmp}/cfg/user-dirs.dirs", "  XDG_DOCUMENTS_DIR = \"/srv/docs/\"\n",
       "/srv/docs"},
      {"escaped characters", nullptr, "{tmp}/cfg", "{tmp}/cfg/user-dirs.dirs",
       "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\" \\$x\"\n",
       "{home}/My \"Docs\" $x"},
      {"Korean name", nullptr, "{tmp}/cfg", "{tmp}/cfg/user-dirs.dirs",
       "XDG_DOCUMENTS_DIR=\"$HOME/\xEB\xAC\xB8\xEC\x84\x9C\"\n",
       "{home}/\xEB\xAC\xB8\xEC\x84\x9C"},
      {"last valid line wins", nullptr, "{tmp}/cfg", "{tmp}/cfg/user-dirs.dirs",
       "XDG_DOCUMENTS_DIR=\"$HOME/First\"\nXDG_DOCUMENTS_DIR=\"$HOME/Second\"\n"
       "XDG_DOCUMENTS_DIR=\"relative\"\n",
       "{home}/Second"},
      {"commented line ignored", nullptr, "{tmp}/cfg", "{tmp}/cfg/user-dirs.dirs",
       "#XDG_DOCUMENTS_DIR=\"$HOME/Commented\"\n", "{home}/Documents"},
      {"relative value ignored", nullptr, "{tmp}/cfg", "{tmp}/cfg/user-dirs.dirs",
       "XDG_DOCUMENTS_DIR=\"Docs\"\n", "{home}/Documents"},
      {"$HOMEX is not $HOME", nullptr, "{tmp}/cfg", "{tmp}/cfg/user-dirs.dirs",
       "XDG_DOCUMENTS_DIR=\"$HOMEX/Docs\"\n", "{home}/Documents"},
      {"unclosed quote ignored", nullptr, "{tmp}/cfg", "{tmp}/cfg/user-dirs.dirs",
       "XDG_DOCUMENTS_DIR=\"$HOME/Docs\n", "{home}/Documents"},
      {"other key with the same start ignored", nullptr, "{tmp}/cfg",
       "{tmp}/cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIRX=\"/x\"\n",
       "{home}/Documents"},
      {"no user-dirs file", nullptr, "{tmp}/cfg", nullptr, "",
       "{home}/Documents"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both places a user-dirs file can sit are emptied before each case. Without this, a file from
    // an earlier row would answer for a row that writes none, such as "no user-dirs file".
    fs::remove_all(tmp_ + "/cfg");
    fs::remove_all(home_ + "/.config");
    // This case's variables are held by a ScopedEnv declared in the loop body, and a null value
    // unsets the variable, as the field comments say.
    ScopedEnv env;
    env.Set("XDG_DOCUMENTS_DIR",
            c.documents_env ? Expand(c.documents_env).c_str() : nullptr);
    env.Set("XDG_CONFIG_HOME", c.config_env ? Expand(c.config_env).c_str() : nullptr);
    if (c.user_dirs_path) WriteFile(Expand(c.user_dirs_path), c.user_dirs);
    // Expected values also pass through Expand. "/srv/docs" has no placeholder and is compared as
    // written, because DocumentsFolder drops the trailing slash the file gave.
    EXPECT_EQ(Expand(c.expected), DocumentsFolder());
  }
}

// The same precedence is applied to XDG_DOWNLOAD_DIR, with {home}/Downloads as the fallback. Every
// case writes a user-dirs file, even an empty one.
TEST_F(PathsTest, DownloadsFolderFollowsTheSameRulesWithItsOwnKey) {
  static const struct {
    const char* name;
    const char* download_env;  // XDG_DOWNLOAD_DIR; null: unset
    const char* user_dirs;     // written to {tmp}/cfg/user-dirs.dirs
    const char* expected;
  } kCases[] = {
      {"environment wins", "{tmp}/env-dl", "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n", "{tmp}/env-dl"},
      {"user-dirs line", nullptr,
       "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DOWNLOAD_DIR=\"$HOME/\xEB\x8B\xA4\"\n",
       "{home}/\xEB\x8B\xA4"},
      {"the documents line is not the download folder", nullptr,
       "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "{home}/Downloads"},
      {"relative environment value ignored", "dl", "", "{home}/Downloads"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_ + "/cfg");
    ScopedEnv env;
    env.Set("XDG_DOWNLOAD_DIR", c.download_env ? Expand(c.download_env).c_str() : nullptr);
    // The config home is set for every case, so the file written below is always the one that is
    // read.
    env.Set("XDG_CONFIG_HOME", Expand("{tmp}/cfg").c_str());
    WriteFile(Expand("{tmp}/cfg/user-dirs.dirs"), c.user_dirs);
    EXPECT_EQ(Expand(c.expected), DownloadsFolder());
  }
}

// StateFolder adds the program's folder name to XDG_STATE_HOME, or to {home}/.local/state.
// RuntimeFolder takes XDG_RUNTIME_DIR as it stands, without that suffix, and falls back to the
// state folder when the variable is unset, empty or relative. A trailing slash in either variable
// is dropped.
TEST_F(PathsTest, StateAndRuntimeFolders) {
  static const struct {
    const char* state_env;
    const char* runtime_env;
    const char* state;
    const char* runtime;
  } kCases[] = {
      {nullptr, nullptr, "{home}/.local/state/vespar-downloader",
       "{home}/.local/state/vespar-downloader"},
      {"{tmp}/state", "{tmp}/run", "{tmp}/state/vespar-downloader", "{tmp}/run"},
      {"{tmp}/state/", "{tmp}/run/", "{tmp}/state/vespar-downloader", "{tmp}/run"},
      {"relative", "relative", "{home}/.local/state/vespar-downloader",
       "{home}/.local/state/vespar-downloader"},
      {"", "", "{home}/.local/state/vespar-downloader",
       "{home}/.local/state/vespar-downloader"},
  };
  for (const auto& c : kCases) {
    // Rows have no name, so the trace shows the two variables instead, with "(unset)" for null.
    SCOPED_TRACE(std::string(c.state_env ? c.state_env : "(unset)") + " " +
                 (c.runtime_env ? c.runtime_env : "(unset)"));
    ScopedEnv env;
    env.Set("XDG_STATE_HOME", c.state_env ? Expand(c.state_env).c_str() : nullptr);
    env.Set("XDG_RUNTIME_DIR",
            c.runtime_env ? Expand(c.runtime_env).c_str() : nullptr);
    EXPECT_EQ(Expand(c.state), StateFolder());
    EXPECT_EQ(Expand(c.runtime), RuntimeFolder());
  }
}

// With HOME set by the fixture the result is home_. With HOME unset or empty it is the password
// database's home for the effective user.
TEST_F(PathsTest, HomeFolderFallsBackToThePasswordDatabase) {
  EXPECT_EQ(home_, HomeFolder());
  passwd* entry = getpwuid(geteuid());
  ASSERT_NE(nullptr, entry);
  // The cast gives the initializer list a single element type for both null and the empty string.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv env;
    env.Set("HOME", value);
    EXPECT_EQ(std::string(entry->pw_dir), HomeFolder());
  }
}

// The result must be absolute and have no trailing slash, so callers can append "/name". The test
// binary is expected to be named vespar_platform_tests.
TEST_F(PathsTest, ExecutableFolderHoldsThisTest) {
  std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ('/', folder[0]);
  EXPECT_NE('/', folder.back());
  EXPECT_TRUE(fs::exists(folder + "/vespar_platform_tests")) << folder;
}

TEST_F(PathsTest, MakeFolders) {
  // The regular file is written first so that two rows can ask for a folder where a file already
  // stands, or below one.
  WriteFile(tmp_ + "/file", "x");
  static const struct {
    const char* path;
    bool ok;
  } kCases[] = {
      {"{tmp}/a/b/c", true},
      {"{tmp}/a/b/c", true},  // already there
      {"{tmp}/a//d/", true},
      {"{tmp}", true},
      {"/", true},
      {"{tmp}/file", false},        // a file, not a folder
      {"{tmp}/file/sub", false},    // below a file
      {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // Repeated and trailing slashes ("{tmp}/a//d/") and existing folders, "/" among them, count as
    // success. An empty path fails.
    std::string path = Expand(c.path);
    EXPECT_EQ(c.ok, MakeFolders(path));
    // Only successful calls are checked on disk, since the failing paths are a file, a path below
    // a file, or empty.
    if (c.ok) {
      EXPECT_TRUE(fs::is_directory(path));
    }
  }
}

TEST_F(PathsTest, CanWriteInFolderLeavesNothingBehind) {
  // A trailing slash on the folder is accepted as well.
  EXPECT_TRUE(CanWriteInFolder(tmp_));
  EXPECT_TRUE(CanWriteInFolder(tmp_ + "/"));
  // The temporary folder holds only "home" at this point, so one entry after two probes shows that
  // each probe removed what it wrote.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(tmp_), fs::directory_iterator()));
  WriteFile(tmp_ + "/file", "x");
  // A missing folder, a regular file and an empty path all report false.
  EXPECT_FALSE(CanWriteInFolder(tmp_ + "/missing"));
  EXPECT_FALSE(CanWriteInFolder(tmp_ + "/file"));
  EXPECT_FALSE(CanWriteInFolder(""));
}

TEST_F(PathsTest, WritableFolderFallsBackToTheStateFolder) {
  // This goes through the fixture's env_, so it holds for the rest of the test and the fallback
  // lands inside the temporary folder.
  env_.Set("XDG_STATE_HOME", (tmp_ + "/state").c_str());
  EXPECT_EQ(tmp_, WritableFolderOrState(tmp_));
  // A writable folder is returned as given, and the state folder is not made for it.
  EXPECT_FALSE(fs::exists(tmp_ + "/state"));
  std::string chosen = WritableFolderOrState(tmp_ + "/missing");
  EXPECT_EQ(tmp_ + "/state/vespar-downloader", chosen);
  // The call itself creates the fallback folder, so it exists on return.
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_EQ(tmp_ + "/state/vespar-downloader", WritableFolderOrState(""));
  // The test binary's folder is writable here.
  EXPECT_EQ(ExecutableFolder(), WritableProgramFolder());
}

// The table counts /usr, folders below it, /bin and /sbin as system folders. "/usr2/bin" shares
// its leading text with /usr but is not one, and neither are other folders or the empty string.
TEST(SystemProgramFolderTest, InstalledProgramsKeepNoLogsBesideThemselves) {
  static const struct {
    const char* folder;
    bool system;
  } kCases[] = {
      {"/usr/bin", true},        {"/usr/local/bin", true}, {"/bin", true},
      {"/sbin", true},           {"/usr", true},           {"/usr2/bin", false},
      {"/home/u/vespar", false}, {"/opt/vespar", false},   {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(IsSystemProgramFolder(c.folder), c.system);
  }
}

}  // namespace
}  // namespace vespar
