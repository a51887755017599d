/*
 * Turns app and app-storage URLs into local paths, file records and one canonical spelling. Text
 * passes through two steps: splitAppUrl cuts it into scheme, path and suffix, then foldedSegments
 * decodes the path and folds it into a list of segments. appUrlToPath joins that list below a
 * folder as plain text, while canonicalAppUrl joins it with escapes put back. resolveAppUrl
 * chooses how much of the base to keep and leaves the folding to canonicalAppUrl. No state is
 * shared, and the public functions write their out parameters only on success.
 */
#include "security/AppUrls.h"

#include <cstring>
#include <vector>

#include "memory/base/CStringUtil.h"
#include "memory/base/PryleString.h"
#include "security/UrlRecord.h"

namespace qz {

namespace {

struct AppUrlParts {
  AppScheme scheme = AppScheme::None;
  const char* schemeText = "";
  std::string path;    ///< After the scheme and its slashes, up to '?' or '#'.
  std::string suffix;  ///< The query and fragment, as written.
};

const char* skipSpace(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  return p;
}

// `prefix` must be in lower case, as only `text` is lowered. A text shorter than the prefix stops
// at its own NUL, which matches no prefix character.
bool startsWithIgnoreCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (asciiToLower(static_cast<uint8_t>(*text)) != *prefix) return false;
  }
  return true;
}

bool splitAppUrl(const char* url, AppUrlParts* parts) {
  if (!url) return false;
  const char* p = skipSpace(url);
  // "app-storage:" first: "app:" is no prefix of it, but keep the longer test first all the same.
  if (startsWithIgnoreCase(p, "app-storage:")) {
    parts->scheme = AppScheme::AppStorage;
    parts->schemeText = "app-storage:";
    // 12 is the length of "app-storage:", as 4 below is that of "app:".
    p += 12;
  } else if (startsWithIgnoreCase(p, "app:")) {
    parts->scheme = AppScheme::App;
    parts->schemeText = "app:";
    p += 4;
  } else {
    return false;
  }
  while (*p == '/') ++p;
  // With neither mark present strcspn gives the whole length, and the suffix becomes empty.
  const size_t end = std::strcspn(p, "?#");
  parts->path.assign(p, end);
  parts->suffix.assign(p + end);
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path's segments with escapes decoded and "." and ".." folded; false
// for a climb above the start or an escaped NUL. A '%' that begins no
// escape stands for itself.
bool foldedSegments(const std::string& path, std::vector<std::string>* segments) {
  std::string decoded;
  decoded.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    int hi, lo;
    // The size test needs both digits to be there, so the '%' of "a%4" is kept as text. lo is read
    // only after hi has proved to be a digit.
    if (path[i] == '%' && i + 2 < path.size() && (hi = hexValue(path[i + 1])) >= 0 &&
        (lo = hexValue(path[i + 2])) >= 0) {
      const char c = static_cast<char>(hi * 16 + lo);
      if (c == '\0') return false;
      decoded.push_back(c);
      // The loop's own ++i steps over the last character of the escape.
      i += 2;
    } else {
      decoded.push_back(path[i]);
    }
  }
  // The split works on text decoded exactly once: "%2e%2e%2fb" becomes "../b" and is refused,
  // while "%252e" becomes "%2e" and stays a name.
  size_t start = 0;
  // `<=` lets the last segment through; start is then size + 1 and the loop ends. Empty segments,
  // as in "a//b", are dropped.
  while (start <= decoded.size()) {
    size_t slash = decoded.find('/', start);
    if (slash == std::string::npos) slash = decoded.size();
    std::string segment = decoded.substr(start, slash - start);
    if (segment == "..") {
      // Refused at the moment of the climb, so "a/../../a" fails although its last segment is an
      // ordinary name.
      if (segments->empty()) return false;
      segments->pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments->push_back(std::move(segment));
    }
    start = slash + 1;
  }
  return true;
}

bool isUnescaped(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating NUL, hence the second test. '%' is not in the set, so a
  // decoded '%' is written back as "%25".
  return std::strchr("-._~!$&'()*+,;=:@", c) != nullptr && c != '\0';
}

