// Name and path-text rules of shared objects.
#include "storage/sharedobject/SharedObjectNames.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qz {

namespace {

// Folds A to Z only, whatever the locale; bytes of 0x80 and more stay as they are.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

bool isValidSharedObjectName(const std::string& name) {
  if (name.empty()) return false;
  // Read as unsigned so that bytes of 0x80 and more do not turn negative and count as control
  // bytes.
  for (unsigned char c : name) {
    if (c < 0x20 || std::strchr("~&\\;:\"',<>? #", c)) return false;
  }
  if (name.find("//") != std::string::npos) return false;
  if (name.compare(0, 3, "../") == 0 || name.find("/../") != std::string::npos) return false;
  return true;
}

// Strips the two prefixes in any mix and order: "/./a/b" loses "/" and then "./", and the "a/b"
// left becomes "#a/b".
std::string normalizeSharedObjectName(const std::string& name) {
  size_t at = 0;
  for (;;) {
    if (name.compare(at, 1, "/") == 0) {
      at += 1;
    } else if (name.compare(at, 2, "./") == 0) {
      at += 2;
    } else {
      break;
    }
  }
  std::string rest = name.substr(at);
  if (rest.find('/') != std::string::npos) rest.insert(0, "#");
  return rest;
}

void appendPathComponent(std::string& path, const std::string& text) {
  if (path.empty() || path.back() != '/') path += '/';
  size_t skip = 0;
  while (skip < 2 && skip < text.size() && text[skip] == '/') ++skip;
  path.append(text, skip, std::string::npos);
}

bool isPathPrefix(const std::string& path, const std::string& prefix) {
  if (path.empty() || prefix.empty()) return false;
  // A slash at both ends makes a match stop at a component boundary: "/a/b/" does not begin
  // "/a/bc/". front() and back() need the non-empty texts checked above.
  auto wrap = [](std::string s) {
    if (s.front() != '/') s.insert(0, "/");
    if (s.back() != '/') s += '/';
    return s;
  };
  const std::string p = wrap(path), q = wrap(prefix);
  if (q.size() > p.size()) return false;
  for (size_t i = 0; i < q.size(); ++i) {
    if (lowerAscii(p[i]) != lowerAscii(q[i])) return false;
  }
  return true;
}

// The byte 0xE9 becomes "E#9"; ASCII passes unchanged.
std::string escapeHighBytes(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += kHex[c >> 4];
      out += '#';
      out += kHex[c & 15];
    }
  }
  return out;
}

// A component of 100 bytes becomes pieces of 9, 30, 30 and 31 bytes, with "#/" after each but the
// last. Counting its "#", no piece is longer than 31 bytes. Empty components and a trailing slash
// are kept.
std::string splitLongComponents(const std::string& path) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.size() > 31) {
      // Pieces from the end: the last 31 bytes, then 30 bytes each.
      std::string pieces = part.substr(part.size() - 31);
      size_t left = part.size() - 31;
      // Stops with 1 to 30 bytes left, so the first piece is never empty.
      while (left > 30) {
        pieces = part.substr(left - 30, 30) + "#/" + pieces;
        left -= 30;
      }
      part = part.substr(0, left) + "#/" + pieces;
    }
    out += part;
    if (end == std::string::npos) break;
    out += '/';
    start = end + 1;
  }
  return out;
}

// Sums wrap at 32 bits. For "ab" (97, 98), h1 is 97 * 32 + 98 = 0xC82 and h2 is 97 * 64 + 98 =
// 0x18A2, giving "##00000C82000018A2". "AB" gives the same.
std::string longNameHash(const std::string& key) {
  uint32_t h1 = 0, h2 = 0;
  for (char ch : key) {
    uint32_t c = static_cast<unsigned char>(lowerAscii(ch));
    h1 = ((h1 << 5) | (h1 >> 27)) + c;
    h2 = ((h2 << 6) | (h2 >> 26)) + c;
  }
  // Two "#", 16 digits and the terminating zero.
  char text[19];
  std::snprintf(text, sizeof text, "##%08X%08X", h1, h2);
  return text;
}

}  // namespace qz
