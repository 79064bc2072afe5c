#pragma once

// --verify: runs start-up up to the manifest (and the contents script, so
// the list is whole), then checks every file of the download list in the
// download folder against its manifest line. Prints each missing or
// differing file, one a line; writes nothing.

#include <cstdio>

#include "src/bootstrap/bootstrap_options.h"
#include "src/console/console_options.h"

namespace vespar {

// 0 when every file matches; 1 when one is missing or differs, or when
// start-up fails or the configuration names no manifest.
int RunVerifyMode(const ConsoleOptions& options, std::FILE* out,
                  const BootstrapOptions& bootstrap = {});

}  // namespace vespar
