/*
 * Makes minisign key pairs and signatures by running the minisign tool. Both entry points go
 * through Run, which spawns it with a minimal environment and waits for it. Any exit other than a
 * clean zero becomes an error carrying the tool's captured output. MakeMinisignKey then takes the
 * key line from the .pub file.
 */
#include "tests/support/minisign_keys.h"

#include <sys/wait.h>

#include <sstream>
#include <vector>

#include "tests/support/server_process.h"

namespace vespar::testing {
namespace {

bool Run(std::vector<std::string> args, const std::string& folder, std::string* error) {
  const std::string output = folder + "/minisign.out";
  pid_t pid = SpawnServer(args, {"PATH=/usr/bin:/bin", "HOME=" + folder}, output, error);
  if (pid < 0) return false;
  int status = 0;
  // The message names args[0] and args[1], so args needs at least two entries, as both callers
  // give.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = args[0] + " " + args[1] + " failed: " + ReadWholeFile(output);
    return false;
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // A bare file name is signed from the current folder.
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

bool MakeMinisignKey(const std::string& folder, const std::string& name, MinisignKeyPair* key,
                     std::string* error) {
  key->publicKeyPath = folder + "/" + name + ".pub";
  key->secretKeyPath = folder + "/" + name + ".key";
  if (!Run({"/usr/bin/minisign", "-G", "-W", "-f", "-p", key->publicKeyPath, "-s",
            key->secretKeyPath},
           folder, error))
    return false;
  std::istringstream lines(ReadWholeFile(key->publicKeyPath));
  std::string line;
  // Keeps the last line starting with "RW"; the .pub file's other lines are skipped.
  while (std::getline(lines, line))
    if (line.rfind("RW", 0) == 0) key->publicKeyLine = line;
  if (key->publicKeyLine.empty()) *error = "no key line in " + key->publicKeyPath;
  return !key->publicKeyLine.empty();
}

bool SignWithMinisign(const MinisignKeyPair& key, const std::string& file, std::string* error,
                      SignatureKind kind) {
  std::vector<std::string> args{"/usr/bin/minisign", "-S", "-s", key.secretKeyPath, "-m", file};
  if (kind == SignatureKind::kLegacy) args.push_back("-l");
  return Run(args, FolderOf(file), error);
}

}  // namespace vespar::testing
