/*
 * Replaces the process's file system with one that counts successful no-replace renames and
 * freezes the process with SIGSTOP right after the N-th, where N comes from an environment
 * variable. Every other file call passes through unchanged.
 */
#include "src/console/rename_stop.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "src/platform/file_system.h"

namespace vespar {
namespace {

class RenameStop : public FaultInjectingFileSystem {
 public:
  RenameStop(FileSystem* base, long after) : FaultInjectingFileSystem(base), after_(after) {}

  int RenameNoReplace(const std::string& from, const std::string& to) override {
    int error = FaultInjectingFileSystem::RenameNoReplace(from, to);
    // Only successful renames count. The atomic counter lets the engine's threads rename at the
    // same time.
    if (error == 0 && ++done_ == after_) {
      const std::string line = "stopped after " + std::to_string(after_) + " renames\n";
      // An unbuffered write puts the line on standard output before the process freezes.
      ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
      (void)written;
      ::raise(SIGSTOP);
    }
    return error;
  }

 private:
  const long after_;
  std::atomic<long> done_{0};
};

}  // namespace

void InstallRenameStopForTesting() {
  const char* value = std::getenv("VESPAR_TEST_STOP_AFTER_RENAMES");
  if (value == nullptr) return;
  // A value that is not a number, or is zero or negative, installs nothing.
  const long after = std::strtol(value, nullptr, 10);
  if (after <= 0) return;
  // Lives for the rest of the process: the engine's threads use it to the end.
  static RenameStop stop(&CurrentFileSystem(), after);
  SetFileSystem(&stop);
}

}  // namespace vespar