void appendEscaped(const std::string& segment, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  // The unsigned type keeps bytes from 0x80 up positive, so c >> 4 stays within kHex: 0xE9 gives
  // "%E9".
  for (unsigned char c : segment) {
    if (isUnescaped(c)) {
      out->push_back(static_cast<char>(c));
    } else {
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 15]);
    }
  }
}

}  // namespace

AppUrlFolders AppUrlFolders::forDataRoot(std::string bundle, const std::string& dataRoot) {
  AppUrlFolders folders;
  folders.bundle = std::move(bundle);
  if (!dataRoot.empty()) folders.storage = dataRoot + "/Local Store";
  return folders;
}

AppScheme appSchemeOf(const char* url) {
  AppUrlParts parts;
  return splitAppUrl(url, &parts) ? parts.scheme : AppScheme::None;
}

bool appUrlToPath(const AppUrlFolders& folders, const char* url, std::string* path) {
  AppUrlParts parts;
  if (!splitAppUrl(url, &parts)) return false;
  const std::string& folder = parts.scheme == AppScheme::App ? folders.bundle : folders.storage;
  std::vector<std::string> segments;
  if (folder.empty() || !foldedSegments(parts.path, &segments)) return false;
  std::string result = folder;
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  for (const std::string& segment : segments) {
    result.push_back('/');
    result += segment;
  }
  *path = std::move(result);
  return true;
}

bool canonicalAppUrl(const char* url, std::string* out) {
  AppUrlParts parts;
  std::vector<std::string> segments;
  if (!splitAppUrl(url, &parts) || !foldedSegments(parts.path, &segments)) return false;
  std::string result = parts.schemeText;
  result.push_back('/');
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) result.push_back('/');
    appendEscaped(segments[i], &result);
  }
  // A folder's URL keeps its closing '/'.
  if (!segments.empty() && !parts.path.empty() && parts.path.back() == '/') result.push_back('/');
  result += parts.suffix;
  *out = std::move(result);
  return true;
}

bool resolveAppUrl(const char* rel, const char* base, bool hasApplicationRoot, std::string* out) {
  if (!rel || !base || std::strchr(rel, ':')) return false;
  const AppScheme scheme = appSchemeOf(base);
  if (scheme == AppScheme::None) return false;
  const std::string b = skipSpace(base);
  // 1. The part of the base the relative text continues.
  size_t keep;
  if (rel[0] == '/') {
    // find cannot fail here: appSchemeOf has matched a scheme, so b holds a ':'.
    keep = b.find(':') + 1;
  } else if (hasApplicationRoot && scheme == AppScheme::App) {
    keep = b.find('/');
    keep = keep == std::string::npos ? b.find(':') + 1 : keep + 1;
  } else {
    // Beside the last segment of the base's path, not of its query.
    const size_t pathEnd = b.find_first_of("?#");
    // The search runs back from the query or fragment, so "app:/a/b?x=/c" keeps "app:/a/" and the
    // slash in the query does not count.
    const size_t slash = b.rfind('/', pathEnd == std::string::npos ? std::string::npos : pathEnd);
    keep = slash == std::string::npos ? b.find(':') + 1 : slash + 1;
  }
  // 2. The relative text's query waits aside while the path is made canonical.
  const char* query = std::strchr(rel, '?');
  const std::string relPath(rel, query ? static_cast<size_t>(query - rel) : std::strlen(rel));
  std::string canonical;
  // The two are joined as text, so ".." in rel folds against the kept base: "../c" on "app:/a/b"
  // makes "app:/a/../c", then "app:/c".
  if (!canonicalAppUrl((b.substr(0, keep) + relPath).c_str(), &canonical)) return false;
  if (query) canonical += query;
  *out = std::move(canonical);
  return true;
}

bool appUrlToFileRecord(const AppUrlFolders& folders, const UrlRecord& url, UrlRecord* out) {
  std::string path;
  if (!appUrlToPath(folders, url.url.text(), &path)) return false;
  std::string text = "file://";
  // The path's own characters, escaped as a file URL needs ('/' kept).
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    // The path is already decoded, so a name such as "a b" must be escaped again, as "a%20b".
    // Working between the slashes leaves the separators as they are.
    appendEscaped(path.substr(start, slash - start), &text);
    if (slash < path.size()) text.push_back('/');
    start = slash + 1;
  }
  out->assign(text.c_str(), nullptr, UrlRecord::Resolve::No);
  return true;
}

}  // namespace qz
