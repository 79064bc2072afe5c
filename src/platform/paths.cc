/*
 * Works out where the program keeps and finds its files on Linux, from XDG environment values, the
 * user-dirs.dirs file, the home folder and the executable's path. The home folder comes from
 * $HOME, else from the password database. The documents and download folders try their environment
 * value, then user-dirs.dirs, then a folder below home. The state folder backs the runtime folder
 * and is where writable-folder requests fall back, being created there when missing. Results carry
 * no trailing "/" except the root itself, which JoinPath and the "$HOME" expansion allow for so
 * that no "//" appears.
 */
#include "src/platform/paths.h"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string_view>
#include <vector>

namespace vespar {
namespace {

constexpr char kProgramFolderName[] = "vespar-downloader";

// The size check keeps a lone root: "///" becomes "/", and "/a//" becomes "/a".
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An environment value naming a folder; the XDG rules ignore empty and
// relative values.
std::string AbsoluteEnv(const char* name) {
  const char* value = getenv(name);
  if (!value || value[0] != '/') return {};
  return StripTrailingSlashes(value);
}

std::string PasswordHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no bound, so a 16384-byte buffer is used instead.
  std::vector<char> buffer(size > 0 ? size : 16384);
  passwd entry;
  passwd* found = nullptr;
  // A missing entry is not an error for getpwuid_r: it returns 0 with found null, so both cases
  // are checked and both give empty.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      !found || !found->pw_dir)
    return {};
  return found->pw_dir;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Reads one `<key>="..."` line of user-dirs.dirs (key XDG_DOCUMENTS_DIR, say).
// The value is "$HOME/..." or an absolute path; a backslash escapes the next
// character. Empty when the line is something else or its value is unusable.
std::string UserDirFromLine(std::string_view line, std::string_view kKey) {
  line = SkipBlanks(line);
  if (line.substr(0, kKey.size()) != kKey) return {};
  line = SkipBlanks(line.substr(kKey.size()));
  if (line.empty() || line.front() != '=') return {};
  line = SkipBlanks(line.substr(1));
  if (line.empty() || line.front() != '"') return {};
  line.remove_prefix(1);
  std::string value;
  bool closed = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // A backslash as the last character is kept as itself, but then no closing quote follows and
    // the line gives empty. Example: "$HOME/a\"b" gives $HOME/a"b.
    if (line[i] == '\\' && i + 1 < line.size()) {
      value.push_back(line[++i]);
    } else if (line[i] == '"') {
      closed = true;
      break;
    } else {
      value.push_back(line[i]);
    }
  }
  if (!closed) return {};
  constexpr std::string_view kHome = "$HOME";
  // Only a whole "$HOME" word is expanded: "$HOMEX/d" stays as it is and then fails the
  // absolute-path check.
  if (value.compare(0, kHome.size(), kHome) == 0 &&
      (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    std::string home = HomeFolder();
    if (home.empty()) return {};
    // With home "/", "$HOME/Docs" gives "/Docs" rather than "//Docs", and a bare "$HOME" gives
    // empty, which the next step turns back into "/".
    if (home == "/") home.clear();
    value = home + value.substr(kHome.size());
    if (value.empty()) value = "/";
  }
  if (value.empty() || value[0] != '/') return {};
  return StripTrailingSlashes(value);
}

// The folder user-dirs.dirs names for `key`; the last valid line wins, as
// when the file is read by a shell.
std::string UserDirFromConfig(std::string_view key) {
  std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
  if (config.empty()) {
    std::string home = HomeFolder();
    if (home.empty()) return {};
    config = home + "/.config";
  }
  // A missing or unreadable file makes the first getline fail, so the result is empty.
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line, found;
  while (std::getline(file, line)) {
    std::string value = UserDirFromLine(line, key);
    if (!value.empty()) found = value;
  }
  return found;
}

std::string JoinPath(const std::string& folder, const char* name) {
  return folder == "/" ? folder + name : folder + "/" + name;
}

}  // namespace

std::string ExecutableFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    // readlink adds no terminating NUL and silently truncates, so a result that fills the buffer
    // may be cut off: the buffer doubles (4096, 8192, ...) and the call is tried again.
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), n);
      size_t slash = path.rfind('/');
      if (slash == std::string::npos) return {};
      // An executable at "/prog" yields "/" rather than an empty string.
      return slash == 0 ? "/" : path.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string HomeFolder() {
  const char* home = getenv("HOME");
  if (home && home[0] != '\0') return StripTrailingSlashes(home);
  return PasswordHome();
}

std::string StateFolder() {
  std::string base = AbsoluteEnv("XDG_STATE_HOME");
  if (base.empty()) {
    std::string home = HomeFolder();
    // An empty or "/" home gives "/.local/state".
    base = (home == "/" ? "" : home) + "/.local/state";
  }
  return JoinPath(base, kProgramFolderName);
}

std::string DocumentsFolder() {
  std::string folder = AbsoluteEnv("XDG_DOCUMENTS_DIR");
  if (!folder.empty()) return folder;
  folder = UserDirFromConfig("XDG_DOCUMENTS_DIR");
  if (!folder.empty()) return folder;
  return JoinPath(HomeFolder(), "Documents");
}

std::string DownloadsFolder() {
  std::string folder = AbsoluteEnv("XDG_DOWNLOAD_DIR");
  if (!folder.empty()) return folder;
  folder = UserDirFromConfig("XDG_DOWNLOAD_DIR");
  if (!folder.empty()) return folder;
  return JoinPath(HomeFolder(), "Downloads");
}

std::string RuntimeFolder() {
  std::string folder = AbsoluteEnv("XDG_RUNTIME_DIR");
  return folder.empty() ? StateFolder() : folder;
}

std::string WritableFolderOrState(const std::string& preferred) {
  if (!preferred.empty() && CanWriteInFolder(preferred)) return preferred;
  std::string state = StateFolder();
  MakeFolders(state);  // a failure shows when the caller writes there
  return state;
}

bool IsSystemProgramFolder(std::string_view folder) {
  for (std::string_view root : {"/usr", "/bin", "/sbin"}) {
    // The root must end at a path component: "/usr/lib" matches, "/usrlocal" does not.
    if (folder.substr(0, root.size()) == root &&
        (folder.size() == root.size() || folder[root.size()] == '/'))
      return true;
  }
  return false;
}

std::string WritableProgramFolder() {
  // An installed program run by root could write there, but logs have no
  // place among the system's programs.
  std::string folder = ExecutableFolder();
  return WritableFolderOrState(IsSystemProgramFolder(folder) ? std::string() : folder);
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  // Create each prefix that ends before a "/", then the whole path.
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    // EEXIST is returned for an existing plain file too, hence the final folder check.
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  return IsFolder(path);
}

bool CanWriteInFolder(const std::string& folder) {
  if (folder.empty()) return false;
  // mkstemp replaces the XXXXXX in place, so the string's own buffer is passed; the probe is
  // closed and removed at once.
  std::string probe = JoinPath(StripTrailingSlashes(folder), ".vespar-write-XXXXXX");
  int fd = mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

}  // namespace vespar
