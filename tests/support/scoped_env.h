#pragma once

// Environment variables set for one test and restored when it ends.

#include <map>
#include <optional>
#include <string>

namespace vespar::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  // Sets one variable at once; null unsets it.
  ScopedEnv(const std::string& name, const char* value) { Set(name, value); }
  ~ScopedEnv();  // every variable back to its value before the first Set
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Null unsets the variable.
  void Set(const std::string& name, const char* value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace vespar::testing
