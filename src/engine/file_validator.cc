/*
 * Turns an ETag and Last-Modified pair into an If-Range value and a log text, and compares the
 * pair seen now with one seen before. It keeps the pair in an extended attribute of the part file,
 * as the ETag, a line break, then the date.
 */
#include "src/engine/file_validator.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "src/engine/range_response.h"

namespace vespar {
namespace {

// ETags and dates are short; a longer attribute is not ours.
constexpr size_t kMaxAttribute = 2048;

// Example: W/"a" and w/"a" both give "a", so weak and strong ETags compare by the same opaque
// part.
std::string_view Opaque(std::string_view etag) {
  if (etag.size() >= 2 && (etag[0] == 'W' || etag[0] == 'w') && etag[1] == '/')
    etag.remove_prefix(2);
  return etag;
}

// True exactly when Opaque removed the weak prefix.
bool IsWeak(std::string_view etag) { return Opaque(etag).size() != etag.size(); }

}  // namespace

std::string FileValidator::IfRangeValue() const {
  // May return an empty date when the only ETag is weak or there is neither.
  if (!etag.empty() && !IsWeak(etag)) return etag;
  return lastModified;
}

std::string FileValidator::Describe() const {
  if (empty()) return "no validator";
  std::string text;
  if (!etag.empty()) text = "ETag " + etag;
  // With only a date, the text is "Last-Modified" and the date, with no leading comma.
  if (!lastModified.empty()) text += (text.empty() ? "" : ", ") + ("Last-Modified " + lastModified);
  return text;
}

FileValidator ValidatorOf(const RangeResponseHead& head) {
  return FileValidator{head.etag, head.lastModified};
}

// When both sides have an ETag, the ETags decide even if the dates differ; dates are used only
// when a side lacks an ETag.
ValidatorMatch CompareValidators(const FileValidator& before, const FileValidator& now) {
  if (!before.etag.empty() && !now.etag.empty())
    return Opaque(before.etag) == Opaque(now.etag) ? ValidatorMatch::kSame : ValidatorMatch::kChanged;
  if (!before.lastModified.empty() && !now.lastModified.empty())
    return before.lastModified == now.lastModified ? ValidatorMatch::kSame
                                                   : ValidatorMatch::kChanged;
  return ValidatorMatch::kUnknown;
}

bool RememberValidator(int fd, const FileValidator& validator) {
  // Nothing is written, so an attribute written earlier stays on the file.
  if (validator.empty()) return true;
  // Header values hold no line break: the line break parts the two.
  const std::string text = validator.etag + "\n" + validator.lastModified;
  // Flags 0 create the attribute or replace its value.
  return ::fsetxattr(fd, kValidatorAttribute, text.data(), text.size(), 0) == 0;
}

FileValidator RememberedValidator(const std::string& path) {
  // With O_NOFOLLOW a symbolic link fails to open, and yields no validator.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  char text[kMaxAttribute];
  // An attribute longer than the buffer fails to read, and is treated as none.
  ssize_t n = ::fgetxattr(fd, kValidatorAttribute, text, sizeof text);
  ::close(fd);
  if (n <= 0) return {};
  std::string_view value(text, static_cast<size_t>(n));
  size_t newline = value.find('\n');
  // Example: "\"a\"\n" gives the ETag "\"a\"" and an empty date.
  if (newline == std::string_view::npos) return {};
  return FileValidator{std::string(value.substr(0, newline)),
                       std::string(value.substr(newline + 1))};
}

}  // namespace vespar
