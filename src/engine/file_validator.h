#pragma once

// What tells one version of a file from the next: the ETag and the
// Last-Modified date its server sends. A part file remembers the validator
// the probe saw when it was written, so a later run can tell whether the
// server still has the same file before it appends to it.
//
// The validator is kept in the extended attribute kValidatorAttribute of the
// part file, beside the creation stamp's stand-in, not in the resume file:
// the resume file stays exactly what older runs write and read, and the
// validator goes wherever its part file goes (a part file made anew has none,
// and a resume goes on as before). Where the file system keeps no user
// attributes nothing is remembered between runs; the ranges of one run still
// carry If-Range.

#include <string>
#include <string_view>

namespace vespar {

struct RangeResponseHead;

inline constexpr char kValidatorAttribute[] = "user.vespar.validator";

struct FileValidator {
  std::string etag;          // as sent, quotes and "W/" included; empty when none
  std::string lastModified;  // as sent; empty when none

  bool empty() const { return etag.empty() && lastModified.empty(); }
  // The If-Range value: a strong ETag, else the date (a weak ETag cannot
  // name a range); empty when there is neither.
  std::string IfRangeValue() const;
  // "ETag "x", Last-Modified ..." for the log.
  std::string Describe() const;
  bool operator==(const FileValidator&) const = default;
};

// The validator of a response head.
FileValidator ValidatorOf(const RangeResponseHead& head);

enum class ValidatorMatch {
  kSame,
  kChanged,
  kUnknown,  // nothing to compare: one side has neither the same kind of value
};

// ETags are compared when both sides have one (a weak one by its opaque
// part), else dates when both have one.
ValidatorMatch CompareValidators(const FileValidator& before, const FileValidator& now);

// Keeps `validator` with the open part file `fd` (nothing when it is empty).
// False when the file system keeps no user attributes.
bool RememberValidator(int fd, const FileValidator& validator);
// The validator kept with the part file at `path`; empty when it has none
// (written by an older run, or no attributes there) or cannot be read.
FileValidator RememberedValidator(const std::string& path);

}  // namespace vespar
