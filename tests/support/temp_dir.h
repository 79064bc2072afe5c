#pragma once

// A temporary folder for one test, removed with everything in it.

#include <filesystem>
#include <string>
#include <string_view>

namespace vespar::testing {

class TempDir {
 public:
  // Makes "<system temporary folder>/<prefix>-XXXXXX". path() is empty when
  // that fails (ok() false); tests assert ok() before using it.
  explicit TempDir(std::string_view prefix = "vespar");
  ~TempDir();  // removes the folder and everything below it
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  // path() as a string, for the code under test that takes strings.
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace vespar::testing
