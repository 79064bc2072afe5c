/*
 * Renders a folder listing page. The host and folder in the title, and every visible name, are
 * HTML-escaped, while every link is percent-encoded. Non-root folders start with a parent link.
 * Each entry then becomes one line: a fixed date column, a size right-aligned to 12 characters (or
 * the already-escaped "<dir>" for a folder), and an anchor. Folders are recognised only by a
 * trailing "/" in their link path.
 */
#include "tools/serving/listing.h"

#include <cstdio>

namespace vespar::serving {

namespace {

// Escapes the four characters that matter in element text and in double-quoted attributes.
std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The last segment of a path, without the trailing "/" of a folder.
std::string_view DisplayName(std::string_view link_path) {
  // Examples: "/a/b/" gives "b", "/a/c.txt" gives "c.txt", and text without a slash comes back
  // whole.
  if (!link_path.empty() && link_path.back() == '/') link_path.remove_suffix(1);
  size_t slash = link_path.rfind('/');
  return slash == std::string_view::npos ? link_path : link_path.substr(slash + 1);
}

// Examples: "/a/b/" is trimmed to "/a/b" and gives "/a/", "/a/" gives "/", and text without any
// slash also gives "/".
std::string ParentOf(std::string_view folder) {
  std::string_view f = folder;
  if (!f.empty() && f.back() == '/') f.remove_suffix(1);
  size_t slash = f.rfind('/');
  return slash == std::string_view::npos ? "/" : std::string(f.substr(0, slash + 1));
}

// A fixed date keeps every page byte-for-byte the same from run to run.
constexpr const char kDateColumn[] = " 1/ 2/2024  3:04 PM";

}  // namespace

std::string PercentEncodePath(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    // The unsigned cast keeps bytes 0x80 and above from becoming negative, so the nibble lookups
    // stay within kHex.
    unsigned char c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // High nibble, then low nibble: a blank (0x20) becomes "%20", and byte 0xC3 becomes "%C3".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string BuildListingHtml(std::string_view host, std::string_view folder,
                             const std::vector<ListingEntry>& entries) {
  // Escaped once and reused in both the title and the H1.
  std::string title = HtmlEscape(host) + " - " + HtmlEscape(folder);
  std::string page = "<html><head><title>" + title + "</title></head><body><H1>" + title +
                     "</H1><hr>\r\n\r\n<pre>";
  // The root folder is the only one without a parent link.
  if (folder != "/") {
    page += "<A HREF=\"" + PercentEncodePath(ParentOf(folder)) +
            "\">[To Parent Directory]</A><br><br>";
  }
  for (const ListingEntry& e : entries) {
    bool is_folder = !e.link_path.empty() && e.link_path.back() == '/';
    char size_column[32];
    if (is_folder) {
      // "&lt;dir&gt;" is already escaped text of 11 characters, padded to 12, so it does not pass
      // through HtmlEscape.
      std::snprintf(size_column, sizeof size_column, "%12s", "&lt;dir&gt;");
    } else {
      // Size 1234 becomes eight blanks and then "1234"; the long long cast matches %lld.
      std::snprintf(size_column, sizeof size_column, "%12lld", static_cast<long long>(e.size));
    }
    page += kDateColumn;
    page += ' ';
    page += size_column;
    // The href gets the encoded bytes, and the visible text gets the escaped last segment.
    page += " <A HREF=\"" + PercentEncodePath(e.link_path) + "\">" +
            HtmlEscape(DisplayName(e.link_path)) + "</A><br>";
  }
  page += "</pre><hr></body></html>\r\n";
  return page;
}

}  // namespace vespar::serving
