#pragma once

// A crash point for the tests of the completion, read only from the
// environment: with VESPAR_TEST_STOP_AFTER_RENAMES=N the console stops
// itself with SIGSTOP right after the N-th file has taken its final name,
// having written "stopped after N renames" as a line on standard output. A
// test then ends it with SIGKILL at that exact point, as a crash or a power
// cut would. It works through the file seam: the renames the engine makes
// are counted as they return; nothing else changes, and without the
// variable nothing is installed.

namespace vespar {

// Installs the counting file system over the current one when the variable
// holds a positive number. Call once, before the engine starts.
void InstallRenameStopForTesting();

}  // namespace vespar
