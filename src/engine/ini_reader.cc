/*
 * Splits INI text into named sections of key and value entries. Section names are matched without
 * case through an index of lower-cased names to positions, and the first section of a name wins.
 * Lookups trim their arguments and match keys without case.
 */
#include "src/engine/ini_reader.h"

#include <utility>

#include "src/platform/text.h"

namespace vespar {

IniReader::IniReader(std::string_view text) {
  Section* current = nullptr;  // null before the first section, or in a repeat
  bool seenSection = false;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // A last line with no line break takes the rest of the text.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string_view trimmed = TrimSpace(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      size_t close = trimmed.find(']');
      // A header with no closing bracket is skipped without changing `current`, so the lines after
      // it still go to the section before.
      if (close == std::string_view::npos) continue;
      // Example: "[ a ]" gives the name "a".
      std::string_view name = TrimSpace(trimmed.substr(1, close - 1));
      seenSection = true;
      current = nullptr;
      // `current` stays null, so the entries of a repeated section are dropped until the next
      // header.
      if (FindSection(name) != nullptr) continue;  // a repeat: ignored
      // Positions rather than pointers go in the index, because sections_ may reallocate;
      // `current` is reset before each push_back.
      index_.emplace(ToLowerAscii(name), sections_.size());
      sections_.push_back(Section{name, {}});
      current = &sections_.back();
      continue;
    }
    if (!seenSection || current == nullptr) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Only the key is trimmed, and the value is everything after the first '='. Example: "k = v=w"
    // gives the key "k" and the value " v=w".
    current->entries.push_back(
        Entry{TrimSpace(line.substr(0, eq)), line.substr(eq + 1)});
  }
}

const IniReader::Section* IniReader::FindSection(std::string_view name) const {
  auto it = index_.find(ToLowerAscii(name));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

const IniReader::Entry* IniReader::Find(std::string_view section,
                                        std::string_view key) const {
  const Section* s = FindSection(TrimSpace(section));
  if (s == nullptr) return nullptr;
  key = TrimSpace(key);
  // For a repeated key, the first entry wins.
  for (const Entry& e : s->entries) {
    if (EqualsNoCase(e.key, key)) return &e;
  }
  return nullptr;
}

std::string_view IniReader::Get(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  const Entry* e = Find(section, key);
  // The fallback is used only when the key is missing; a present but empty value is returned as
  // empty.
  return e != nullptr ? e->value : fallback;
}

bool IniReader::Has(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

std::vector<std::string_view> IniReader::SectionNames() const {
  std::vector<std::string_view> names;
  names.reserve(sections_.size());
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

}  // namespace vespar
