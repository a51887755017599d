// File URLs and standard paths.
#include "storage/filesystem/FilePaths.h"

#include <cstring>
#include <vector>

namespace qz::storage {

namespace {

// Turns paths into file URLs and back, and brings paths into a standard form, working on the text
// alone. Both URL builders expand a leading "~" and then escape bytes, one by the reserved list
// below, the other by what allowedInPath lets through. Both readers decode the whole text, encode
// it again by the rule of their builder and hand it to urlPath, which checks the scheme, skips the
// authority and decodes the rest. That second encoding keeps a literal "?", "#" or "%" inside the
// path.
constexpr const char* kReserved = " %<>\\^`\"{|}[];?:@&=+$,#";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendEscape(std::string& out, unsigned char c) {
  static const char* digits = "0123456789ABCDEF";
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 15];
}

// Characters a URL path may hold as they are (unreserved, sub-delimiters, ":", "@", "/").
bool allowedInPath(unsigned char c) {
  if (c >= 0x80 || c <= 0x20) return false;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr would also match the terminating zero of the list, but c is above 0x20 here.
  return std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
}

// The path part of a parsed URL: after "scheme://authority", up to "?" or "#".
bool urlPath(const std::string& url, std::string* out) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' ||
                                                                                   c == '-' || c == '.'));
    if (!ok) return false;
  }
  size_t start = colon + 1;
  if (url.compare(start, 2, "//") == 0) {
    start = url.find('/', start + 2);
    if (start == std::string::npos) {
      out->clear();
      return true;
    }
  }
  const size_t end = url.find_first_of("?#", start);
  *out = percentDecode(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
  return true;
}

}  // namespace

std::string percentEncodeReserved(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x80 || c < 0x20 || c == 0x7F || std::strchr(kReserved, c)) appendEscape(out, c);
    else out += char(c);
  }
  return out;
}

std::string percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%": in "%41" the size is 3, so i = 0 passes with 2 < 3 and
    // gives "A". Decoded text is not scanned again, so "%2541" becomes "%41".
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string expandTilde(const std::string& path, const std::string& home) {
  // Only the caller's own home is known: "~/x" and "~" are expanded, "~name/x" comes back
  // unchanged.
  if (home.empty() || path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return path;
  return home + path.substr(1);
}

std::string standardizePath(const std::string& given, const std::string& home) {
  const std::string path = expandTilde(given, home);
  if (path.empty()) return path;
  const bool absolute = path[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(i, slash - i);
    if (part == "..") {
      // At the root a ".." with nothing before it is dropped, so "/a/../../b" gives "/b". A
      // relative path keeps it, so "a/../../b" gives "../b".
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!absolute) parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? (absolute ? "/" : ".") : out;
}

std::string pathToFileUrl(const std::string& path, const std::string& home) {
  return "file://" + percentEncodeReserved(expandTilde(path, home));
}

std::string pathToFileUrlLegacy(const std::string& given, const std::string& home, const std::string& current) {
  std::string path = expandTilde(given, home);
  if (!path.empty() && path[0] != '/' && !current.empty()) path = current + "/" + path;
  std::string out = "file://";
  for (unsigned char c : path) {
    if (allowedInPath(c)) out += char(c);
    else appendEscape(out, c);
  }
  if (out != "file://" && out != "file:///" && out != "file://localhost/" && out.size() > 7 && out.back() == '/') {
    out.pop_back();
  }
  return out;
}

// Only an empty text answers false. A text that does not parse answers true with an empty path: in
// "file:/a" the colon is escaped and, without "//" after it, not restored.
bool fileUrlToPath(const std::string& url, std::string* out) {
  const std::string decoded = url.find('%') != std::string::npos ? percentDecode(url) : url;
  std::string encoded = percentEncodeReserved(decoded);
  if (encoded.empty()) return false;
  // The scheme's separator was encoded with the rest.
  for (size_t at = encoded.find("%3A//"); at != std::string::npos; at = encoded.find("%3A//", at + 3)) {
    encoded.replace(at, 5, "://");
  }
  if (!urlPath(encoded, out)) out->clear();
  return true;
}

// The colon is allowed here and stays as it is, so "file:/a" parses and gives "/a".
bool fileUrlToPathLegacy(const std::string& url, std::string* out) {
  const std::string decoded = url.find('%') != std::string::npos ? percentDecode(url) : url;
  std::string encoded;
  for (unsigned char c : decoded) {
    if (c == '?') encoded += "%3F";
    else if (allowedInPath(c)) encoded += char(c);
    else appendEscape(encoded, c);
  }
  if (encoded.empty()) return false;
  if (!urlPath(encoded, out)) out->clear();
  return true;
}

}  // namespace qz::storage
