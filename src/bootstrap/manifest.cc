/*
 * Turns `sha256sum` output into a table from file path to its 32-byte digest, and turns a digest
 * back into hex text. ParseManifest cuts the bytes at line feeds, counts the lines and hands each
 * one to ParseLine. ParseLine decodes the hex digits, checks the separator, drops leading "./" and
 * leaves the path empty for blank and comment lines. The first bad line, or a path listed twice
 * with different digests, empties the table and reports the line's number.
 */
#include "src/bootstrap/manifest.h"

#include "src/bootstrap/words.h"

namespace vespar {
namespace {

// Value 0 to 15 of one hex digit in either case; -1 for any other character, which ParseLine takes
// as a bad digest.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One line without its line feed; an empty *path means the line is ignored.
bool ParseLine(std::string_view line, Sha256Digest* digest, std::string* path,
               std::string* why) {
  path->clear();
  // Dropping a trailing CR lets CR LF manifests parse the same as LF ones.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line[0] == '#') return true;
  if (line[0] == '\\') {
    // sha256sum escapes names holding a line feed or a backslash; the
    // download list never names such a file.
    *why = Say("escaped file names are not supported");
    return false;
  }
  // 67 is 64 digits, the two separator characters and at least one character of name.
  if (line.size() < 67) {
    *why = Say("too short for a digest and a file name");
    return false;
  }
  // Each byte takes two digits, high nibble first: "a0" gives 0xa0. A digest filled only in part
  // is never stored, because the caller returns on failure.
  for (size_t i = 0; i < 32; ++i) {
    int high = HexValue(line[2 * i]);
    int low = HexValue(line[2 * i + 1]);
    if (high < 0 || low < 0) {
      *why = Say("the digest is not 64 hex digits");
      return false;
    }
    (*digest)[i] = static_cast<uint8_t>(high << 4 | low);
  }
  if (line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) {
    *why = Say("the digest is not followed by two spaces or a space and \"*\"");
    return false;
  }
  std::string_view name = line.substr(66);
  while (name.size() > 2 && name.substr(0, 2) == "./") name.remove_prefix(2);
  if (name.empty() || name == "." || name == "./") {
    *why = Say("no file name");
    return false;
  }
  if (name.find('\0') != std::string_view::npos) {
    *why = Say("the file name holds a NUL byte");
    return false;
  }
  path->assign(name);
  return true;
}

}  // namespace

bool ParseManifest(std::string_view bytes, ManifestTable* table, std::string* error) {
  table->clear();
  // The size is checked before any line is read, so an oversized manifest is refused without a
  // line number.
  if (bytes.size() > kMaxManifestBytes) {
    *error = Say("the manifest is larger than 16 MiB");
    return false;
  }
  size_t number = 0;
  size_t start = 0;
  // A last line without a line feed is still parsed. A final line feed ends the loop without an
  // extra empty line. `number` counts blank and comment lines too, so reported numbers match the
  // file's own lines.
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    ++number;
    Sha256Digest digest{};
    std::string path;
    std::string why;
    bool ok = ParseLine(bytes.substr(start, end - start), &digest, &path, &why);
    if (ok && !path.empty()) {
      // emplace keeps the first digest. A repeat with the same digest is accepted and adds
      // nothing.
      auto [at, inserted] = table->emplace(path, digest);
      if (!inserted && at->second != digest) {
        ok = false;
        why = Say("\"{}\" is listed twice with different digests", {path});
      }
    }
    if (!ok) {
      *error = Say("line {}: {}", {std::to_string(number), why});
      // Lines read before the bad one are dropped, so a failure never leaves a partial table.
      table->clear();
      return false;
    }
    start = end + 1;
  }
  return true;
}

// Each byte gives its high nibble's digit, then its low one: 0x0f gives "0f".
std::string DigestHex(const Sha256Digest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace vespar
