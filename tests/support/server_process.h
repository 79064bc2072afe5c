#pragma once

// Starting and stopping a peer server program for tests (nginx, Apache
// httpd, lighttpd): in a process group of its own, ended with the test
// process if that dies first, its output in a file.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vespar::testing {

// Starts `args[0]` with `args` and exactly `env`, standard output and error
// going to `output_path`. Descriptors without close-on-exec are inherited.
// -1 with the reason in *error when it cannot be started.
pid_t SpawnServer(std::vector<std::string> args, std::vector<std::string> env,
                  const std::string& output_path, std::string* error);

// Waits until `pid` has ended, at most timeout_ms (-1: no limit), and reaps
// it. True when it has ended.
bool WaitForExit(pid_t pid, int timeout_ms);

// SIGTERM, and SIGKILL to its whole group when it has not ended after
// timeout_ms. Sets *pid to -1.
void StopServer(pid_t* pid, int timeout_ms);

// The whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace vespar::testing
