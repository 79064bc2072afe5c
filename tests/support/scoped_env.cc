/*
 * Sets environment variables for a test and puts back what they held before, when it is destroyed.
 */
#include "tests/support/scoped_env.h"

#include <stdlib.h>

namespace vespar::testing {

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, old] : saved_) {
    if (old) {
      ::setenv(name.c_str(), old->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::Set(const std::string& name, const char* value) {
  // Only the first Set of a name records its prior value, so the destructor restores that value
  // however often the name is set.
  if (!saved_.count(name)) {
    const char* old = ::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    ::setenv(name.c_str(), value, 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace vespar::testing
